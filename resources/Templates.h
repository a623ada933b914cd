// The program's three window templates, as data, and the ids of their
// controls. Positions and sizes are in dialog units of the 8-point
// "MS Sans Serif" template font.
#pragma once

#include "platform/dialog.h"

namespace resources {

// Template resource numbers.
constexpr int kMainTemplateId = 102;
constexpr int kKochTemplateId = 129;
constexpr int kEscapeTemplateId = 133;

// Template 102: the main window "Quorbin 3".
const platform::DialogTemplate& MainTemplate();
// Template 129: the Koch window.
const platform::DialogTemplate& KochTemplate();
// Template 133: the Julius/Mandelbrot window.
const platform::DialogTemplate& EscapeTemplate();

namespace ids {

// Main window (102). The buttons' ids are also their command ids.
constexpr int kMainExit = 1;
constexpr int kKochButton = 1000;
constexpr int kJuliusButton = 1001;
constexpr int kMandelbrotButton = 1002;
constexpr int kMainPicture = 1015;

// Koch window (129): commands.
constexpr int kKochExit = 1;
constexpr int kKochDraw = 2;  // also Escape and the close box
constexpr int kKochErase = 3;
constexpr int kKochSave = 4;
// Koch window (129): controls.
constexpr int kKochArea = 1001;  // the drawing area
constexpr int kKochIterations = 1002;
constexpr int kKochSign = 1003;
constexpr int kKochProgress = 1004;
constexpr int kKochRed = 1005;
constexpr int kKochColorize = 1006;
constexpr int kKochGreen = 1007;
constexpr int kKochFill = 1008;
constexpr int kKochBlue = 1009;
constexpr int kKochFactor = 1010;
constexpr int kKochMouseX = 1011;
constexpr int kKochMouseY = 1012;

// Julius/Mandelbrot window (133): commands.
constexpr int kEscapeExit = 1;
constexpr int kEscapeZoomOut = 2;  // also Escape and the close box
constexpr int kEscapeDraw = 3;
constexpr int kEscapeSave = 1013;
// Julius/Mandelbrot window (133): controls.
constexpr int kEscapeArea = 1000;  // the drawing area
constexpr int kEscapeMouseX = 1001;
constexpr int kEscapeMouseY = 1002;
constexpr int kEscapeCRe = 1004;
constexpr int kEscapeCIm = 1005;
constexpr int kEscapeIter = 1006;
constexpr int kEscapeProgress = 1008;
constexpr int kEscapeRed = 1014;
constexpr int kEscapeGreen = 1015;
constexpr int kEscapeBlue = 1016;

}  // namespace ids
}  // namespace resources
