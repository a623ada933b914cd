// Test access to the real windows: geometry as the system reports it, and
// input through the system's own queues.
#include "platform/win32/Win32.h"

#include "platform/win32/Win32Access.h"

namespace platform::win32 {

namespace {

RECT InClient(HWND window, const ::RECT& screen) {
    ::POINT corners[2] = {{screen.left, screen.top}, {screen.right, screen.bottom}};
    ::MapWindowPoints(HWND_DESKTOP, window, corners, 2);
    return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

void SendMouse(DWORD flags, ::POINT screen) {
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    INPUT input{};
    input.type = INPUT_MOUSE;
    // Absolute coordinates run 0..65535 across the primary screen; aim at
    // the pixel's centre so rounding lands on it.
    input.mi.dx = static_cast<LONG>(((screen.x * 65536LL) + 32768) / width);
    input.mi.dy = static_cast<LONG>(((screen.y * 65536LL) + 32768) / height);
    input.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE;
    ::SendInput(1, &input, sizeof input);
}

}  // namespace

POINT ClientSize(const Dialog& dialog) {
    ::RECT r{};
    if (HWND w = WindowOf(dialog)) ::GetClientRect(w, &r);
    return {r.right, r.bottom};
}

RECT ControlRect(const Dialog& dialog, int id) {
    HWND w = WindowOf(dialog);
    HWND c = ControlOf(dialog, id);
    if (!w || !c) return {};
    ::RECT screen{};
    ::GetWindowRect(c, &screen);
    return InClient(w, screen);
}

RECT ControlClientRect(const Dialog& dialog, int id) {
    HWND w = WindowOf(dialog);
    HWND c = ControlOf(dialog, id);
    if (!w || !c) return {};
    ::RECT client{};
    ::GetClientRect(c, &client);
    ::POINT corners[2] = {{0, 0}, {client.right, client.bottom}};
    ::MapWindowPoints(c, w, corners, 2);
    return {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

bool ControlEnabled(const Dialog& dialog, int id) {
    HWND c = ControlOf(dialog, id);
    return c && ::IsWindowEnabled(c);
}

void ProcessPending() {
    MSG msg;
    for (int round = 0; round < 2; ++round) {
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            HWND top = msg.hwnd ? ::GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
            if (!top || !::IsDialogMessageW(top, &msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
        // Input may still be on its way through the server.
        ::Sleep(0);
    }
}

void ClickButton(const Dialog& dialog, int id) {
    if (HWND c = ControlOf(dialog, id)) ::SendMessageW(c, BM_CLICK, 0, 0);
    ProcessPending();
}

void PressKey(const Dialog& dialog, int focusId, unsigned virtualKey) {
    HWND w = WindowOf(dialog);
    if (!w) return;
    HWND target = focusId ? ControlOf(dialog, focusId) : w;
    if (!target) return;
    ::SetForegroundWindow(w);
    ::SetFocus(target);
    // Posted like the keyboard's own messages, so the loop's dialog manager
    // turns them into commands exactly as it does real keys.
    const LPARAM down = 1;
    const LPARAM up = static_cast<LPARAM>(1u | (1u << 30) | (1u << 31));
    ::PostMessageW(::GetFocus() ? ::GetFocus() : target, WM_KEYDOWN, virtualKey, down);
    ::PostMessageW(::GetFocus() ? ::GetFocus() : target, WM_KEYUP, virtualKey, up);
    ProcessPending();
}

void TypeText(const Dialog& dialog, int id, const std::string& text) {
    HWND c = ControlOf(dialog, id);
    if (!c) return;
    ::SendMessageW(c, EM_SETSEL, 0, -1);
    ::SendMessageW(c, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(Widen(text).c_str()));
    ProcessPending();
}

void MouseAt(const Dialog& dialog, Mouse what, POINT client) {
    HWND w = WindowOf(dialog);
    if (!w) return;
    ::POINT screen{client.x, client.y};
    ::ClientToScreen(w, &screen);
    DWORD flags = MOUSEEVENTF_MOVE;
    if (what == Mouse::LeftDown) flags |= MOUSEEVENTF_LEFTDOWN;
    if (what == Mouse::LeftUp) flags |= MOUSEEVENTF_LEFTUP;
    SendMouse(flags, screen);
    ProcessPending();
}

COLORREF ScreenPixel(const Dialog& dialog, POINT client) {
    HWND w = WindowOf(dialog);
    if (!w) return CLR_INVALID;
    ::UpdateWindow(w);
    ProcessPending();
    HDC dc = ::GetDC(w);
    const COLORREF c = ::GetPixel(dc, client.x, client.y);
    ::ReleaseDC(w, dc);
    return c;
}

bool WindowEnabled(const Dialog& dialog) {
    HWND w = WindowOf(dialog);
    return w && ::IsWindowEnabled(w);
}

void RepaintBySystem(const Dialog& dialog) {
    if (HWND w = WindowOf(dialog))
        ::RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    ProcessPending();
}

void PostCommand(const Dialog& dialog, int id) {
    if (HWND w = WindowOf(dialog))
        ::PostMessageW(w, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

void PostCloseBox(const Dialog& dialog) {
    if (HWND w = WindowOf(dialog)) ::PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void CloseBox(const Dialog& dialog) {
    PostCloseBox(dialog);
    ProcessPending();
}

void PostKey(const Dialog& dialog, unsigned virtualKey) {
    HWND w = WindowOf(dialog);
    if (!w) return;
    HWND target = ::GetFocus() ? ::GetFocus() : w;
    ::PostMessageW(target, WM_KEYDOWN, virtualKey, 1);
    ::PostMessageW(target, WM_KEYUP, virtualKey, static_cast<LPARAM>(1u | (1u << 30) | (1u << 31)));
}

}  // namespace platform::win32
