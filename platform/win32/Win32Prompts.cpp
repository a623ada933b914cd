// Message boxes and the save-as dialog of the system itself.
#include "platform/win32/Win32.h"

#include "platform/win32/Win32Prompts.h"

#include <vector>

namespace platform::win32 {

namespace {

// No owner window, as the program asks; task-modal, so no window of the
// program takes a click while the box waits and no handler runs twice.
constexpr UINT kBoxModality = MB_TASKMODAL | MB_SETFOREGROUND;

// Room for the longest path the wide API takes.
constexpr DWORD kPathCapacity = 32768;

}  // namespace

void Win32Prompts::message(const std::string& text) {
    // A null caption gives the system's default one.
    ::MessageBoxW(nullptr, widen(text).c_str(), nullptr, MB_OK | kBoxModality);
}

bool Win32Prompts::askYesNo(const std::string& text) {
    return ::MessageBoxW(nullptr, widen(text).c_str(), nullptr,
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | kBoxModality) == IDYES;
}

std::optional<std::string> Win32Prompts::saveAs(const SaveAsRequest& request) {
    // "Description\0pattern\0...\0\0", as the common dialog takes its filter.
    std::wstring filter;
    for (const FilterEntry& entry : ParseFilter(request.filter)) {
        filter += widen(entry.description);
        filter.push_back(L'\0');
        filter += widen(entry.pattern);
        filter.push_back(L'\0');
    }
    filter.push_back(L'\0');

    std::vector<wchar_t> path(kPathCapacity, L'\0');
    const std::wstring initial = widen(request.initialName);
    if (initial.size() < path.size()) std::copy(initial.begin(), initial.end(), path.begin());
    const std::wstring extension = widen(request.defaultExtension);

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    // The framework's choice of owner: the window the command came from,
    // so the dialog is modal to it.
    ofn.hwndOwner = activeDialogWindow();
    ofn.lpstrFilter = filter.size() > 1 ? filter.c_str() : nullptr;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path.data();
    ofn.nMaxFile = kPathCapacity;
    ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (request.hideReadOnly) ofn.Flags |= OFN_HIDEREADONLY;
    if (request.confirmOverwrite) ofn.Flags |= OFN_OVERWRITEPROMPT;
    if (!::GetSaveFileNameW(&ofn)) return std::nullopt;  // cancelled, or the dialog failed
    const std::string chosen = narrow(path.data());
    if (chosen.empty()) return std::nullopt;
    return chosen;
}

}  // namespace platform::win32
