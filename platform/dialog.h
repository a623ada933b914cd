// Modal dialog windows built from templates, in the shape the program's
// windows are written against: command routing by control id, paint and
// mouse handlers, data exchange between fields and controls.
//
// This header is toolkit-free. The logic is written once, in dialog.cpp
// and dialog_core.cpp; a backend (platform/qt, platform/win32) supplies the
// toolkit's windows and controls through dialog_backend.h.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/progress.h"
#include "platform/prompts.h"

namespace platform {

enum class ControlKind { PushButton, Edit, CheckBox, GroupBox, Label, Picture, Trackbar, ProgressBar };

// Style notes of a control, as the templates give them.
namespace style {
constexpr unsigned kDefaultButton = 1u << 0;  // push button drawn as the default one
constexpr unsigned kFlat = 1u << 1;
constexpr unsigned kReadOnly = 1u << 2;
constexpr unsigned kDisabled = 1u << 3;
constexpr unsigned kBorder = 1u << 4;
constexpr unsigned kAutoHScroll = 1u << 5;
constexpr unsigned kCentered = 1u << 6;        // label text / picture image centred
constexpr unsigned kNoTicks = 1u << 7;
constexpr unsigned kTransparent = 1u << 8;     // picture background
constexpr unsigned kDrawingArea = 1u << 9;     // the program draws on this control's screen store
}  // namespace style

constexpr int IDC_STATIC = -1;
constexpr int IDCANCEL = 2;

struct ControlTemplate {
    int id = IDC_STATIC;
    ControlKind kind = ControlKind::Label;
    std::string text;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    unsigned styles = 0;
    std::shared_ptr<const Bitmap> image;  // picture controls
};

struct DialogTemplate {
    int resourceId = 0;
    std::string caption;
    int cx = 0, cy = 0;  // dialog units
    std::string fontName;
    int pointSize = 8;
    bool appWindow = false;  // shown in the task bar
    std::vector<ControlTemplate> controls;
};

// Dialog units to pixels, with base units 6 x 13 (the 8-point template
// font at 96 dpi), rounded half away from zero.
int DluToPxX(int dluX);
int DluToPxY(int dluY);
// The control's outer rectangle in the window's client pixels.
RECT ControlRectPx(const ControlTemplate& control);
// The part inside the 1-pixel border, when the control has one.
RECT ControlClientRectPx(const ControlTemplate& control);
// The window's client size in pixels.
POINT DialogClientSizePx(const DialogTemplate& dialog);

enum class Cursor { Arrow, Cross };
constexpr unsigned MK_LBUTTON = 0x0001;

class Dialog;
class WindowBackend;

// What long work is handed: a stop asked for by the user, and a progress
// position it may move from any thread (the window shows it).
class StopToken {
public:
    bool StopRequested() const { return stop_.load(std::memory_order_relaxed); }
    // For code that polls the flag itself, such as the escape kernel.
    const std::atomic<bool>& Flag() const { return stop_; }
    Progress& progress() { return progress_; }

private:
    friend class Dialog;
    class Position final : public Progress {
    public:
        void SetPos(int position) override { value.store(position, std::memory_order_relaxed); }
        std::atomic<int> value{-1};
    };
    std::atomic<bool> stop_{false};
    Position progress_;
};

enum class WorkEnd { Finished, Stopped };

// A key with its modifiers, as a command's shortcut.
struct KeyChord {
    enum Key : int { NoKey = 0, Left = 0x100, Right, Menu, F10 };
    int key = NoKey;  // 'A' ... 'Z', '0' ... '9', or one of the above
    bool ctrl = false;
    bool shift = false;
    bool alt = false;

    bool operator==(const KeyChord&) const = default;
    // As menus show it: "Ctrl+Shift+C", "Alt+Left".
    std::string Text() const;
};

// A command beyond the template's controls: in the window's context menu,
// with its shortcut beside its name. id 0 is a separator.
struct MenuItem {
    int id = 0;
    std::string text;  // '&' marks the access key
    KeyChord shortcut;
    bool enabled = true;
};

// The clock that paces repaints while a handler draws. The default is a
// cheap monotonic one (coarse where the system has it: a few milliseconds
// are plenty against the 15 ms pace); tests put in their own.
using PaceClock = std::chrono::nanoseconds (*)();
std::chrono::nanoseconds DefaultPaceClock();
void SetPaceClock(PaceClock clock);  // nullptr: the default

// One pass of data exchange between a window's fields and its controls.
// Reading stops at the first field that doesn't parse: the layer shows its
// own message, and the fields after it keep their values.
class DataExchange {
public:
    DataExchange(Dialog& dialog, bool saveAndValidate)
        : dialog_(dialog), saving_(saveAndValidate) {}

    bool saving() const { return saving_; }
    bool failed() const { return failed_; }

    // Optional blanks, an optional sign, decimal digits, inside 32 bits.
    void Int(int controlId, std::int32_t& value);
    // A complete, finite decimal or scientific number; written back in the
    // shortest form that reads back to the same value.
    void Number(int controlId, double& value);
    // 1 checked, 0 clear.
    void Check(int controlId, int& value);

private:
    void Fail(int controlId, const char* message);

    Dialog& dialog_;
    bool saving_;
    bool failed_ = false;
};

// Messages the layer shows for fields that do not parse.
inline constexpr const char* kEnterInteger = "Please enter an integer.";
inline constexpr const char* kEnterNumber = "Please enter a number.";

// Parsers the exchange uses, exposed for tests and other callers.
bool ParseInt32(const std::string& text, std::int32_t& out);
bool ParseNumber(const std::string& text, double& out);
std::string FormatNumber(double value);

class Dialog {
public:
    explicit Dialog(DialogTemplate tmpl);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Creates and shows the window, runs a nested loop and returns the id
    // the window ended with. The window is destroyed on return.
    int DoModal();
    // Creates and shows the window without a nested loop (tests drive it
    // with real toolkit events); OnInitDialog runs before it shows.
    void Open();
    // Destroys the window if it exists.
    void Close();
    bool IsOpen() const;
    // Ends the window with result; DoModal returns it.
    void EndDialog(int result);
    // The id the last run ended with, 0 while running.
    int result() const { return result_; }
    // The window whose handler is running now (the innermost one while a
    // handler waits in a nested loop), nullptr between events. A window or
    // message opened now belongs to it.
    static Dialog* HandlerRunning();

    // Runs DoDataExchange; returns false when a field did not parse.
    bool UpdateData(bool saveAndValidate = true);

    // Routes a command as a click on control id would; ignored while the
    // window is not open, as no click could reach it then.
    void SendCommand(int id);
    // Asks the window to paint: backgrounds restored, then OnPaint.
    void Invalidate();

    const DialogTemplate& Template() const { return template_; }
    // Control id's client area in the window's client pixels, as the
    // template places it; empty for no such control.
    RECT ControlClientRect(int id) const;
    static bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;
    void CheckDlgButton(int id, int checked);
    int IsDlgButtonChecked(int id) const;

    void SetTrackRange(int id, int minimum, int maximum, bool redraw);
    void SetTrackPos(int id, int position);
    int GetTrackPos(int id) const;

    void SetProgressRange(int id, int low, int high);
    // A changed position repaints the bar at once, without processing input.
    void SetProgressPos(int id, int position);
    int GetProgressPos(int id) const;
    // The bar as a Progress for the fractal code.
    Progress& ProgressBar(int id);

    // The device context of a drawing area (its screen store). The same
    // object for the life of the window; nullptr for other controls.
    DC* GetAreaDC(int id);
    // The drawing area's background colour, restored before each paint.
    static constexpr COLORREF kAreaBackground = RGB(240, 240, 240);

    void SetCursor(Cursor cursor);
    Cursor cursor() const { return cursor_; }

    // Screen pixels per window pixel where the window shows: 1 on most
    // screens, 2 (or 1.5) on high-density ones.
    double DevicePixelRatio() const;
    // A sharper picture for drawing area id, made at the screen's density
    // for the area's top-left detail->width() / ratio pixels. The area shows
    // it wherever its store holds base's pixels; where the program drew
    // over them (a rubber band, an inversion), the store's own pixels show.
    // base is the window's own surface and must outlive the detail; a null
    // detail shows the store alone again.
    void SetAreaDetail(int id, std::shared_ptr<const Bitmap> detail, const Bitmap* base);

    void SetIcon(std::shared_ptr<const Bitmap> icon);
    // Gives the keyboard focus to a control (after a field fails to parse).
    void FocusControl(int id);

    // Runs work on the program's work thread and returns when it is done or
    // stopped. For a moment the window waits as a handler that draws does:
    // nothing is taken, the bar follows the work's progress (progressId)
    // with the busy cursor. Work still running after that keeps the window
    // alive: it paints when asked, the bar goes on, and Escape or the close
    // box ask the work to stop; any other input to the program meanwhile is
    // dropped, not queued. Work that honours the stop ends soon after. What
    // the work throws is thrown again here once it has ended.
    [[nodiscard]] WorkEnd RunStoppable(int progressId, const std::function<void(StopToken&)>& work);
    // The same, with the window's own push button 2 (a Cancel) taking clicks
    // as a stop, and tick run on this thread at every look at the work (to
    // show more than the bar).
    struct StopOptions {
        bool cancelButton = false;
        std::function<void()> tick;
    };
    [[nodiscard]] WorkEnd RunStoppable(int progressId, const std::function<void(StopToken&)>& work,
                                       const StopOptions& options);
    // How long the window waits before it keeps itself alive.
    static constexpr std::chrono::milliseconds kStoppableAfter{50};

    // The open window's backend (tests and the backend's own glue reach
    // the toolkit's window through it); nullptr while not open.
    WindowBackend* Backend() const { return window_.get(); }
    // The toolkit's window and control id behind this one (see
    // WindowBackend); null while not open.
    void* NativeWindow() const;
    void* NativeControl(int id) const;
    // The screen store of drawing area id; nullptr for other controls.
    Bitmap* AreaStore(int id) const;
    // The window a message box or save-as dialog shown now belongs to: the
    // one whose handler shows it, else the innermost modal run; nullptr
    // between events when no modal run is under way.
    static Dialog* PromptOwner();
    // Its toolkit window (see NativeWindow); null when there is none.
    static void* PromptOwnerWindow();

    enum class MouseEvent { Move, LButtonDown, LButtonUp };

protected:
    virtual bool OnInitDialog() { return true; }
    virtual void OnPaint() {}
    virtual void OnMouseMove(unsigned /*flags*/, POINT /*client*/) {}
    virtual void OnLButtonDown(unsigned /*flags*/, POINT /*client*/) {}
    virtual void OnLButtonUp(unsigned /*flags*/, POINT /*client*/) {}
    // Returns true when the window handled the command.
    virtual bool OnCommand(int /*id*/) { return false; }
    virtual void DoDataExchange(DataExchange& /*dx*/) {}
    // Default accept: read the fields, close with 1 only when they parse.
    virtual void OnOK();
    // Default cancel: close with 2.
    virtual void OnCancel();
    // The window's commands beyond its controls, in menu order; their
    // shortcuts work whenever the window takes input.
    virtual std::vector<MenuItem> MenuItems() { return {}; }
    // Whether a right click at this client point opens the menu; the Menu
    // key and Shift+F10 open it at MenuPoint.
    virtual bool MenuAt(POINT /*client*/) { return false; }
    virtual POINT MenuPoint() { return {0, 0}; }

private:
    friend class DataExchange;
    // The backend's events come in through its forwarders.
    friend class WindowBackend;

    struct Control {
        ControlTemplate tmpl;
        std::unique_ptr<Bitmap> store;  // drawing areas only
        std::unique_ptr<DC> dc;
        std::unique_ptr<Progress> progress;  // progress bars only
        int progressPos = 0;        // the bar's position as the program set it
        bool progressShown = true;  // the bar shows progressPos
    };

    void DispatchCommand(int id);
    // Enter: the focused push button's own command, otherwise the default
    // id 1. focusIndex is the focused control's index, -1 for none.
    void DispatchEnter(int focusIndex);
    void DispatchPaint();
    void DispatchMouse(MouseEvent kind, unsigned flags, POINT client);
    bool DispatchInit();
    // A right click (at client) or the menu key (no point): the menu, and
    // the command chosen from it.
    void DispatchMenu(const POINT* client);
    // True when the chord is one of the window's shortcuts (and was run).
    bool DispatchShortcut(const KeyChord& chord);

    Control* Find(int id);
    const Control* Find(int id) const;
    int IndexOf(const Control& c) const;
    // Builds the window (owned by owner) and runs OnInitDialog.
    void Create(Dialog* owner);
    void Destroy();
    // Shows what the handlers drew on the drawing areas.
    void RefreshAreas();
    // Brings every progress bar up to the position last set.
    void ShowProgress();
    // Paints the bars and drawing areas now, without taking any input.
    void RepaintNow();
    // The busy cursor is up from a handler's first progress until it returns.
    bool BeginBusy();
    void EndBusy();

    DialogTemplate template_;
    std::unique_ptr<WindowBackend> window_;
    std::vector<Control> controls_;  // in template order, while open
    std::map<int, int> byId_;        // control id to index
    int result_ = 0;
    Cursor cursor_ = Cursor::Arrow;
    bool modalRunning_ = false;
    bool painting_ = false;
    bool busy_ = false;
    std::chrono::nanoseconds lastImmediateRepaint_{};  // on the pace clock
    StopToken* stopping_ = nullptr;  // the long work running, while it runs
    static inline Dialog* working_ = nullptr;  // the window whose work runs
};

}  // namespace platform
