// The native Windows backend of the dialog layer: a real dialog window
// whose controls sit at the pixel rectangles of our own dialog-unit
// conversion (the system's conversion depends on the font it finds), the
// standard and common controls, and drawing areas that show their screen
// stores. Modality, Enter, Escape, Tab, focus and repaint come from the
// system; what a window does is the core's (dialog_core.cpp).
#include "platform/win32/Win32.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>


namespace platform {


namespace {

constexpr wchar_t kAreaClass[] = L"QuorbinDrawingArea";

HINSTANCE Instance() { return ::GetModuleHandleW(nullptr); }

// Any sans font at a pixel size that fits the 8-point template boxes (11
// pixels at 96 dpi, as many more as the screen's scale); the geometry does
// not depend on it. Made once per size, for the program's life.
HFONT TemplateFont(double scale) {
    static std::map<int, HFONT> fonts;
    const int height = static_cast<int>(std::lround(11 * scale));
    HFONT& font = fonts[height];
    if (!font)
        font = ::CreateFontW(-height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Shell Dlg");
    return font;
}

// The screen's pixels per window pixel where the window shows: the window's
// dpi over 96 (the program declares itself aware of the dpi of each screen).
double ScaleOf(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto kGetDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    UINT dpi = kGetDpiForWindow && hwnd ? kGetDpiForWindow(hwnd) : 0;
    if (dpi == 0) {
        HDC screen = ::GetDC(nullptr);
        dpi = screen ? static_cast<UINT>(::GetDeviceCaps(screen, LOGPIXELSX)) : 96;
        if (screen) ::ReleaseDC(nullptr, screen);
    }
    return dpi >= 96 ? dpi / 96.0 : 1.0;
}

// A top-down 32-bit DIB header for a BGRX store: exactly the store's layout.
BITMAPINFO StoreInfo(const Bitmap& store) {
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
HBITMAP ToSystemBitmap(const Bitmap& bitmap, bool withTransparency) {
    BITMAPINFO info = StoreInfo(bitmap);
    void* bits = nullptr;
    HBITMAP handle = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!handle || !bits) return handle;
    auto* out = static_cast<std::uint32_t*>(bits);
    const std::size_t count = static_cast<std::size_t>(bitmap.width()) * bitmap.height();
    const std::uint32_t background = count ? bitmap.data()[0] : 0;
    const std::uint32_t face = Bitmap::ToPixel(static_cast<COLORREF>(::GetSysColor(COLOR_BTNFACE)));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = bitmap.data()[i];
        out[i] = (withTransparency && p == background) ? face : p;
    }
    return handle;
}

HICON ToIcon(const Bitmap& bitmap) {
    HBITMAP color = ToSystemBitmap(bitmap, false);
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

}  // namespace


// One open window of a Dialog, on the system's own dialog manager.
class Win32Window final : public WindowBackend {
public:
    using WindowBackend::WindowBackend;
    ~Win32Window() override;

    bool Create(const DialogTemplate& tmpl, const std::vector<ControlSlot>& controls,
                WindowBackend* owner) override;
    void Show() override;
    bool IsVisible() const override { return hwnd_ && ::IsWindowVisible(hwnd_); }
    void RunModal() override;
    void End(int result) override;
    // The owner gets its input back before this window hides (End), so the
    // system activates it by itself.
    void Activate() override {}
    void SetTitle(const std::string& text) override { ::SetWindowTextW(hwnd_, win32::Widen(text).c_str()); }
    std::string Title() const override { return WindowText(hwnd_); }
    void SetText(int index, const std::string& text) override;
    std::string Text(int index) const override { return WindowText(Child(index)); }
    void SetChecked(int index, bool checked) override;
    bool Checked(int index) const override;
    void SetRange(int index, int low, int high, bool redraw) override;
    void SetValue(int index, int value) override;
    int Value(int index) const override;
    void Update(int index) override;
    void RepaintNow(int index) override;
    void SetCursor(Cursor cursor) override;
    void SetBusy(bool busy) override;
    void SetIcons(const std::vector<std::shared_ptr<const Bitmap>>& icons) override;
    void Focus(int index) override;
    void PumpWhileBusy(int liveIndex) override;
    int ShowMenu(const std::vector<MenuItem>& items, POINT at) override;
    void SetShortcuts(const std::vector<MenuItem>& items) override;

    void* NativeWindow() const override { return hwnd_; }
    void* NativeControl(int index) const override { return Child(index); }
    HWND Child(int index) const {
        return index >= 0 && index < static_cast<int>(children_.size()) ? children_[static_cast<std::size_t>(index)]
                                                                        : nullptr;
    }

    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK AreaProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    double DevicePixelRatio() const override { return scale_; }
    void SetDetail(int index, std::shared_ptr<const Bitmap> detail, const Bitmap* base) override;

    // What a drawing area shows: its store at the window's scale, or the
    // sharper detail where the store holds base's pixels.
    struct Area {
        const Bitmap* store = nullptr;
        std::shared_ptr<const Bitmap> detail;
        const Bitmap* base = nullptr;
        double scale = 1.0;
    };

private:
    // Window pixels to the screen's, and back.
    int Px(int v) const { return static_cast<int>(std::lround(v * scale_)); }
    RECT Scaled(const RECT& r) const { return {Px(r.left), Px(r.top), Px(r.right), Px(r.bottom)}; }
    POINT Logical(int x, int y) const {
        return {static_cast<int>(std::floor(x / scale_)), static_cast<int>(std::floor(y / scale_))};
    }
    void LayOut();
    static void PaintArea(HDC hdc, const Area& area, int width, int height);
    static std::string WindowText(HWND hwnd);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    void PlaceWindow();
    void ApplyIcons();
    void ReleaseOwner();
    void ShowCursor() const;
    bool TranslateShortcut(MSG& msg);

    const DialogTemplate* template_ = nullptr;
    std::vector<ControlSlot> slots_;
    HWND hwnd_ = nullptr;
    HWND ownerWindow_ = nullptr;  // the window this one is owned by
    bool ownerDisabled_ = false;  // disabled by this window's modal run
    bool ended_ = false;
    bool busy_ = false;
    std::vector<HWND> children_;    // in template order
    std::vector<std::unique_ptr<Area>> areas_;  // per child; null but for drawing areas
    double scale_ = 1.0;
    std::vector<HBITMAP> images_;   // picture controls' bitmaps
    HACCEL shortcuts_ = nullptr;    // the window's commands' keys
    HICON bigIcon_ = nullptr;       // the program's, shared by every window
    HICON smallIcon_ = nullptr;
};

namespace {

void RegisterClasses() {
    static bool registered = false;
    if (registered) return;
    // Trackbars and progress bars live in the common controls.
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
    ::InitCommonControlsEx(&controls);
    WNDCLASSW wc{};
    wc.lpfnWndProc = Win32Window::AreaProc;
    wc.hInstance = Instance();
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

HCURSOR SystemCursor(LPCWSTR which) { return ::LoadCursorW(nullptr, which); }

// WM_DPICHANGED, which older headers lack.
constexpr UINT kDpiChanged = 0x02E0;

}  // namespace

void Win32Window::PaintArea(HDC hdc, const Area& area, int width, int height) {
    const Bitmap& store = *area.store;
    if (area.scale == 1.0) {
        BITMAPINFO info = StoreInfo(store);
        ::SetDIBitsToDevice(hdc, 0, 0, store.width(), store.height(), 0, 0, 0, store.height(), store.data(), &info,
                            DIB_RGB_COLORS);
        return;
    }
    // The store's pixels as blocks of the screen's, then the detail where
    // the store shows the picture.
    Bitmap shown(width, height);
    for (int y = 0; y < height; ++y) {
        const int sy = std::min(store.height() - 1, static_cast<int>(y / area.scale));
        const std::uint32_t* from = store.Row(sy);
        std::uint32_t* to = shown.Row(y);
        for (int x = 0; x < width; ++x) to[x] = from[std::min(store.width() - 1, static_cast<int>(x / area.scale))];
    }
    if (area.detail && area.base) {
        const Bitmap& detail = *area.detail;
        const int w = std::min(detail.width(), width), h = std::min(detail.height(), height);
        for (int y = 0; y < h; ++y) {
            const int sy = static_cast<int>(y / area.scale);
            if (sy >= store.height() || sy >= area.base->height()) break;
            const std::uint32_t* now = store.Row(sy);
            const std::uint32_t* picture = area.base->Row(sy);
            for (int x = 0; x < w; ++x) {
                const int sx = static_cast<int>(x / area.scale);
                if (sx < store.width() && sx < area.base->width() && ((now[sx] ^ picture[sx]) & 0xFFFFFF) == 0)
                    shown.Row(y)[x] = detail.Row(y)[x];
            }
        }
    }
    BITMAPINFO info = StoreInfo(shown);
    ::SetDIBitsToDevice(hdc, 0, 0, width, height, 0, 0, 0, height, shown.data(), &info, DIB_RGB_COLORS);
}

LRESULT CALLBACK Win32Window::AreaProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* area = reinterpret_cast<const Area*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_ERASEBKGND:
            return 1;  // the store covers the whole client area
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC hdc = ::BeginPaint(hwnd, &ps);
            if (area && area->store) {
                ::RECT client{};
                ::GetClientRect(hwnd, &client);
                PaintArea(hdc, *area, client.right, client.bottom);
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

bool Win32Window::Create(const DialogTemplate& tmpl, const std::vector<ControlSlot>& controls,
                         WindowBackend* owner) {
    template_ = &tmpl;
    slots_ = controls;
    RegisterClasses();
    ownerWindow_ = owner ? static_cast<Win32Window*>(owner)->hwnd_ : nullptr;

    EmptyDialogTemplate frame{};
    frame.header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    frame.header.dwExtendedStyle = tmpl.appWindow ? WS_EX_APPWINDOW : 0;
    frame.header.cdit = 0;
    // The controls and the window's opening handler come with WM_INITDIALOG.
    hwnd_ = ::CreateDialogIndirectParamW(Instance(), &frame.header, ownerWindow_, DialogProc,
                                         reinterpret_cast<LPARAM>(this));
    return hwnd_ != nullptr;
}

Win32Window::~Win32Window() {
    ReleaseOwner();
    if (hwnd_) {
        ::SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
        for (std::size_t i = 0; i < children_.size(); ++i)
            if (children_[i] && slots_[i].store) ::SetWindowLongPtrW(children_[i], GWLP_USERDATA, 0);
        ::DestroyWindow(hwnd_);
    }
    for (HBITMAP image : images_) ::DeleteObject(image);
    if (shortcuts_) ::DestroyAcceleratorTable(shortcuts_);
}

void Win32Window::PlaceWindow() {
    const POINT logicalSize = DialogClientSizePx(*template_);
    const POINT client{Px(logicalSize.x), Px(logicalSize.y)};
    ::RECT frame{0, 0, client.x, client.y};
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
    ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    ::RECT work{0, 0, 1024, 768};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int x = work.left + std::max(0L, ((work.right - work.left) - width) / 2);
    const int y = work.top + std::max(0L, ((work.bottom - work.top) - height) / 2);
    ::SetWindowPos(hwnd_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    // A frame the system draws differently (another theme) still gets the
    // client size in pixels.
    ::RECT got{};
    ::GetClientRect(hwnd_, &got);
    if (got.right != client.x || got.bottom != client.y)
        ::SetWindowPos(hwnd_, nullptr, 0, 0, width + (client.x - got.right), height + (client.y - got.bottom),
                       SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

void Win32Window::LayOut() {
    HFONT font = TemplateFont(scale_);
    ::SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    for (std::size_t i = 0; i < children_.size(); ++i) {
        if (!children_[i]) continue;
        const RECT r = Scaled(ControlRectPx(*slots_[i].tmpl));
        ::SetWindowPos(children_[i], nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        ::SendMessageW(children_[i], WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        if (areas_[i]) areas_[i]->scale = scale_;
    }
    ::InvalidateRect(hwnd_, nullptr, TRUE);
}

void Win32Window::SetDetail(int index, std::shared_ptr<const Bitmap> detail, const Bitmap* base) {
    if (index < 0 || index >= static_cast<int>(areas_.size()) || !areas_[static_cast<std::size_t>(index)]) return;
    Area& area = *areas_[static_cast<std::size_t>(index)];
    area.detail = std::move(detail);
    area.base = base;
}

void Win32Window::CreateControls() {
    scale_ = ScaleOf(hwnd_);
    HFONT font = TemplateFont(scale_);
    ::SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    ::SetWindowTextW(hwnd_, win32::Widen(template_->caption).c_str());

    for (const ControlSlot& slot : slots_) {
        const ControlTemplate& ct = *slot.tmpl;
        const RECT r = Scaled(ControlRectPx(ct));
        DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
        DWORD exStyle = 0;
        const wchar_t* cls = L"STATIC";
        std::wstring text = win32::Widen(ct.text);
        if (ct.styles & style::kDisabled) style |= WS_DISABLED;
        const bool bordered = (ct.styles & style::kBorder) != 0;

        switch (ct.kind) {
            case ControlKind::PushButton:
                cls = L"BUTTON";
                style |= WS_TABSTOP | ((ct.styles & style::kDefaultButton) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
                if (ct.styles & style::kFlat) style |= BS_FLAT;
                break;
            case ControlKind::Edit:
                if (slot.store) {
                    cls = kAreaClass;
                    // The system's 1-pixel border is outside the client
                    // area, which is then exactly the control's client rect.
                    if (bordered) style |= WS_BORDER;
                } else {
                    cls = L"EDIT";
                    style |= ES_LEFT;
                    if (bordered) style |= WS_BORDER;
                    if (ct.styles & style::kAutoHScroll) style |= ES_AUTOHSCROLL;
                    if (ct.styles & style::kReadOnly) style |= ES_READONLY;
                    if (!(ct.styles & (style::kDisabled | style::kReadOnly))) style |= WS_TABSTOP;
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
                style |= (ct.styles & style::kCentered) ? SS_CENTER : SS_LEFT;
                break;
            case ControlKind::Picture:
                style |= SS_BITMAP | SS_REALSIZECONTROL;
                if (ct.styles & style::kCentered) style = (style & ~SS_REALSIZECONTROL) | SS_CENTERIMAGE;
                text.clear();
                break;
            case ControlKind::Trackbar:
                cls = TRACKBAR_CLASSW;
                style |= WS_TABSTOP | TBS_HORZ | ((ct.styles & style::kNoTicks) ? TBS_NOTICKS : 0);
                text.clear();
                break;
            case ControlKind::ProgressBar:
                cls = PROGRESS_CLASSW;
                if (bordered) style |= WS_BORDER;
                text.clear();
                break;
        }

        const auto id = static_cast<INT_PTR>(ct.id == IDC_STATIC ? 0xFFFF : ct.id);
        HWND child = ::CreateWindowExW(exStyle, cls, text.c_str(), style, r.left, r.top, r.right - r.left,
                                       r.bottom - r.top, hwnd_, reinterpret_cast<HMENU>(id), Instance(), nullptr);
        children_.push_back(child);
        if (!child) continue;
        ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        areas_.resize(children_.size());
        if (slot.store) {
            areas_.back() = std::make_unique<Area>();
            areas_.back()->store = slot.store;
            areas_.back()->scale = scale_;
            ::SetWindowLongPtrW(child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(areas_.back().get()));
        }
        if (ct.kind == ControlKind::Picture && ct.image) {
            HBITMAP image = ToSystemBitmap(*ct.image, (ct.styles & style::kTransparent) != 0);
            if (image) images_.push_back(image);
            ::SendMessageW(child, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(image));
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
    // Group boxes go to the back so the controls inside them paint over
    // them and stay reachable.
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].tmpl->kind == ControlKind::GroupBox && children_[i])
            ::SetWindowPos(children_[i], HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Enter is command 1 unless a push button has the focus, as the
    // dialog manager decides.
    ::SendMessageW(hwnd_, DM_SETDEFID, IDOK, 0);
}

INT_PTR CALLBACK Win32Window::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Win32Window* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<Win32Window*>(lParam);
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        self->hwnd_ = hwnd;
    } else {
        self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    if (!self) return FALSE;
    return self->Handle(message, wParam, lParam);
}

INT_PTR Win32Window::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            CreateControls();
            PlaceWindow();
            ApplyIcons();
            // TRUE lets the system give the focus to the first control.
            return RunInit() ? TRUE : FALSE;
        case kDpiChanged: {
            // Moved to a screen of another density: the same layout at the
            // new scale, where the system suggests.
            scale_ = std::max(1.0, LOWORD(wParam) / 96.0);
            LayOut();
            const auto* suggested = reinterpret_cast<const ::RECT*>(lParam);
            ::SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return TRUE;
        }
        case WM_COMMAND:
            // Clicks, and the commands the dialog manager makes of Enter,
            // Escape and the close box; edit notifications are not commands.
            // Accelerators come with 1 in the high word.
            if (HIWORD(wParam) == BN_CLICKED || (HIWORD(wParam) == 1 && lParam == 0)) {
                SendCommand(LOWORD(wParam));
                return TRUE;
            }
            return FALSE;
        case WM_CONTEXTMENU: {
            // A right click (the screen point) or the keyboard (-1, -1).
            const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
            if (x == -1 && y == -1) {
                SendMenu(nullptr);
            } else {
                ::POINT p{x, y};
                ::ScreenToClient(hwnd_, &p);
                const POINT client = Logical(p.x, p.y);
                SendMenu(&client);
            }
            return TRUE;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            ::BeginPaint(hwnd_, &ps);
            ::EndPaint(hwnd_, &ps);
            SendPaint();
            return TRUE;
        }
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP: {
            const auto kind = message == WM_MOUSEMOVE     ? Dialog::MouseEvent::Move
                              : message == WM_LBUTTONDOWN ? Dialog::MouseEvent::LButtonDown
                                                          : Dialog::MouseEvent::LButtonUp;
            // The system's button flag has our value.
            const unsigned flags = (wParam & MK_LBUTTON) ? static_cast<unsigned>(MK_LBUTTON) : 0u;
            SendMouse(kind, flags, Logical(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
            return TRUE;
        }
        case WM_SETCURSOR:
            // While a handler draws, the busy cursor over the whole window;
            // otherwise, over the window itself (and the disabled controls
            // it stands for) the cursor is the one the program chose.
            if (LOWORD(lParam) == HTCLIENT && (busy_ || reinterpret_cast<HWND>(wParam) == hwnd_)) {
                ShowCursor();
                ::SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, TRUE);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

void Win32Window::ShowCursor() const {
    if (busy_) {
        ::SetCursor(SystemCursor(reinterpret_cast<LPCWSTR>(IDC_WAIT)));
        return;
    }
    ::SetCursor(SystemCursor(
        reinterpret_cast<LPCWSTR>(dialog.cursor() == Cursor::Cross ? IDC_CROSS : IDC_ARROW)));
}

void Win32Window::Show() {
    ::ShowWindow(hwnd_, SW_SHOW);
    ::UpdateWindow(hwnd_);
}

void Win32Window::RunModal() {
    Show();
    if (dialog.result() != 0) return;
    if (ownerWindow_ && ::IsWindowEnabled(ownerWindow_)) {
        ::EnableWindow(ownerWindow_, FALSE);
        ownerDisabled_ = true;
    }
    MSG msg;
    while (!ended_ && hwnd_) {
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // Keep the quit for whoever runs the outer loop.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got == -1) break;
        if (TranslateShortcut(msg)) continue;
        if (!::IsDialogMessageW(hwnd_, &msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}

void Win32Window::End(int /*result*/) {
    ended_ = true;
    ReleaseOwner();
    ::ShowWindow(hwnd_, SW_HIDE);
}

void Win32Window::ReleaseOwner() {
    // The owner gets its input back before this window goes, so the
    // system activates it rather than some other program.
    if (ownerDisabled_ && ownerWindow_) ::EnableWindow(ownerWindow_, TRUE);
    ownerDisabled_ = false;
}

std::string Win32Window::WindowText(HWND hwnd) {
    if (!hwnd) return {};
    const int length = ::GetWindowTextLengthW(hwnd);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = ::GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return win32::Narrow(text);
}

void Win32Window::SetText(int index, const std::string& text) {
    if (HWND c = Child(index)) ::SetWindowTextW(c, win32::Widen(text).c_str());
}

void Win32Window::SetChecked(int index, bool checked) {
    if (HWND c = Child(index)) ::SendMessageW(c, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool Win32Window::Checked(int index) const {
    HWND c = Child(index);
    return c && ::SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32Window::SetRange(int index, int low, int high, bool redraw) {
    HWND c = Child(index);
    if (!c) return;
    if (slots_[static_cast<std::size_t>(index)].tmpl->kind == ControlKind::Trackbar) {
        ::SendMessageW(c, TBM_SETRANGEMIN, FALSE, low);
        ::SendMessageW(c, TBM_SETRANGEMAX, redraw ? TRUE : FALSE, high);
    } else {
        ::SendMessageW(c, PBM_SETRANGE32, static_cast<WPARAM>(low), static_cast<LPARAM>(high));
    }
}

void Win32Window::SetValue(int index, int value) {
    HWND c = Child(index);
    if (!c) return;
    if (slots_[static_cast<std::size_t>(index)].tmpl->kind == ControlKind::Trackbar) {
        ::SendMessageW(c, TBM_SETPOS, TRUE, value);
    } else {
        ::SendMessageW(c, PBM_SETPOS, static_cast<WPARAM>(value), 0);
    }
}

int Win32Window::Value(int index) const {
    HWND c = Child(index);
    if (!c) return 0;
    const bool trackbar = slots_[static_cast<std::size_t>(index)].tmpl->kind == ControlKind::Trackbar;
    return static_cast<int>(::SendMessageW(c, trackbar ? TBM_GETPOS : PBM_GETPOS, 0, 0));
}

void Win32Window::Update(int index) {
    if (HWND c = Child(index)) ::InvalidateRect(c, nullptr, FALSE);
}

void Win32Window::RepaintNow(int index) {
    if (HWND c = Child(index)) {
        ::InvalidateRect(c, nullptr, FALSE);
        ::UpdateWindow(c);
    }
}

void Win32Window::SetCursor(Cursor /*cursor*/) {
    // Only while the pointer is over this window: the next WM_SETCURSOR
    // keeps it there.
    ::POINT p{};
    ::GetCursorPos(&p);
    if (::WindowFromPoint(p) == hwnd_) ShowCursor();
}

void Win32Window::SetBusy(bool busy) {
    busy_ = busy;
    // Nothing takes messages while a handler draws, so the cursor set now
    // is the one the pointer shows over the window until it returns.
    ::POINT p{};
    ::GetCursorPos(&p);
    HWND under = ::WindowFromPoint(p);
    if (under && (under == hwnd_ || ::IsChild(hwnd_, under))) {
        if (busy) {
            ShowCursor();
        } else {
            ::SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        }
    }
}

// The program's icons, one system icon per picture, made once: every
// window of the program shows them.
void Win32Window::SetIcons(const std::vector<std::shared_ptr<const Bitmap>>& icons) {
    static std::vector<std::pair<const Bitmap*, HICON>> made;
    for (const auto& icon : icons) {
        const auto it = std::find_if(made.begin(), made.end(), [&](const auto& m) { return m.first == icon.get(); });
        HICON handle = it != made.end() ? it->second : nullptr;
        if (it == made.end()) {
            handle = ToIcon(*icon);
            made.emplace_back(icon.get(), handle);
        }
        if (!handle) continue;
        (icon->width() >= 32 ? bigIcon_ : smallIcon_) = handle;
    }
    ApplyIcons();
}

void Win32Window::ApplyIcons() {
    if (!hwnd_) return;
    if (bigIcon_) ::SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
    if (smallIcon_) ::SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
}

void Win32Window::Focus(int index) {
    HWND c = Child(index);
    if (!c) return;
    ::SetFocus(c);
    const ControlSlot& slot = slots_[static_cast<std::size_t>(index)];
    if (slot.tmpl->kind == ControlKind::Edit && !slot.store) ::SendMessageW(c, EM_SETSEL, 0, -1);
}

int Win32Window::ShowMenu(const std::vector<MenuItem>& items, POINT at) {
    HMENU menu = ::CreatePopupMenu();
    if (!menu) return 0;
    for (const MenuItem& item : items) {
        if (item.id == 0) {
            ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        // The text after a tab is the menu's column of shortcuts.
        std::string text = item.text;
        if (item.shortcut.key != KeyChord::NoKey) text.append(1, '\t').append(item.shortcut.Text());
        ::AppendMenuW(menu, MF_STRING | (item.enabled ? 0u : MF_GRAYED), static_cast<UINT_PTR>(item.id),
                      win32::Widen(text).c_str());
    }
    ::POINT screen{Px(at.x), Px(at.y)};
    ::ClientToScreen(hwnd_, &screen);
    const int chosen = static_cast<int>(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                                         screen.x, screen.y, 0, hwnd_, nullptr));
    ::DestroyMenu(menu);
    return chosen;
}

void Win32Window::SetShortcuts(const std::vector<MenuItem>& items) {
    std::vector<ACCEL> table;
    for (const MenuItem& item : items) {
        const KeyChord& k = item.shortcut;
        if (item.id == 0 || k.key == KeyChord::NoKey) continue;
        ACCEL a{};
        a.fVirt = FVIRTKEY | (k.ctrl ? FCONTROL : 0) | (k.shift ? FSHIFT : 0) | (k.alt ? FALT : 0);
        a.key = static_cast<WORD>(k.key == KeyChord::Left    ? VK_LEFT
                                  : k.key == KeyChord::Right ? VK_RIGHT
                                  : k.key == KeyChord::F10   ? VK_F10
                                                              : k.key);
        a.cmd = static_cast<WORD>(item.id);
        table.push_back(a);
    }
    if (shortcuts_) ::DestroyAcceleratorTable(shortcuts_);
    shortcuts_ = table.empty() ? nullptr : ::CreateAcceleratorTableW(table.data(), static_cast<int>(table.size()));
}

// The window's shortcuts, except where an edit has the focus: there the
// keys edit the text (Ctrl+C copies it), as in every program.
bool Win32Window::TranslateShortcut(MSG& msg) {
    if (!shortcuts_ || (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN)) return false;
    wchar_t cls[16] = {};
    if (HWND focus = ::GetFocus(); focus && ::GetClassNameW(focus, cls, 16) && ::lstrcmpiW(cls, L"Edit") == 0)
        return false;
    return ::TranslateAcceleratorW(hwnd_, shortcuts_, &msg) != 0;
}

// While long work runs: paints, timers and the frame's own messages go on
// (the window moves, the close box works); keys and the mouse over any
// window of the program are dropped, but Escape, which asks the working
// window to stop, as the close box does through the dialog manager.
void Win32Window::PumpWhileBusy(int liveIndex) {
    HWND live = Child(liveIndex);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));  // for the outer loop
            return;
        }
        const bool key = msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST;
        const bool mouse = msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST;
        if ((key || mouse) && !(mouse && live && msg.hwnd == live)) {
            if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) SendCommand(IDCANCEL);
            continue;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

std::unique_ptr<WindowBackend> CreateWindowBackend(Dialog& dialog) { return std::make_unique<Win32Window>(dialog); }

namespace win32 {

HWND WindowOf(const Dialog& dialog) { return static_cast<HWND>(dialog.NativeWindow()); }
HWND ControlOf(const Dialog& dialog, int id) { return static_cast<HWND>(dialog.NativeControl(id)); }

HWND ActiveDialogWindow() { return static_cast<HWND>(Dialog::PromptOwnerWindow()); }

}  // namespace win32

}  // namespace platform
