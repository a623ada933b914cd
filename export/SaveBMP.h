// The .bmp writer: describes a bitmap as a DIB, converts its pixels and
// writes the Windows bitmap file. Every fact about the file format lives in
// SaveBMP.cpp; the bytes are produced without touching the disk, and saving
// to a file is a thin sequence of steps around them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi.h"

namespace bmp {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;

// planes x bits per pixel rounded up to the next of 1, 4, 8, 16, 24, 32.
std::uint16_t RoundedDepth(unsigned planes, unsigned bitsPerPixel);
// 2^depth below 24 bits, none at 24 and 32.
std::uint32_t ColorTableEntries(std::uint16_t depth);

// The info header the writer puts into the file for a bitmap of this
// description. biSizeImage is kUnrepresentableSize when the reserved size
// does not fit the field; the writer refuses such a record.
constexpr std::uint32_t kUnrepresentableSize = 0xFFFFFFFFu;
platform::BITMAPINFOHEADER InfoHeaderFor(const platform::BITMAP& description);

// The pixel buffer size the header reserves, or nothing when it is absurd.
std::optional<std::size_t> PixelBufferSize(const platform::BITMAPINFOHEADER& header);

// The info record: the header followed by room for the colour table, in one
// zero-filled LocalAlloc block owned by this object. Empty when there is
// nothing to describe.
class BitmapInfo {
public:
    BitmapInfo() = default;
    explicit BitmapInfo(const platform::BITMAPINFOHEADER& header);
    ~BitmapInfo();
    BitmapInfo(BitmapInfo&& other) noexcept;
    BitmapInfo& operator=(BitmapInfo&& other) noexcept;
    BitmapInfo(const BitmapInfo&) = delete;
    BitmapInfo& operator=(const BitmapInfo&) = delete;

    bool empty() const { return block_ == nullptr; }
    // Holds its header and the whole colour table the header announces.
    bool Complete() const;
    std::size_t size() const { return size_; }
    void* data() { return block_; }
    const void* data() const { return block_; }
    // The header as stored (all zero when empty).
    platform::BITMAPINFOHEADER Header() const;
    // Colour-table entry i, zero when out of range.
    platform::RGBQUAD color(std::size_t i) const;

private:
    void* block_ = nullptr;
    std::size_t size_ = 0;
};

// The 14-byte file header for this info header.
std::array<std::uint8_t, kFileHeaderSize> FileHeaderBytes(const platform::BITMAPINFOHEADER& header);
// The info record as it goes into the file: 40 header bytes and
// 4 x biClrUsed colour-table bytes; empty when the record is not complete.
std::vector<std::uint8_t> InfoRecordBytes(const BitmapInfo& info);

// Converts the bitmap into buffer (size bytes) and the record's colour
// table; the scan lines fill the start of the buffer. Returns GetDIBits'
// line count, 0 on failure.
int ConvertPixels(const platform::DC& dc, const platform::Bitmap* bitmap, BitmapInfo& info,
                  void* buffer, std::size_t size);

// Where the encoder's bytes go: a file, or memory. One encoder feeds both,
// so what is saved and what the tests read in memory cannot drift apart.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Takes size bytes; false when they could not be stored.
    virtual bool Put(const std::uint8_t* data, std::size_t size) = 0;
};

// The file's three pieces, in the order they are sent.
enum Piece { FileHeaderPiece, InfoRecordPiece, PixelDataPiece, PieceCount };

// Sends file header, info record and pixel data to sink, in that order.
// pixels holds the converted buffer of PixelBufferSize bytes (size says how
// many it has). A piece that cannot be made is not sent: both headers need
// a complete record, the pixel data a buffer of the reserved size. Returns,
// per piece, whether the sink took it.
std::array<bool, PieceCount> Encode(const BitmapInfo& info, const std::uint8_t* pixels,
                                     std::size_t size, ByteSink& sink);

// The whole file in memory: what WriteBmpFile writes when every step
// succeeds. Empty when the record is refused or the conversion fails.
std::vector<std::uint8_t> EncodeBmp(BitmapInfo& info, const platform::Bitmap* bitmap,
                                    const platform::DC& dc);

// The writer's messages: each is the name of the step that failed.
inline constexpr const char* kInfoMistake = "Info misatke..";  // the program's own spelling
inline constexpr const char* kGlobalAllocFailed = "GlobalAlloc";
inline constexpr const char* kGetDIBitsFailed = "GetDIBits";
inline constexpr const char* kCreateFileFailed = "CreateFile";
inline constexpr const char* kWriteFileFailed = "WriteFile";
inline constexpr const char* kCloseHandleFailed = "CloseHandle";

// Beyond the steps: after "CloseHandle", when a file written over in place
// could not be given its old bytes back (both need the file's name).
std::string OldContentLostMessage(const std::string& path);
std::string OldContentKeptMessage(const std::string& path, const std::string& keptIn);
// Memory that could not be had anywhere else in a save.
inline constexpr const char* kNoMemoryToSave = "Not enough memory to save the picture.";

}  // namespace bmp

// Writes a bitmap selected into a memory surface as a .bmp file. Created on
// the stack for one save; failures are shown as message boxes named after
// the step that failed, and the sequence goes on.
class BmpSaver {
public:
    virtual ~BmpSaver() = default;

    // Describes the bitmap; "Info misatke.." (and an empty record) when its
    // description cannot be read.
    bmp::BitmapInfo MakeBitmapInfo(const platform::Bitmap* bitmap);

    // Converts the bitmap and writes header, info record and pixel data to
    // path, replacing any file there - but only when every step succeeded:
    // after any failed step the name keeps what it held. True when the file
    // now holds the picture.
    [[nodiscard]] bool WriteBmpFile(const char* path, bmp::BitmapInfo& info,
                                    const platform::Bitmap* bitmap, platform::DC& dc);
};
