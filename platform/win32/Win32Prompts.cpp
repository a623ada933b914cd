// Message boxes and the save-as dialog of the system itself.
#include "platform/win32/Win32.h"

#include "platform/win32/Win32Prompts.h"

#include <cderr.h>  // after the backend's header, which takes <windows.h> in first

#include <cwchar>
#include <vector>

namespace platform::win32 {

namespace {

// No owner window, as the program asks; task-modal, so no window of the
// program takes a click while the box waits and no handler runs twice.
constexpr UINT kBoxModality = MB_TASKMODAL | MB_SETFOREGROUND;

// Room for the longest path the wide API takes.
constexpr DWORD kPathCapacity = 32768;

// The dialog keeps the full path it builds in a buffer of MAX_PATH units on
// its own stack (Wine's does, and overruns it with a longer name): a
// path this long is taken by the program before the dialog sees it.
constexpr std::size_t kLongestForTheDialog = MAX_PATH - 5;

// --- The program's icon on the system's windows --------------------------------

// The icons of the window the prompt is for (the program's icon, set on
// every window of ours).
struct Icons {
    HICON big = nullptr;
    HICON small = nullptr;
};

Icons IconsOf(HWND window) {
    Icons icons;
    if (!window) return icons;
    icons.big = reinterpret_cast<HICON>(::SendMessageW(window, WM_GETICON, ICON_BIG, 0));
    icons.small = reinterpret_cast<HICON>(::SendMessageW(window, WM_GETICON, ICON_SMALL, 0));
    if (!icons.small) icons.small = icons.big;
    return icons;
}

void Apply(HWND window, const Icons& icons) {
    if (icons.big)
        ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons.big));
    if (icons.small)
        ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icons.small));
}

// A message box takes no icon of the caller's: the icon is given to the
// box's window as the system makes it, through a hook on this thread for
// the time of the one box.
thread_local Icons boxIcons;
thread_local HHOOK boxHook = nullptr;

LRESULT CALLBACK GiveBoxTheIcon(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        Apply(reinterpret_cast<HWND>(wParam), boxIcons);
        ::UnhookWindowsHookEx(boxHook);
        boxHook = nullptr;
        return 0;
    }
    return ::CallNextHookEx(boxHook, code, wParam, lParam);
}

int Box(const std::wstring& text, const wchar_t* caption, UINT type) {
    boxIcons = IconsOf(ActiveDialogWindow());
    if (boxIcons.big || boxIcons.small)
        boxHook = ::SetWindowsHookExW(WH_CBT, GiveBoxTheIcon, nullptr, ::GetCurrentThreadId());
    const int answer = ::MessageBoxW(nullptr, text.c_str(), caption, type | kBoxModality);
    if (boxHook) {
        ::UnhookWindowsHookEx(boxHook);
        boxHook = nullptr;
    }
    return answer;
}

// --- The save-as dialog ----------------------------------------------------------

std::wstring FolderOf(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool IsFolder(const std::wstring& path) {
    const std::wstring full = path.size() >= MAX_PATH - 12 ? L"\\\\?\\" + path : path;
    const DWORD attributes = ::GetFileAttributesW(full.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Exists(const std::wstring& path) {
    const std::wstring full = path.size() >= MAX_PATH - 12 ? L"\\\\?\\" + path : path;
    return ::GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A full path: a drive and a folder ("C:\..."), or a share ("\\server\...").
bool IsFullPath(const std::wstring& path) {
    const bool drive = path.size() >= 3 && std::iswalpha(path[0]) && path[1] == L':' &&
                       (path[2] == L'\\' || path[2] == L'/');
    const bool share = path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\';
    return drive || share;
}

// A name the file system takes: no character it reserves, no control
// character, not empty.
bool IsValidName(const std::wstring& name) {
    if (name.empty()) return false;
    for (wchar_t c : name)
        if (c < 32 || std::wcschr(L"<>:\"/\\|?*", c)) return false;
    return true;
}

struct DialogState {
    std::wstring chosen;  // the path taken, when one is
    bool taken = false;
    bool confirmOverwrite = false;
    Icons icons;
    WNDPROC dialogProcedure = nullptr;
};

constexpr wchar_t kStateProperty[] = L"QuorbinSaveState";

// Says why a name cannot be taken, over the dialog, as the dialog would.
void Refuse(HWND dialog, const wchar_t* text) {
    wchar_t title[256] = L"";
    ::GetWindowTextW(dialog, title, 256);
    ::MessageBoxW(dialog, text, title, MB_OK | MB_ICONWARNING);
}

// Ends the dialog with path taken. The dialog itself would then record the
// name in the user's registry (its "recent" list, which keeps the folder
// across runs) and, under Wine, can crash doing so: it is closed as
// cancelled instead, with the path kept here.
void Take(HWND dialog, DialogState& state, const std::wstring& path) {
    state.chosen = path;
    state.taken = true;
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

// Checks a path the dialog chose, as the dialog was asked to: a full path
// to a name in a folder that exists.
bool Acceptable(HWND dialog, const std::wstring& path) {
    const std::wstring folder = FolderOf(path);
    const std::wstring name = path.substr(folder.size() + (folder.size() < path.size()));
    if (!IsFullPath(path) || !IsValidName(name)) {
        Refuse(dialog, L"This file name is not valid.");
        return false;
    }
    if (!IsFolder(folder.size() == 2 ? folder + L"\\" : folder)) {
        Refuse(dialog, L"The folder does not exist.");
        return false;
    }
    return true;
}

std::wstring ControlText(HWND dialog, UINT message) {
    std::vector<wchar_t> text(kPathCapacity, L'\0');
    const LRESULT n =
        ::SendMessageW(dialog, message, text.size(), reinterpret_cast<LPARAM>(text.data()));
    return n > 0 ? std::wstring(text.data()) : std::wstring();
}

// OK with a name so long that the dialog's own buffer would overflow: the
// name is checked and taken here, where the dialog would have.
bool TakeLongName(HWND dialog, DialogState& state) {
    const std::wstring typed = ControlText(dialog, CDM_GETSPEC);
    if (typed.empty() || typed.find_first_of(L"*?") != std::wstring::npos) return false;
    std::wstring path = typed;
    if (!IsFullPath(typed)) {
        std::wstring folder = ControlText(dialog, CDM_GETFOLDERPATH);
        if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
        path = folder + typed;
    }
    if (path.size() < kLongestForTheDialog) return false;  // the dialog's own
    if (!Acceptable(dialog, path)) return true;
    if (IsFolder(path)) {
        Refuse(dialog, L"This name is a folder's.");
        return true;
    }
    if (state.confirmOverwrite && Exists(path)) {
        wchar_t title[256] = L"";
        ::GetWindowTextW(dialog, title, 256);
        const std::wstring question = path + L" already exists.\nDo you want to replace it?";
        if (::MessageBoxW(dialog, question.c_str(), title, MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
            return true;
    }
    Take(dialog, state, path);
    return true;
}

LRESULT CALLBACK DialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = static_cast<DialogState*>(::GetPropW(dialog, kStateProperty));
    if (!state) return ::DefWindowProcW(dialog, message, wParam, lParam);
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK && !state->taken &&
        TakeLongName(dialog, *state))
        return 0;
    const WNDPROC original = state->dialogProcedure;
    if (message == WM_NCDESTROY) {
        ::RemovePropW(dialog, kStateProperty);
        ::SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    }
    return ::CallWindowProcW(original, dialog, message, wParam, lParam);
}

// The dialog's hook (the empty child window of an Explorer-style dialog):
// gives the dialog the program's icon, watches its OK, and takes the path.
UINT_PTR CALLBACK DialogHook(HWND child, UINT message, WPARAM /*wParam*/, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* state =
            reinterpret_cast<DialogState*>(reinterpret_cast<OPENFILENAMEW*>(lParam)->lCustData);
        HWND dialog = ::GetParent(child);
        Apply(dialog, state->icons);
        ::SetPropW(dialog, kStateProperty, state);
        state->dialogProcedure = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DialogProcedure)));
        return 0;
    }
    if (message == WM_NOTIFY) {
        const auto* notice = reinterpret_cast<const OFNOTIFYW*>(lParam);
        if (notice->hdr.code != CDN_FILEOK) return 0;
        HWND dialog = ::GetParent(child);
        auto* state = reinterpret_cast<DialogState*>(notice->lpOFN->lCustData);
        const std::wstring path = notice->lpOFN->lpstrFile;
        if (!state->taken && Acceptable(dialog, path)) Take(dialog, *state, path);
        // Never the dialog's own ending (see Take).
        ::SetWindowLongPtrW(child, DWLP_MSGRESULT, 1);
        return 1;
    }
    return 0;
}

std::wstring CurrentFolder() {
    std::wstring folder(kPathCapacity, L'\0');
    folder.resize(::GetCurrentDirectoryW(kPathCapacity, folder.data()));
    return folder;
}

}  // namespace

void Win32Prompts::Message(const std::string& text) {
    // A null caption gives the system's default one.
    Box(Widen(text), nullptr, MB_OK);
}

bool Win32Prompts::AskYesNo(const std::string& text) {
    // The program's own question carries the caption of the window asking.
    std::wstring caption;
    if (HWND asking = ActiveDialogWindow()) {
        caption.resize(static_cast<std::size_t>(::GetWindowTextLengthW(asking)) + 1);
        caption.resize(static_cast<std::size_t>(
            ::GetWindowTextW(asking, caption.data(), static_cast<int>(caption.size()))));
    }
    return Box(Widen(text), caption.empty() ? nullptr : caption.c_str(),
               MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

std::wstring Win32Prompts::StartFolder() const {
    // The folder of the last save in this run, else where the program was
    // started: never what the system remembers of earlier runs.
    const std::wstring last = FolderOf(Widen(LastSaved()));
    if (!last.empty() && IsFolder(last)) return last;
    return CurrentFolder();
}

std::optional<std::string> Win32Prompts::SaveAs(const SaveAsRequest& request) {
    // "Description\0pattern\0...\0\0", as the common dialog takes its filter.
    std::wstring filter;
    for (const FilterEntry& entry : ParseFilter(request.filter)) {
        filter += Widen(entry.description);
        filter.push_back(L'\0');
        filter += Widen(entry.pattern);
        filter.push_back(L'\0');
    }
    filter.push_back(L'\0');

    std::vector<wchar_t> path(kPathCapacity, L'\0');
    const std::wstring initial = Widen(request.initialName);
    if (initial.size() < path.size()) std::copy(initial.begin(), initial.end(), path.begin());
    const std::wstring extension = Widen(request.defaultExtension);
    // The dialog copies its initial folder into a MAX_PATH buffer too.
    std::wstring folder = StartFolder();
    if (folder.size() >= kLongestForTheDialog) {
        std::wstring shortForm(kPathCapacity, L'\0');
        shortForm.resize(::GetShortPathNameW(folder.c_str(), shortForm.data(), kPathCapacity));
        folder = shortForm.size() < kLongestForTheDialog ? shortForm : std::wstring();
    }

    DialogState state;
    state.confirmOverwrite = request.confirmOverwrite;
    // The framework's choice of owner: the window the command came from,
    // so the dialog is modal to it.
    HWND owner = ActiveDialogWindow();
    state.icons = IconsOf(owner);

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.size() > 1 ? filter.c_str() : nullptr;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path.data();
    ofn.nMaxFile = kPathCapacity;
    ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    // No change of the process's folder, nothing added to the user's recent
    // documents; the hook (Explorer style) takes the path and the icon.
    ofn.Flags =
        OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_DONTADDTORECENT | OFN_ENABLEHOOK;
    ofn.lpfnHook = DialogHook;
    ofn.lCustData = reinterpret_cast<LPARAM>(&state);
    if (request.hideReadOnly) ofn.Flags |= OFN_HIDEREADONLY;
    if (request.confirmOverwrite) ofn.Flags |= OFN_OVERWRITEPROMPT;
    const BOOL chosen = ::GetSaveFileNameW(&ofn);
    if (state.taken)
        return state.chosen.empty() ? std::nullopt : std::optional(Narrow(state.chosen));
    if (!chosen) {
        // Cancelled, or the dialog could not do what was asked.
        switch (::CommDlgExtendedError()) {
            case 0: break;
            case FNERR_BUFFERTOOSMALL: Message(kNameTooLong); break;
            case FNERR_INVALIDFILENAME: Message(kNameNotValid); break;
            default: Message(kDialogFailed); break;
        }
        return std::nullopt;
    }
    const std::string result = Narrow(path.data());
    if (result.empty()) return std::nullopt;
    return result;
}

}  // namespace platform::win32
