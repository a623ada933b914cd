// Reaching the toolkit widgets behind a Dialog: for tests that drive the
// real windows with real events, and for the toolkit glue itself.
#pragma once

class QWidget;

namespace platform {
class Dialog;
class Bitmap;

namespace qt {

QWidget* WindowOf(const Dialog& dialog);
QWidget* ControlOf(const Dialog& dialog, int id);
// The screen store of a drawing area, nullptr for other controls.
Bitmap* StoreOf(const Dialog& dialog, int id);
// The window a message box or save-as dialog shown now is modal to: the
// one whose handler shows it, else the innermost modal run; nullptr when
// no window is open.
QWidget* PromptOwner();

}  // namespace qt
}  // namespace platform
