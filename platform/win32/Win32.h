// The one place the backend takes in <windows.h>. Our own headers come
// first: the system's macros (RGB, SetWindowText, ...) would otherwise
// rename our declarations. After this header, the system's API is the
// global one (::CreateWindowExW) and ours is platform::.
#pragma once

#include <string>

#include "platform/dialog.h"
#include "platform/dialog_backend.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/prompts.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>

// Names our layer declares as methods; the system maps them to its A/W
// variants, which would rename the methods.
#undef SetWindowText
#undef GetWindowText
#undef SetDlgItemText
#undef GetDlgItemText
#undef GetObject

namespace platform::win32 {

// The program's text is UTF-8; the system's wide API takes UTF-16.
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

// The window a prompt should be modal to: the innermost open one, or null.
HWND ActiveDialogWindow();

// The system windows behind a Dialog (null when it is not open).
HWND WindowOf(const Dialog& dialog);
HWND ControlOf(const Dialog& dialog, int id);

}  // namespace platform::win32
