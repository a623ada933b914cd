// PNG files: a picture as 8-bit RGB, encoded by libpng row by row as the
// rows arrive, into memory or into a file. A file is written the way the BMP
// save writes one: beside the name, flushed, and put in its place only when
// every byte went through, so a save that fails or is cancelled leaves a file
// already under the name as it was and a new name absent.
//
// Nothing here shows a message: each step returns a status for the window
// to report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "escape/LargeRender.h"
#include "platform/gdi.h"

namespace png {

enum class [[nodiscard]] PngStatus {
    Ok,
    BadSize,        // no pixels, or more than the render takes: nothing was written
    OutOfMemory,    // nothing is left behind
    CreateFailed,   // the file could not be created (a missing folder, no permission, no file)
    WriteFailed,    // the bytes did not all go out (a full disk): the name keeps what it held
    CloseFailed,    // the finished file could not take the name: the name keeps what it held
    Cancelled,      // stopped by the render's flag: nothing is left behind
    EncoderFailed,  // libpng refused the picture: nothing is left behind
    TooDeep,        // the view is too deep for a render this fine: nothing is left behind
};

// Where the encoded bytes go.
class Output {
public:
    virtual ~Output() = default;
    // false when the bytes could not be stored.
    virtual bool Put(const std::uint8_t* data, std::size_t size) = 0;
};

// Collects the file in memory.
class MemoryOutput final : public Output {
public:
    bool Put(const std::uint8_t* data, std::size_t size) override;
    std::vector<std::uint8_t> bytes;
};

// One picture, streamed: Begin, every row top to bottom, Finish. After any
// status but Ok the encoder takes nothing more.
class Encoder {
public:
    explicit Encoder(Output& out);
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    PngStatus Begin(int width, int height);
    // rows rows of width pixels, pixel (x, r) at pixels[r * stride + x], as
    // platform::Bitmap stores it (its X byte is not kept).
    PngStatus Rows(const std::uint32_t* pixels, std::size_t stride, int rows);
    // After the last row: the end of the file.
    PngStatus Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The whole file of a bitmap (every pixel, edge column and row included);
// empty when it cannot be made.
std::vector<std::uint8_t> EncodePng(const platform::Bitmap& bitmap);

// Writes bitmap as the PNG file path (the name as given: no extension is
// added), replacing a file there only once the new one is complete.
PngStatus SavePng(const char* path, const platform::Bitmap& bitmap);

// Renders job (escape/LargeRender.h) straight into the PNG file path: the
// rows are encoded as the bands arrive, so memory stays a few bands. The
// file is created only once the render has its memory; on a cancel or any
// failure it is discarded and the name keeps what it held.
PngStatus SaveRenderPng(const char* path, const escape::LargeRenderSpec& job,
                        const escape::RenderControl& control = {});

}  // namespace png
