// The native Windows half of the dialog layer: a real dialog window whose
// controls sit at the pixel rectangles of our own dialog-unit conversion
// (the system's conversion depends on the font it finds), the standard and
// common controls, and drawing areas that show their screen stores.
// Modality, Enter, Escape, Tab, focus and repaint come from the system.
#include "platform/win32/Win32.h"

#include <windowsx.h>

#include <chrono>
#include <map>
#include <memory>
#include <vector>


namespace platform {


namespace {

constexpr wchar_t kAreaClass[] = L"QuorbinDrawingArea";

// Open windows, innermost last: a new one is owned by (and modal to) the
// last, and prompts are modal to it.
std::vector<Dialog*>& openDialogs() {
    static std::vector<Dialog*> dialogs;
    return dialogs;
}

HINSTANCE instance() { return ::GetModuleHandleW(nullptr); }

// Any sans font at a pixel size that fits the 8-point template boxes; the
// geometry does not depend on it.
HFONT templateFont() {
    static HFONT font = ::CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                      DEFAULT_PITCH | FF_SWISS, L"MS Shell Dlg");
    return font;
}

// A top-down 32-bit DIB header for a BGRX store: exactly the store's layout.
BITMAPINFO storeInfo(const Bitmap& store) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = store.width();
    info.bmiHeader.biHeight = -store.height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// A system bitmap holding a copy of ours; pixels of colour `transparent`
// take the dialog's face colour instead.
HBITMAP toSystemBitmap(const Bitmap& bitmap, bool withTransparency) {
    BITMAPINFO info = storeInfo(bitmap);
    void* bits = nullptr;
    HBITMAP handle = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!handle || !bits) return handle;
    auto* out = static_cast<std::uint32_t*>(bits);
    const std::size_t count = static_cast<std::size_t>(bitmap.width()) * bitmap.height();
    const std::uint32_t background = count ? bitmap.data()[0] : 0;
    const std::uint32_t face = Bitmap::toPixel(static_cast<COLORREF>(::GetSysColor(COLOR_BTNFACE)));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = bitmap.data()[i];
        out[i] = (withTransparency && p == background) ? face : p;
    }
    return handle;
}

HICON toIcon(const Bitmap& bitmap) {
    HBITMAP color = toSystemBitmap(bitmap, false);
    HBITMAP mask = ::CreateBitmap(bitmap.width(), bitmap.height(), 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color;
    info.hbmMask = mask;  // all zero: every pixel opaque
    HICON icon = (color && mask) ? ::CreateIconIndirect(&info) : nullptr;
    if (color) ::DeleteObject(color);
    if (mask) ::DeleteObject(mask);
    return icon;
}

class BarProgress final : public Progress {
public:
    BarProgress(Dialog& dialog, int id) : dialog_(dialog), id_(id) {}
    void SetPos(int position) override { dialog_.SetProgressPos(id_, position); }

private:
    Dialog& dialog_;
    int id_;
};

}  // namespace

struct Dialog::Impl {
    struct Control {
        ControlTemplate tmpl;
        HWND hwnd = nullptr;
        std::unique_ptr<Bitmap> store;  // drawing areas only
        std::unique_ptr<DC> dc;
        std::unique_ptr<BarProgress> progress;
        int progressPos = 0;        // the bar's position as the program set it
        bool progressShown = true;  // the bar shows progressPos
        HBITMAP image = nullptr;    // picture controls
    };

    explicit Impl(Dialog& o) : owner(o) {}

    Control* find(int id) {
        auto it = byId.find(id);
        return it == byId.end() ? nullptr : it->second;
    }
    const Control* find(int id) const {
        auto it = byId.find(id);
        return it == byId.end() ? nullptr : it->second;
    }

    void build();
    void createControls();
    void placeWindow();
    void destroy();
    void paint();
    void repaintNow();
    void showProgress();
    void applyIcons();
    void releaseOwner();

    static INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK areaProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR handle(UINT message, WPARAM wParam, LPARAM lParam);

    Dialog& owner;
    HWND hwnd = nullptr;
    HWND ownerWindow = nullptr;    // the window this one is owned by
    bool ownerDisabled = false;    // disabled by this window's modal run
    bool ended = false;
    bool painting = false;
    std::vector<std::unique_ptr<Control>> controls;
    std::map<int, Control*> byId;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    std::chrono::steady_clock::time_point lastImmediateRepaint{};
};

namespace {

void registerClasses() {
    static bool registered = false;
    if (registered) return;
    // Trackbars and progress bars live in the common controls.
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
    ::InitCommonControlsEx(&controls);
    WNDCLASSW wc{};
    wc.lpfnWndProc = Dialog::Impl::areaProc;
    wc.hInstance = instance();
    wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = kAreaClass;
    registered = ::RegisterClassW(&wc) != 0;
}

// The dialog frame: captioned, with a close box, no controls (they are
// created at our pixel positions) and no size of its own (set from the
// client size in pixels). DWORD-aligned, as the system requires.
struct alignas(4) EmptyDialogTemplate {
    DLGTEMPLATE header;
    WORD menu = 0;
    WORD windowClass = 0;
    WORD title = 0;
};

}  // namespace

LRESULT CALLBACK Dialog::Impl::areaProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* control = reinterpret_cast<Control*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_ERASEBKGND:
            return 1;  // the store covers the whole client area
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC hdc = ::BeginPaint(hwnd, &ps);
            if (control && control->store) {
                const Bitmap& store = *control->store;
                BITMAPINFO info = storeInfo(store);
                ::SetDIBitsToDevice(hdc, 0, 0, store.width(), store.height(), 0, 0, 0,
                                    store.height(), store.data(), &info, DIB_RGB_COLORS);
            }
            ::EndPaint(hwnd, &ps);
            return 0;
        }
        default:
            // An enabled area keeps the mouse, as an enabled edit does; a
            // disabled one never sees it (the system gives it to the window).
            return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

void Dialog::Impl::build() {
    const DialogTemplate& t = owner.template_;
    registerClasses();
    ownerWindow = openDialogs().empty() ? nullptr : openDialogs().back()->impl_->hwnd;

    EmptyDialogTemplate frame{};
    frame.header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    frame.header.dwExtendedStyle = t.appWindow ? WS_EX_APPWINDOW : 0;
    frame.header.cdit = 0;
    hwnd = ::CreateDialogIndirectParamW(instance(), &frame.header, ownerWindow, dialogProc,
                                        reinterpret_cast<LPARAM>(this));
    if (hwnd) openDialogs().push_back(&owner);
}

void Dialog::Impl::placeWindow() {
    const POINT client = DialogClientSizePx(owner.template_);
    ::RECT frame{0, 0, client.x, client.y};
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
    ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    ::RECT work{0, 0, 1024, 768};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int x = work.left + std::max(0L, ((work.right - work.left) - width) / 2);
    const int y = work.top + std::max(0L, ((work.bottom - work.top) - height) / 2);
    ::SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    // A frame the system draws differently (another theme) still gets the
    // client size in pixels.
    ::RECT got{};
    ::GetClientRect(hwnd, &got);
    if (got.right != client.x || got.bottom != client.y)
        ::SetWindowPos(hwnd, nullptr, 0, 0, width + (client.x - got.right),
                       height + (client.y - got.bottom), SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

void Dialog::Impl::createControls() {
    HFONT font = templateFont();
    ::SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    ::SetWindowTextW(hwnd, win32::widen(owner.template_.caption).c_str());

    for (const ControlTemplate& ct : owner.template_.controls) {
        auto control = std::make_unique<Control>();
        control->tmpl = ct;
        const RECT r = ControlRectPx(ct);
        DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
        DWORD exStyle = 0;
        const wchar_t* cls = L"STATIC";
        std::wstring text = win32::widen(ct.text);
        if (ct.styles & style::Disabled) style |= WS_DISABLED;
        const bool bordered = (ct.styles & style::Border) != 0;

        switch (ct.kind) {
            case ControlKind::PushButton:
                cls = L"BUTTON";
                style |= WS_TABSTOP |
                         ((ct.styles & style::DefaultButton) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
                if (ct.styles & style::Flat) style |= BS_FLAT;
                break;
            case ControlKind::Edit:
                if (ct.styles & style::DrawingArea) {
                    cls = kAreaClass;
                    // The system's 1-pixel border is outside the client
                    // area, which is then exactly the control's client rect.
                    if (bordered) style |= WS_BORDER;
                    const RECT client = ControlClientRectPx(ct);
                    control->store = std::make_unique<Bitmap>(client.right - client.left,
                                                              client.bottom - client.top);
                    control->store->fill(kAreaBackground);
                    control->dc = std::make_unique<DC>(*control->store);
                } else {
                    cls = L"EDIT";
                    style |= ES_LEFT;
                    if (bordered) style |= WS_BORDER;
                    if (ct.styles & style::AutoHScroll) style |= ES_AUTOHSCROLL;
                    if (ct.styles & style::ReadOnly) style |= ES_READONLY;
                    if (!(ct.styles & (style::Disabled | style::ReadOnly))) style |= WS_TABSTOP;
                }
                break;
            case ControlKind::CheckBox:
                cls = L"BUTTON";
                style |= WS_TABSTOP | BS_AUTOCHECKBOX;
                break;
            case ControlKind::GroupBox:
                cls = L"BUTTON";
                style |= BS_GROUPBOX;
                break;
            case ControlKind::Label:
                style |= (ct.styles & style::Centered) ? SS_CENTER : SS_LEFT;
                break;
            case ControlKind::Picture:
                style |= SS_BITMAP | SS_REALSIZECONTROL;
                if (ct.styles & style::Centered) style = (style & ~SS_REALSIZECONTROL) | SS_CENTERIMAGE;
                text.clear();
                break;
            case ControlKind::Trackbar:
                cls = TRACKBAR_CLASSW;
                style |= WS_TABSTOP | TBS_HORZ | ((ct.styles & style::NoTicks) ? TBS_NOTICKS : 0);
                text.clear();
                break;
            case ControlKind::ProgressBar:
                cls = PROGRESS_CLASSW;
                if (bordered) style |= WS_BORDER;
                control->progress = std::make_unique<BarProgress>(owner, ct.id);
                text.clear();
                break;
        }

        const auto id = static_cast<INT_PTR>(ct.id == IDC_STATIC ? 0xFFFF : ct.id);
        HWND child = ::CreateWindowExW(exStyle, cls, text.c_str(), style, r.left, r.top,
                                       r.right - r.left, r.bottom - r.top, hwnd,
                                       reinterpret_cast<HMENU>(id), instance(), nullptr);
        control->hwnd = child;
        if (child) {
            ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
            if (control->store)
                ::SetWindowLongPtrW(child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control.get()));
            if (ct.kind == ControlKind::Picture && ct.image) {
                control->image = toSystemBitmap(*ct.image, (ct.styles & style::Transparent) != 0);
                ::SendMessageW(child, STM_SETIMAGE, IMAGE_BITMAP,
                               reinterpret_cast<LPARAM>(control->image));
                // SS_CENTERIMAGE keeps the size, but be sure of it.
                ::SetWindowPos(child, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                               SWP_NOZORDER | SWP_NOACTIVATE);
            }
            if (ct.kind == ControlKind::Trackbar) {
                ::SendMessageW(child, TBM_SETRANGEMIN, FALSE, 0);
                ::SendMessageW(child, TBM_SETRANGEMAX, TRUE, 100);
            }
            if (ct.kind == ControlKind::ProgressBar) {
                ::SendMessageW(child, PBM_SETRANGE32, 0, 100);
                ::SendMessageW(child, PBM_SETPOS, 0, 0);
            }
        }
        if (ct.id != IDC_STATIC) byId[ct.id] = control.get();
        controls.push_back(std::move(control));
    }
    // Group boxes go to the back so the controls inside them paint over
    // them and stay reachable.
    for (auto& c : controls)
        if (c->tmpl.kind == ControlKind::GroupBox && c->hwnd)
            ::SetWindowPos(c->hwnd, HWND_BOTTOM, 0, 0, 0, 0,
                           SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Enter is command 1 unless a push button has the focus, as the
    // dialog manager decides.
    ::SendMessageW(hwnd, DM_SETDEFID, IDOK, 0);
}

INT_PTR CALLBACK Dialog::Impl::dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Impl* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<Impl*>(lParam);
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        self->hwnd = hwnd;
    } else {
        self = reinterpret_cast<Impl*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    if (!self) return FALSE;
    return self->handle(message, wParam, lParam);
}

INT_PTR Dialog::Impl::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            createControls();
            placeWindow();
            applyIcons();
            // TRUE lets the system give the focus to the first control.
            return owner.dispatchInit() ? TRUE : FALSE;
        }
        case WM_COMMAND:
            // Clicks, and the commands the dialog manager makes of Enter,
            // Escape and the close box; edit notifications are not commands.
            if (HIWORD(wParam) == BN_CLICKED) {
                owner.dispatchCommand(LOWORD(wParam));
                return TRUE;
            }
            return FALSE;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            ::BeginPaint(hwnd, &ps);
            ::EndPaint(hwnd, &ps);
            paint();
            return TRUE;
        }
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP: {
            const int kind = message == WM_MOUSEMOVE     ? kMouseMove
                             : message == WM_LBUTTONDOWN ? kLButtonDown
                                                         : kLButtonUp;
            // The system's button flag has our value.
            const unsigned flags = (wParam & MK_LBUTTON) ? static_cast<unsigned>(MK_LBUTTON) : 0u;
            owner.dispatchMouse(kind, flags, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return TRUE;
        }
        case WM_SETCURSOR:
            // Over the window itself (and the disabled controls it stands
            // for) the cursor is the one the program chose.
            if (reinterpret_cast<HWND>(wParam) == hwnd && LOWORD(lParam) == HTCLIENT) {
                ::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(
                                                       owner.cursor_ == Cursor::Cross ? IDC_CROSS
                                                                                      : IDC_ARROW)));
                ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, TRUE);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

void Dialog::Impl::applyIcons() {
    if (!hwnd) return;
    if (bigIcon) ::SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon));
    if (smallIcon) ::SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
}

void Dialog::Impl::releaseOwner() {
    // The owner gets its input back before this window goes, so the
    // system activates it rather than some other program.
    if (ownerDisabled && ownerWindow) ::EnableWindow(ownerWindow, TRUE);
    ownerDisabled = false;
}

void Dialog::Impl::destroy() {
    releaseOwner();
    auto& open = openDialogs();
    for (auto it = open.begin(); it != open.end(); ++it)
        if (*it == &owner) {
            open.erase(it);
            break;
        }
    byId.clear();
    if (hwnd) {
        ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        for (auto& c : controls)
            if (c->hwnd && c->store) ::SetWindowLongPtrW(c->hwnd, GWLP_USERDATA, 0);
        ::DestroyWindow(hwnd);
        hwnd = nullptr;
    }
    for (auto& c : controls)
        if (c->image) ::DeleteObject(c->image);
    controls.clear();
    ownerWindow = nullptr;
}

void Dialog::Impl::paint() {
    if (!hwnd || painting) return;
    painting = true;
    for (auto& c : controls)
        if (c->store) c->store->fill(kAreaBackground);
    owner.dispatchPaint();
    painting = false;
    if (!hwnd) return;
    for (auto& c : controls)
        if (c->store && c->hwnd) ::InvalidateRect(c->hwnd, nullptr, FALSE);
}

// Brings every progress bar up to the position last set.
void Dialog::Impl::showProgress() {
    for (auto& c : controls) {
        if (c->progressShown) continue;
        c->progressShown = true;
        if (c->hwnd) ::SendMessageW(c->hwnd, PBM_SETPOS, static_cast<WPARAM>(c->progressPos), 0);
    }
}

// Paints the bars and drawing areas now, without taking any input.
void Dialog::Impl::repaintNow() {
    showProgress();
    for (auto& c : controls)
        if (c->hwnd && (c->store || c->tmpl.kind == ControlKind::ProgressBar)) {
            ::InvalidateRect(c->hwnd, nullptr, FALSE);
            ::UpdateWindow(c->hwnd);
        }
    lastImmediateRepaint = std::chrono::steady_clock::now();
}

// --- Dialog -------------------------------------------------------------------

Dialog::Dialog(DialogTemplate tmpl) : template_(std::move(tmpl)), impl_(std::make_unique<Impl>(*this)) {}

Dialog::~Dialog() {
    impl_->destroy();
    if (impl_->bigIcon) ::DestroyIcon(impl_->bigIcon);
    if (impl_->smallIcon) ::DestroyIcon(impl_->smallIcon);
}

void Dialog::Open() {
    impl_->destroy();
    result_ = 0;
    impl_->ended = false;
    cursor_ = Cursor::Arrow;
    impl_->build();  // OnInitDialog runs inside, once the controls exist
    if (impl_->hwnd && result_ == 0) {
        ::ShowWindow(impl_->hwnd, SW_SHOW);
        ::UpdateWindow(impl_->hwnd);
    }
}

int Dialog::DoModal() {
    Open();
    Impl& impl = *impl_;
    if (impl.hwnd && result_ == 0) {
        if (impl.ownerWindow && ::IsWindowEnabled(impl.ownerWindow)) {
            ::EnableWindow(impl.ownerWindow, FALSE);
            impl.ownerDisabled = true;
        }
        MSG msg;
        while (!impl.ended && impl.hwnd) {
            const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
            if (got == 0) {
                // Keep the quit for whoever runs the outer loop.
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            if (got == -1) break;
            if (!::IsDialogMessageW(impl.hwnd, &msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
    }
    impl.destroy();
    return result_;
}

void Dialog::Close() { impl_->destroy(); }

bool Dialog::isOpen() const { return impl_->hwnd && ::IsWindowVisible(impl_->hwnd); }

void Dialog::EndDialog(int result) {
    result_ = result;
    impl_->ended = true;
    if (impl_->hwnd) {
        impl_->releaseOwner();
        ::ShowWindow(impl_->hwnd, SW_HIDE);
    }
}

void Dialog::invalidate() { impl_->paint(); }

void Dialog::refreshAreas() {
    impl_->showProgress();
    for (auto& c : impl_->controls)
        if (c->store && c->hwnd) ::InvalidateRect(c->hwnd, nullptr, FALSE);
}

void Dialog::SetWindowText(const std::string& text) {
    if (impl_->hwnd) ::SetWindowTextW(impl_->hwnd, win32::widen(text).c_str());
}

namespace {
std::string windowText(HWND hwnd) {
    const int length = ::GetWindowTextLengthW(hwnd);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = ::GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return win32::narrow(text);
}
}  // namespace

std::string Dialog::GetWindowText() const {
    return impl_->hwnd ? windowText(impl_->hwnd) : template_.caption;
}

void Dialog::SetDlgItemText(int id, const std::string& text) {
    const Impl::Control* c = impl_->find(id);
    if (!c || !c->hwnd || c->store) return;
    // Writing fields back mostly finds them unchanged; leave those alone so
    // the caret and selection stay where the user put them.
    if (windowText(c->hwnd) == text) return;
    ::SetWindowTextW(c->hwnd, win32::widen(text).c_str());
}

std::string Dialog::GetDlgItemText(int id) const {
    const Impl::Control* c = impl_->find(id);
    if (!c || !c->hwnd || c->store) return {};
    return windowText(c->hwnd);
}

void Dialog::CheckDlgButton(int id, int checked) {
    if (const Impl::Control* c = impl_->find(id); c && c->hwnd && c->tmpl.kind == ControlKind::CheckBox)
        ::SendMessageW(c->hwnd, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

int Dialog::IsDlgButtonChecked(int id) const {
    if (const Impl::Control* c = impl_->find(id); c && c->hwnd && c->tmpl.kind == ControlKind::CheckBox)
        return ::SendMessageW(c->hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
    return 0;
}

namespace {
HWND trackbar(const Dialog::Impl::Control* c) {
    return c && c->tmpl.kind == ControlKind::Trackbar ? c->hwnd : nullptr;
}
}  // namespace

void Dialog::SetTrackRange(int id, int minimum, int maximum, bool redraw) {
    if (HWND t = trackbar(impl_->find(id))) {
        ::SendMessageW(t, TBM_SETRANGEMIN, FALSE, minimum);
        ::SendMessageW(t, TBM_SETRANGEMAX, redraw ? TRUE : FALSE, maximum);
    }
}

void Dialog::SetTrackPos(int id, int position) {
    if (HWND t = trackbar(impl_->find(id))) ::SendMessageW(t, TBM_SETPOS, TRUE, position);
}

int Dialog::GetTrackPos(int id) const {
    if (HWND t = trackbar(impl_->find(id))) return static_cast<int>(::SendMessageW(t, TBM_GETPOS, 0, 0));
    return 0;
}

void Dialog::SetProgressRange(int id, int low, int high) {
    if (const Impl::Control* c = impl_->find(id); c && c->progress && c->hwnd)
        ::SendMessageW(c->hwnd, PBM_SETRANGE32, static_cast<WPARAM>(low), static_cast<LPARAM>(high));
}

void Dialog::SetProgressPos(int id, int position) {
    Impl::Control* c = impl_->find(id);
    if (!c || !c->progress || c->progressPos == position) return;
    c->progressPos = position;
    c->progressShown = false;
    // Repaint at once, without taking input, but no faster than the screen
    // can show it: a draw may move the bar a hundred thousand times. In
    // between, the position is kept and shown with the next paced repaint
    // or when the handler returns. Drawing areas are repainted with it, so
    // a long draw shows its advance.
    const auto now = std::chrono::steady_clock::now();
    if (now - impl_->lastImmediateRepaint >= std::chrono::milliseconds(15)) impl_->repaintNow();
}

int Dialog::GetProgressPos(int id) const {
    const Impl::Control* c = impl_->find(id);
    return c && c->progress ? c->progressPos : 0;
}

Progress& Dialog::progressBar(int id) {
    static NoProgress none;
    Impl::Control* c = impl_->find(id);
    if (!c || !c->progress) return none;
    return *c->progress;
}

DC* Dialog::GetAreaDC(int id) {
    Impl::Control* c = impl_->find(id);
    return c ? c->dc.get() : nullptr;
}

void Dialog::SetCursor(Cursor cursor) {
    cursor_ = cursor;
    if (!impl_->hwnd) return;
    // Only while the pointer is over this window: the next WM_SETCURSOR
    // keeps it there.
    ::POINT p{};
    ::GetCursorPos(&p);
    HWND under = ::WindowFromPoint(p);
    if (under == impl_->hwnd)
        ::SetCursor(::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(
                                               cursor == Cursor::Cross ? IDC_CROSS : IDC_ARROW)));
}

void Dialog::SetIcon(std::shared_ptr<const Bitmap> icon) {
    if (!icon) return;
    HICON handle = toIcon(*icon);
    if (!handle) return;
    HICON& slot = icon->width() >= 32 ? impl_->bigIcon : impl_->smallIcon;
    if (slot) ::DestroyIcon(slot);
    slot = handle;
    impl_->applyIcons();
}

void Dialog::focusControl(int id) {
    if (const Impl::Control* c = impl_->find(id); c && c->hwnd) {
        ::SetFocus(c->hwnd);
        if (c->tmpl.kind == ControlKind::Edit && !c->store) ::SendMessageW(c->hwnd, EM_SETSEL, 0, -1);
    }
}

namespace win32 {

HWND activeDialogWindow() {
    const auto& open = openDialogs();
    return open.empty() ? nullptr : open.back()->impl()->hwnd;
}

HWND windowOf(const Dialog& dialog) { return dialog.impl()->hwnd; }

HWND controlOf(const Dialog& dialog, int id) {
    const auto* c = dialog.impl()->find(id);
    return c ? c->hwnd : nullptr;
}

}  // namespace win32

}  // namespace platform
