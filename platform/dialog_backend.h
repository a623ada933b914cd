// What a toolkit backend supplies to the dialog core: one window of a
// template with its controls, and a handful of primitives on them. The
// logic of a dialog (which control is which, the drawing areas' stores,
// the paint sequence, progress pacing, the busy cursor, modality and
// re-entry) lives once in the core (dialog_core.cpp); a backend only makes
// the toolkit do what the core asks, and passes the toolkit's events back
// through the forwarders below.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dialog.h"

namespace platform {

// One control of an open window, as the core keeps it. The backend refers
// to controls by their index in the template (and in this list).
struct ControlSlot {
    const ControlTemplate* tmpl = nullptr;
    Bitmap* store = nullptr;  // drawing areas: what the control shows
};

class WindowBackend {
public:
    // A window of `of`, the core it tells what the person does.
    explicit WindowBackend(Dialog& of) : dialog(of) {}
    virtual ~WindowBackend() = default;  // destroys the window and its controls

    // Builds the window and its controls, hidden, owned by `owner` (the
    // window it is kept above and modal to; null for none). Runs the
    // window's opening handler through RunInit once the controls exist and
    // before anything shows. False when the window could not be made.
    virtual bool Create(const DialogTemplate& tmpl, const std::vector<ControlSlot>& controls,
                        WindowBackend* owner) = 0;
    virtual void Show() = 0;
    virtual bool IsVisible() const = 0;
    // Shows the window modal to its owner and runs a nested loop until End.
    virtual void RunModal() = 0;
    // Hides the window and ends its nested loop, if one runs.
    virtual void End(int result) = 0;
    // Gives input back to the window (a window it owned has gone).
    virtual void Activate() = 0;

    virtual void SetTitle(const std::string& text) = 0;
    virtual std::string Title() const = 0;
    // Texts of edits, buttons, labels and group boxes.
    virtual void SetText(int index, const std::string& text) = 0;
    virtual std::string Text(int index) const = 0;
    virtual void SetChecked(int index, bool checked) = 0;
    virtual bool Checked(int index) const = 0;
    // Trackbars and progress bars. A progress bar's new value only waits
    // for the next repaint: the core repaints when it should.
    virtual void SetRange(int index, int low, int high, bool redraw) = 0;
    virtual void SetValue(int index, int value) = 0;
    virtual int Value(int index) const = 0;

    // Shows the control's current state with the next paint.
    virtual void Update(int index) = 0;
    // Paints the control now, without taking any input.
    virtual void RepaintNow(int index) = 0;

    virtual double DevicePixelRatio() const { return 1.0; }
    // See Dialog::SetAreaDetail; a backend that shows no detail keeps the
    // store alone.
    virtual void SetDetail(int /*index*/, std::shared_ptr<const Bitmap> /*detail*/, const Bitmap* /*base*/) {}

    virtual void SetCursor(Cursor cursor) = 0;
    // The busy cursor over every window of the program, until cleared.
    virtual void SetBusy(bool busy) = 0;
    // The program's icon, one picture per size.
    virtual void SetIcons(const std::vector<std::shared_ptr<const Bitmap>>& icons) = 0;
    virtual void Focus(int index) = 0;

    // Shows a menu at client point `at` and returns the id chosen, 0 for
    // none. Every item has its shortcut's text beside it.
    virtual int ShowMenu(const std::vector<MenuItem>& items, POINT at) = 0;
    // The shortcuts the window's commands have, for a backend whose system
    // translates them itself (accelerator tables).
    virtual void SetShortcuts(const std::vector<MenuItem>& /*items*/) {}

    // While long work runs: handles what is pending for the program without
    // waiting. Paints and window moves go on; Escape and the close box come
    // to the core as command 2 (it stops the work); any other input to any
    // window is dropped, but for clicks on control liveIndex (a Cancel
    // button; -1 for none).
    virtual void PumpWhileBusy(int liveIndex) = 0;

    // The toolkit's own window and control (a QWidget*, an HWND), for the
    // backend's glue and its tests; null for none.
    virtual void* NativeWindow() const = 0;
    virtual void* NativeControl(int index) const = 0;

protected:
    // The toolkit's events, passed to the window's handlers.
    bool RunInit() { return dialog.DispatchInit(); }
    void SendCommand(int id) { dialog.DispatchCommand(id); }
    // Enter: the focused control's index, or -1.
    void SendEnter(int focusIndex) { dialog.DispatchEnter(focusIndex); }
    void SendMouse(Dialog::MouseEvent kind, unsigned flags, POINT client) { dialog.DispatchMouse(kind, flags, client); }
    // The window must be painted (shown, uncovered, restored).
    void SendPaint() { dialog.Invalidate(); }
    void SendMenu(const POINT* client) { dialog.DispatchMenu(client); }
    bool SendShortcut(const KeyChord& chord) { return dialog.DispatchShortcut(chord); }

    Dialog& dialog;  // the window's core
};

// Made by the backend linked into the program (Qt's, the system's on
// Windows, or a test's own).
std::unique_ptr<WindowBackend> CreateWindowBackend(Dialog& dialog);

}  // namespace platform
