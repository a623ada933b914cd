// Reaching the toolkit widgets behind a Dialog: for tests that drive the
// real windows with real events, and for the toolkit glue itself.
#pragma once

class QWidget;

namespace platform {
class Dialog;
class Bitmap;

namespace qt {

QWidget* windowOf(const Dialog& dialog);
QWidget* controlOf(const Dialog& dialog, int id);
// The screen store of a drawing area, nullptr for other controls.
Bitmap* storeOf(const Dialog& dialog, int id);
// The window a message box or save-as dialog shown now is modal to: the
// one whose handler shows it, else the innermost modal run; nullptr when
// no window is open.
QWidget* promptOwner();

}  // namespace qt
}  // namespace platform
