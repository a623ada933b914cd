// The fixed failure messages the windows show, one spelling for the code
// that shows them and the tests that expect them. Header-only and free of
// dependencies, so toolkit-free code may include it too.
#pragma once

namespace resources::messages {

// Making the memory surface (selecting its bitmap) failed.
inline constexpr char kSelectObjectError[] = "SelectObject error.";
// Describing the memory surface's bitmap failed.
inline constexpr char kBitmapInfoError[] = "Bitmap info error.";
// Copying the drawing area into the memory surface failed.
inline constexpr char kScreenToMemoryFailed[] = "Screen to CompatBlt Failed";
// Copying the memory surface onto the drawing area failed.
inline constexpr char kMemoryToScreenFailed[] = "Compatible to Screen Blt Failed";
// Draw with "No. ITER" 0: the colours divide by the count.
inline constexpr char kZeroIterations[] = "No. ITER must not be 0: enter a count of at least 1.";
// Koch "No. of iterations" beyond 15: 4^k + 1 points no longer fit a 32-bit count.
inline constexpr char kTooManyIterations[] = "No. of iterations must be at most 15.";
// The Koch draw could not have the memory it needs.
inline constexpr char kCurveOutOfMemory[] = "Not enough memory for the curve.";

// A Julius or Mandelbrot draw could not have the memory it needs.
inline constexpr char kDrawOutOfMemory[] =
    "Not enough memory to draw this picture. The window is as it was; close other programs and try again.";
// The clipboard would not take the picture or the location.
inline constexpr char kClipboardFailed[] = "The clipboard could not be written. Try again.";

// The size of a render asked for.
inline constexpr char kRenderSizeOutOfRange[] = "Width and height must be whole numbers from 1 to 32768.";
inline constexpr char kRenderScaleOutOfRange[] = "The scale must be a whole number from 2 to 8.";
// A PNG save or a render to PNG that did not get through; any file already
// under the name is as it was.
inline constexpr char kPngCreateFailed[] =
    "The PNG file could not be created. Check that the folder exists and that you may write there.";
inline constexpr char kPngWriteFailed[] =
    "The PNG file could not be written (is the disk full?). Nothing was saved; a file already under that name is unchanged.";
inline constexpr char kPngOutOfMemory[] = "Not enough memory for this picture. Try a smaller size.";
inline constexpr char kPngEncoderFailed[] = "The PNG encoder could not take this picture.";
inline constexpr char kPngTooDeep[] = "This view is too deep to render at this size. Try a smaller size.";
inline constexpr char kPngBadSize[] = "This picture has no size that a PNG file can take.";

// Go to Copied Location with nothing fit on the clipboard, or a view of the
// other escape-time window.
inline constexpr char kNoLocationToPaste[] =
    "The clipboard holds no location. Copy one first (Copy Location, Ctrl+Shift+C).";
inline constexpr char kLocationIsJulius[] = "This location is a Julius view: go to it in the Julius window.";
inline constexpr char kLocationIsMandelbrot[] = "This location is a Mandelbrot view: go to it in the Mandelbrot window.";

}  // namespace resources::messages
