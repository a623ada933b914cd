// Looking at and driving the real windows behind a Dialog, in our own
// types: for tests that check what the system made of a template. The
// events go through the system's own queues and dispatch.
#pragma once

#include <string>

#include "platform/dialog.h"

namespace platform::win32 {

// The window's client size, as the system reports it.
POINT ClientSize(const Dialog& dialog);
// The control's outer rectangle in the window's client pixels; empty when
// there is no such control.
RECT ControlRect(const Dialog& dialog, int id);
// The control's client area in the window's client pixels.
RECT ControlClientRect(const Dialog& dialog, int id);
bool ControlEnabled(const Dialog& dialog, int id);
// Whether the window takes input (a modal window disables its owner).
bool WindowEnabled(const Dialog& dialog);

// Handles every message already queued (paints included) and returns.
void ProcessPending();
// A click on a button, as the mouse would make it.
void ClickButton(const Dialog& dialog, int id);
// A key press and release with the focus on control id (0: the window);
// the dialog manager sees it as it would a real key.
void PressKey(const Dialog& dialog, int focusId, unsigned virtualKey);
constexpr unsigned kKeyReturn = 0x0D;
constexpr unsigned kKeyEscape = 0x1B;
// Types text into an edit control, replacing what it held.
void TypeText(const Dialog& dialog, int id, const std::string& text);
// A mouse message as the system would post it for a pointer at client
// point p of the window: given to the control under p when it is an
// enabled one that keeps the mouse, else to the window.
enum class Mouse { Move, LeftDown, LeftUp };
void MouseAt(const Dialog& dialog, Mouse what, POINT client);
// What the screen shows at client point p of the window, once painted.
COLORREF ScreenPixel(const Dialog& dialog, POINT client);
// Has the system repaint the whole window, as when it is uncovered.
void RepaintBySystem(const Dialog& dialog);
// Posts a click of control id, handled when the window's loop next runs.
void PostCommand(const Dialog& dialog, int id);
// Closes the window through its close box.
void CloseBox(const Dialog& dialog);
// The same, and a key press on the focused control, queued for whatever
// loop takes the window's messages next.
void PostCloseBox(const Dialog& dialog);
void PostKey(const Dialog& dialog, unsigned virtualKey);

}  // namespace platform::win32
