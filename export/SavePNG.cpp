#include "export/SavePNG.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstring>
#include <new>

#include "platform/files.h"

namespace png {

// A stored pixel is the word 0xFFRRGGBB: in memory, on the little-endian
// machines the program runs on, the bytes B, G, R and a filler, which libpng
// takes as they are (BGR order, filler after).
static_assert(std::endian::native == std::endian::little, "stored pixels are read as B, G, R, X bytes");

namespace {

// Speed over the last few per cent of size: level 3 with no row filter
// keeps pace with the kernel on a large render (the escape pictures are
// runs of flat colour, which the matcher finds without a filter), where the
// default level takes three times as long.
constexpr int kCompressionLevel = 3;
// Bytes per IDAT chunk, and per write to the output.
constexpr std::size_t kChunkBytes = 1 << 18;

}  // namespace

bool MemoryOutput::Put(const std::uint8_t* data, std::size_t size) {
    try {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

struct Encoder::State {
    Output& out;
    png_structp png = nullptr;
    png_infop info = nullptr;
    int width = 0, height = 0, rowsDone = 0;
    bool outputFailed = false;
    // Set by the first failure; nothing is taken after it.
    PngStatus failure = PngStatus::Ok;

    explicit State(Output& o) : out(o) {}
    ~State() {
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }

    PngStatus Fail(PngStatus status) {
        if (failure == PngStatus::Ok) failure = status;
        return failure;
    }

    // After libpng's work: the output may have refused bytes meanwhile.
    PngStatus Checked() { return outputFailed ? Fail(PngStatus::WriteFailed) : PngStatus::Ok; }

    static void Write(png_structp png, png_bytep data, std::size_t size) {
        auto* state = static_cast<State*>(png_get_io_ptr(png));
        // Once the output has failed the file is lost anyway: the rest is
        // dropped rather than sent after it.
        if (!state->outputFailed && !state->out.Put(data, size)) state->outputFailed = true;
    }
    static void Flush(png_structp) {}

    // libpng reports its errors by a long jump back to the call that made
    // the failing request (png_jmpbuf below); only trivially destructible
    // values live in the frames it jumps over.
    static void Error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
    static void Warning(png_structp, png_const_charp) {}
};

Encoder::Encoder(Output& out) : state_(std::make_unique<State>(out)) {}

Encoder::~Encoder() = default;

PngStatus Encoder::Begin(int width, int height) {
    State& s = *state_;
    if (s.failure != PngStatus::Ok || s.png != nullptr) return s.Fail(PngStatus::EncoderFailed);
    if (width < 1 || height < 1 || width > escape::kMaxRenderSide + 1 || height > escape::kMaxRenderSide + 1)
        return s.Fail(PngStatus::BadSize);
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, State::Error, State::Warning);
    if (s.png == nullptr) return s.Fail(PngStatus::OutOfMemory);
    s.info = png_create_info_struct(s.png);
    if (s.info == nullptr) return s.Fail(PngStatus::OutOfMemory);
    s.width = width;
    s.height = height;
    if (setjmp(png_jmpbuf(s.png))) return s.Fail(PngStatus::EncoderFailed);
    png_set_write_fn(s.png, &s, State::Write, State::Flush);
    png_set_IHDR(s.png, s.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(s.png, kCompressionLevel);
    png_set_filter(s.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_buffer_size(s.png, kChunkBytes);
    png_write_info(s.png, s.info);
    png_set_bgr(s.png);
    png_set_filler(s.png, 0, PNG_FILLER_AFTER);
    return s.Checked();
}

PngStatus Encoder::Rows(const std::uint32_t* pixels, std::size_t stride, int rows) {
    State& s = *state_;
    if (s.failure != PngStatus::Ok) return s.failure;
    if (s.png == nullptr || rows < 0 || rows > s.height - s.rowsDone) return s.Fail(PngStatus::EncoderFailed);
    if (setjmp(png_jmpbuf(s.png))) return s.Fail(PngStatus::EncoderFailed);
    for (int r = 0; r < rows && !s.outputFailed; ++r)
        png_write_row(s.png, reinterpret_cast<png_const_bytep>(pixels + static_cast<std::size_t>(r) * stride));
    s.rowsDone += rows;
    return s.Checked();
}

PngStatus Encoder::Finish() {
    State& s = *state_;
    if (s.failure != PngStatus::Ok) return s.failure;
    if (s.png == nullptr || s.rowsDone != s.height) return s.Fail(PngStatus::EncoderFailed);
    if (setjmp(png_jmpbuf(s.png))) return s.Fail(PngStatus::EncoderFailed);
    png_write_end(s.png, s.info);
    return s.Checked();
}

std::vector<std::uint8_t> EncodePng(const platform::Bitmap& bitmap) {
    MemoryOutput out;
    Encoder encoder(out);
    if (encoder.Begin(bitmap.width(), bitmap.height()) != PngStatus::Ok ||
        encoder.Rows(bitmap.data(), static_cast<std::size_t>(bitmap.width()), bitmap.height()) != PngStatus::Ok ||
        encoder.Finish() != PngStatus::Ok)
        return {};
    return std::move(out.bytes);
}

namespace {

// The file layer's save: created beside the name, which it takes at a
// successful close; discarded on any failure. Bytes go out in large writes.
class FileOutput final : public Output {
public:
    ~FileOutput() override { Discard(); }

    PngStatus Open(const char* path) {
        try {
            buffer_.reserve(kChunkBytes);
        } catch (const std::bad_alloc&) {
            return PngStatus::OutOfMemory;
        }
        file_ = platform::CreateFileA(path, platform::GENERIC_READ | platform::GENERIC_WRITE, 0, nullptr,
                                      platform::CREATE_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
        return file_ == platform::INVALID_HANDLE_VALUE ? PngStatus::CreateFailed : PngStatus::Ok;
    }

    bool Put(const std::uint8_t* data, std::size_t size) override {
        while (size > 0) {
            const std::size_t n = std::min(size, kChunkBytes - buffer_.size());
            buffer_.insert(buffer_.end(), data, data + n);  // within the reserved room
            data += n;
            size -= n;
            if (buffer_.size() == kChunkBytes && !Drain()) return false;
        }
        return true;
    }

    // The rest of the bytes, then the name.
    PngStatus Commit() {
        if (!Drain()) return PngStatus::WriteFailed;
        const platform::BOOL closed = platform::CloseHandle(file_);
        file_ = platform::INVALID_HANDLE_VALUE;
        return closed ? PngStatus::Ok : PngStatus::CloseFailed;
    }

    // Leaves the name as it was.
    void Discard() {
        if (file_ == platform::INVALID_HANDLE_VALUE) return;
        (void)platform::DiscardFile(file_);
        file_ = platform::INVALID_HANDLE_VALUE;
    }

private:
    bool Drain() {
        if (buffer_.empty()) return true;
        platform::DWORD written = 0;
        const bool ok = platform::WriteFile(file_, buffer_.data(), static_cast<platform::DWORD>(buffer_.size()),
                                            &written, nullptr) != 0;
        buffer_.clear();
        return ok;
    }

    platform::HANDLE file_ = platform::INVALID_HANDLE_VALUE;
    std::vector<std::uint8_t> buffer_;
};

// Encodes the render's bands into the file, which is created when the
// render begins (after its memory was found).
class PngFileSink final : public escape::BandSink {
public:
    explicit PngFileSink(const char* path) : path_(path), encoder_(out_) {}

    bool Begin(int width, int height) override {
        status_ = out_.Open(path_);
        if (status_ == PngStatus::Ok) status_ = encoder_.Begin(width, height);
        return status_ == PngStatus::Ok;
    }

    bool Rows(int /*firstRow*/, int rows, const std::uint32_t* pixels, std::size_t stride) override {
        status_ = encoder_.Rows(pixels, stride, rows);
        return status_ == PngStatus::Ok;
    }

    PngStatus Finish() {
        status_ = encoder_.Finish();
        return status_ == PngStatus::Ok ? out_.Commit() : status_;
    }

    PngStatus status() const { return status_; }

private:
    const char* path_;
    FileOutput out_;  // discards the file unless committed
    Encoder encoder_;
    PngStatus status_ = PngStatus::Ok;
};

}  // namespace

PngStatus SavePng(const char* path, const platform::Bitmap& bitmap) {
    if (bitmap.width() < 1 || bitmap.height() < 1) return PngStatus::BadSize;
    FileOutput out;
    if (const PngStatus opened = out.Open(path); opened != PngStatus::Ok) return opened;
    Encoder encoder(out);
    PngStatus status = encoder.Begin(bitmap.width(), bitmap.height());
    if (status == PngStatus::Ok)
        status = encoder.Rows(bitmap.data(), static_cast<std::size_t>(bitmap.width()), bitmap.height());
    if (status == PngStatus::Ok) status = encoder.Finish();
    return status == PngStatus::Ok ? out.Commit() : status;
}

PngStatus SaveRenderPng(const char* path, const escape::LargeRenderSpec& job, const escape::RenderControl& control) {
    PngFileSink sink(path);
    switch (escape::RenderLarge(job, sink, control)) {
        case escape::RenderStatus::Ok: return sink.Finish();
        case escape::RenderStatus::BadSize: return PngStatus::BadSize;
        case escape::RenderStatus::OutOfMemory: return PngStatus::OutOfMemory;
        case escape::RenderStatus::Cancelled: return PngStatus::Cancelled;
        case escape::RenderStatus::SinkFailed: return sink.status();
        case escape::RenderStatus::TooDeep: return PngStatus::TooDeep;
    }
    return PngStatus::EncoderFailed;
}

}  // namespace png
