// The sequences behind the commands that keep a picture as PNG: the window's
// picture as it is, the escape-time view rendered at a size, the Koch
// snowflake at a scale. Each asks for a name (".png" is added, and a file
// already there is replaced only when the user says so), writes through the
// file layer's safe save, and says what went wrong; a cancel at any point
// leaves nothing behind.
#pragma once

#include <optional>
#include <string>

#include "escape/LargeRender.h"
#include "export/SavePNG.h"
#include "koch/KochCurve.h"
#include "platform/gdi.h"

// The name to write (".png" added), or nothing when the user cancelled or
// would not replace a file.
std::optional<std::string> AskPngName();

// The message for a status that is not Ok (nothing for a cancel).
void ReportPng(png::PngStatus status);

// The whole bitmap (a window's 361 x 349 surface, edge included).
void SavePictureAsPng(const platform::Bitmap& picture);

// The size dialog, the name, then the render with its progress window.
void RenderViewToPng(const escape::LargeRenderSpec& view);
// The render of job into the PNG file name, with its progress window.
png::PngStatus RenderViewToFile(const std::string& name, const escape::LargeRenderSpec& job);
// The same for the snowflake drawn with `in` on a background of `background`.
void RenderSnowflakeToPng(const koch::SnowflakeInputs& in, platform::COLORREF background);
