// Every fact about the Windows bitmap file lives here: the byte order
// (little-endian throughout), the header layout, the depth rounding and the
// sizes the writer reserves. Row order and padding come with the DIB
// conversion (bottom-up scan lines, each padded to 4 bytes).

#include "export/SaveBMP.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/files.h"
#include "platform/prompts.h"

namespace bmp {
namespace {

constexpr std::uint16_t kFileType = 0x4D42;  // "BM"

void Put16(std::uint8_t* at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* at, std::uint32_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
    at[2] = static_cast<std::uint8_t>(v >> 16);
    at[3] = static_cast<std::uint8_t>(v >> 24);
}

// Where the pixel data starts: both headers and the colour table.
std::uint32_t PixelOffset(const platform::BITMAPINFOHEADER& header) {
    return static_cast<std::uint32_t>(kFileHeaderSize + kInfoHeaderSize) + 4u * header.biClrUsed;
}

}  // namespace

std::uint16_t RoundedDepth(unsigned planes, unsigned bitsPerPixel) {
    const std::uint64_t bits = std::uint64_t{planes} * bitsPerPixel;
    if (bits == 1) return 1;
    if (bits <= 4) return 4;
    if (bits <= 8) return 8;
    if (bits <= 16) return 16;
    if (bits <= 24) return 24;
    return 32;
}

std::uint32_t ColorTableEntries(std::uint16_t depth) {
    return depth < 24 ? std::uint32_t{1} << depth : 0;
}

platform::BITMAPINFOHEADER InfoHeaderFor(const platform::BITMAP& description) {
    const std::uint16_t depth = RoundedDepth(description.bmPlanes, description.bmBitsPixel);

    // The width rounded up to whole bytes of 8 pixels, times height, times
    // depth, with truncating division; worked in 64 bits so that no
    // description can overflow it.
    const std::int64_t reserved =
        (std::int64_t{description.bmWidth} + 7) / 8 * description.bmHeight * depth;
    const bool fits = reserved >= std::numeric_limits<std::int32_t>::min() &&
                      reserved <= std::numeric_limits<std::int32_t>::max();

    platform::BITMAPINFOHEADER h{};
    h.biSize = kInfoHeaderSize;
    h.biWidth = description.bmWidth;
    h.biHeight = description.bmHeight;  // positive: bottom-up rows
    h.biPlanes = description.bmPlanes;
    h.biBitCount = description.bmBitsPixel;  // as the bitmap has it, not rounded
    h.biCompression = platform::BI_RGB;
    h.biSizeImage = fits ? static_cast<std::uint32_t>(static_cast<std::int32_t>(reserved))
                         : kUnrepresentableSize;
    h.biXPelsPerMeter = 0;
    h.biYPelsPerMeter = 0;
    h.biClrUsed = ColorTableEntries(depth);
    h.biClrImportant = 0;
    return h;
}

std::optional<std::size_t> PixelBufferSize(const platform::BITMAPINFOHEADER& header) {
    // The field is a signed 32-bit size; a negative one reserves nothing
    // that could be allocated.
    const auto size = static_cast<std::int32_t>(header.biSizeImage);
    if (size < 0) return std::nullopt;
    return static_cast<std::size_t>(size);
}

std::array<std::uint8_t, kFileHeaderSize> FileHeaderBytes(
    const platform::BITMAPINFOHEADER& header) {
    const std::uint32_t offBits = PixelOffset(header);
    std::array<std::uint8_t, kFileHeaderSize> b{};
    Put16(&b[0], kFileType);                     // bfType
    Put32(&b[2], offBits + header.biSizeImage);  // bfSize
    Put16(&b[6], 0);                             // bfReserved1
    Put16(&b[8], 0);                             // bfReserved2
    Put32(&b[10], offBits);                      // bfOffBits
    return b;
}

std::vector<std::uint8_t> InfoRecordBytes(const BitmapInfo& info) {
    if (!info.Complete()) return {};
    const platform::BITMAPINFOHEADER h = info.Header();
    std::vector<std::uint8_t> b(kInfoHeaderSize + 4 * std::size_t{h.biClrUsed}, 0);
    Put32(&b[0], h.biSize);                                        // biSize
    Put32(&b[4], static_cast<std::uint32_t>(h.biWidth));           // biWidth
    Put32(&b[8], static_cast<std::uint32_t>(h.biHeight));          // biHeight
    Put16(&b[12], h.biPlanes);                                     // biPlanes
    Put16(&b[14], h.biBitCount);                                   // biBitCount
    Put32(&b[16], h.biCompression);                                // biCompression
    Put32(&b[20], h.biSizeImage);                                  // biSizeImage
    Put32(&b[24], static_cast<std::uint32_t>(h.biXPelsPerMeter));  // biXPelsPerMeter
    Put32(&b[28], static_cast<std::uint32_t>(h.biYPelsPerMeter));  // biYPelsPerMeter
    Put32(&b[32], h.biClrUsed);                                    // biClrUsed
    Put32(&b[36], h.biClrImportant);                               // biClrImportant

    // Colour table: RGBQUAD entries, blue, green, red, reserved.
    for (std::size_t i = 0; i < h.biClrUsed; ++i) {
        const platform::RGBQUAD q = info.color(i);
        std::uint8_t* at = &b[kInfoHeaderSize + 4 * i];
        at[0] = q.rgbBlue;
        at[1] = q.rgbGreen;
        at[2] = q.rgbRed;
        at[3] = q.rgbReserved;
    }
    return b;
}

BitmapInfo::BitmapInfo(const platform::BITMAPINFOHEADER& header) {
    const std::size_t size = kInfoHeaderSize + 4 * std::size_t{header.biClrUsed};
    block_ = platform::LocalAlloc(platform::LPTR, size);
    if (block_ == nullptr) return;
    size_ = size;
    std::memcpy(block_, &header, sizeof header);
}

BitmapInfo::~BitmapInfo() {
    if (block_) platform::LocalFree(block_);
}

BitmapInfo::BitmapInfo(BitmapInfo&& other) noexcept
    : block_(std::exchange(other.block_, nullptr)), size_(std::exchange(other.size_, 0)) {}

BitmapInfo& BitmapInfo::operator=(BitmapInfo&& other) noexcept {
    if (this != &other) {
        if (block_) platform::LocalFree(block_);
        block_ = std::exchange(other.block_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

platform::BITMAPINFOHEADER BitmapInfo::Header() const {
    platform::BITMAPINFOHEADER h{};
    if (block_ && size_ >= sizeof h) std::memcpy(&h, block_, sizeof h);
    return h;
}

bool BitmapInfo::Complete() const {
    if (block_ == nullptr || size_ < kInfoHeaderSize) return false;
    return size_ >= kInfoHeaderSize + 4 * std::uint64_t{Header().biClrUsed};
}

platform::RGBQUAD BitmapInfo::color(std::size_t i) const {
    platform::RGBQUAD q{};
    const std::size_t at = kInfoHeaderSize + 4 * i;
    if (block_ && i < size_ / 4 && at + sizeof q <= size_)
        std::memcpy(&q, static_cast<const std::uint8_t*>(block_) + at, sizeof q);
    return q;
}

int ConvertPixels(const platform::DC& dc, const platform::Bitmap* bitmap, BitmapInfo& info,
                  void* buffer, std::size_t size) {
    if (!info.Complete() || buffer == nullptr) return 0;
    // Scan lines 0 to biHeight - 1, the count passed as a 16-bit value.
    const auto lines = static_cast<std::uint16_t>(info.Header().biHeight);
    return platform::GetDIBits(dc, bitmap, 0, lines, buffer, size, info.data(), info.size(),
                               platform::DIB_RGB_COLORS);
}

std::array<bool, PieceCount> Encode(const BitmapInfo& info, const std::uint8_t* pixels,
                                     std::size_t size, ByteSink& sink) {
    std::array<bool, PieceCount> sent{};
    if (info.Complete()) {
        const auto fileHeader = FileHeaderBytes(info.Header());
        sent[FileHeaderPiece] = sink.Put(fileHeader.data(), fileHeader.size());
        const auto record = InfoRecordBytes(info);
        sent[InfoRecordPiece] = sink.Put(record.data(), record.size());
    }
    const auto reserved = info.Complete() ? PixelBufferSize(info.Header()) : std::nullopt;
    if (pixels != nullptr && reserved && *reserved == size)
        sent[PixelDataPiece] = sink.Put(pixels, size);
    return sent;
}

namespace {

class MemorySink final : public ByteSink {
public:
    bool Put(const std::uint8_t* data, std::size_t size) override {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    std::vector<std::uint8_t> bytes;
};

}  // namespace

std::vector<std::uint8_t> EncodeBmp(BitmapInfo& info, const platform::Bitmap* bitmap,
                                    const platform::DC& dc) {
    if (!info.Complete()) return {};
    const auto size = PixelBufferSize(info.Header());
    if (!size) return {};
    std::vector<std::uint8_t> pixels(*size, 0);
    if (ConvertPixels(dc, bitmap, info, pixels.data(), pixels.size()) == 0) return {};

    MemorySink sink;
    for (bool sent : Encode(info, pixels.data(), pixels.size(), sink))
        if (!sent) return {};
    return std::move(sink.bytes);
}

std::string OldContentLostMessage(const std::string& path) {
    return "The old content of " + path + " could not be put back.";
}

std::string OldContentKeptMessage(const std::string& path, const std::string& keptIn) {
    return "The old content of " + path + " could not be put back; it is kept in " + keptIn + ".";
}

}  // namespace bmp

namespace {

using platform::Report;

// Each piece goes to the file in one WriteFile call (one or more for the
// pixel data, as the platform takes them).
class FileSink final : public bmp::ByteSink {
public:
    explicit FileSink(platform::HANDLE file) : file_(file) {}
    bool Put(const std::uint8_t* data, std::size_t size) override {
        constexpr std::size_t kMostPerWrite = 0x7FFFFFFF;
        do {
            const std::size_t part = std::min(size, kMostPerWrite);
            platform::DWORD written = 0;
            if (!platform::WriteFile(file_, data, static_cast<platform::DWORD>(part), &written,
                                     nullptr))
                return false;
            data += part;
            size -= part;
        } while (size > 0);
        return true;
    }

private:
    platform::HANDLE file_;
};

}  // namespace

bmp::BitmapInfo BmpSaver::MakeBitmapInfo(const platform::Bitmap* bitmap) {
    platform::BITMAP description{};
    if (platform::GetObjectA(bitmap, sizeof description, &description) == 0) {
        Report(bmp::kInfoMistake);
        return {};
    }
    return bmp::BitmapInfo(bmp::InfoHeaderFor(description));
}

bool BmpSaver::WriteBmpFile(const char* path, bmp::BitmapInfo& info, const platform::Bitmap* bitmap,
                            platform::DC& dc) {
    using namespace platform;
    // Each step reports its own failure and the sequence goes on; a step
    // whose input is missing (no record, no buffer, no file) fails in turn.
    // Any failure at all means the picture on disk would be wrong or short,
    // so then the file is discarded and the name keeps what it held.
    bool whole = true;
    const std::optional<std::size_t> size =
        info.Complete() ? bmp::PixelBufferSize(info.Header()) : std::nullopt;

    auto* buffer = static_cast<std::uint8_t*>(size ? GlobalAlloc(GMEM_FIXED, *size) : nullptr);
    if (buffer == nullptr) {
        Report(bmp::kGlobalAllocFailed);
        whole = false;
    } else {
        std::memset(buffer, 0, *size);  // what follows the last scan line is zero
    }

    if (bmp::ConvertPixels(dc, bitmap, info, buffer, buffer ? *size : 0) == 0) {
        Report(bmp::kGetDIBitsFailed);
        whole = false;
    }

    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) Report(bmp::kCreateFileFailed);

    FileSink sink(file);
    for (bool sent : bmp::Encode(info, buffer, buffer ? *size : 0, sink)) {
        if (!sent) {
            Report(bmp::kWriteFileFailed);
            whole = false;
        }
    }

    const bool closed = whole ? CloseHandle(file) : DiscardFile(file);
    if (!closed) {
        Report(bmp::kCloseHandleFailed);
        // The one failure that costs the user the old file says so.
        const ReplaceOutcome outcome = LastReplaceOutcome();
        if (!outcome.oldRestored) {
            const std::string name = path ? path : "";
            const std::string text = outcome.keptIn.empty()
                                         ? bmp::OldContentLostMessage(name)
                                         : bmp::OldContentKeptMessage(name, outcome.keptIn);
            MessageBoxA(nullptr, text.c_str(), nullptr, MB_OK);
        }
    }

    if (buffer) GlobalFree(buffer);
    return whole && closed;
}
