// Files as the system keeps them, for tests (Win32FileAccess.h).
#include "platform/win32/Win32.h"

#include <sddl.h>  // after the backend's header, which takes <windows.h> in first

#include <algorithm>

#include "platform/win32/Win32FileAccess.h"

namespace platform::win32 {

namespace {

constexpr SECURITY_INFORMATION kOwnerAndAccess =
    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

}  // namespace

std::uint32_t FileAttributesOf(const std::string& path) {
    return ::GetFileAttributesW(Widen(path).c_str());
}

bool SetFileAttributesOf(const std::string& path, std::uint32_t attributes) {
    return ::SetFileAttributesW(Widen(path).c_str(), attributes) != 0;
}

std::string SecurityOf(const std::string& path) {
    ::DWORD size = 0;
    ::GetFileSecurityW(Widen(path).c_str(), kOwnerAndAccess, nullptr, 0, &size);
    std::vector<unsigned char> descriptor(size);
    if (size == 0 ||
        !::GetFileSecurityW(Widen(path).c_str(), kOwnerAndAccess, descriptor.data(), size, &size))
        return {};
    LPWSTR text = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                                kOwnerAndAccess, &text, nullptr))
        return {};
    const std::string result = Narrow(text);
    ::LocalFree(text);
    return result;
}

bool SetSecurityOf(const std::string& path, const std::string& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            Widen(sddl).c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    const bool set = ::SetFileSecurityW(Widen(path).c_str(), kOwnerAndAccess, descriptor) != 0;
    ::LocalFree(descriptor);
    return set;
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry{};
    const HANDLE find = ::FindFirstFileW((Widen(folder) + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") names.push_back(Narrow(name));
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

std::u16string WideOf(const std::string& name) {
    const std::wstring wide = Widen(name);
    return std::u16string(wide.begin(), wide.end());
}

std::string Utf8Of(const std::u16string& name) {
    return Narrow(std::wstring(name.begin(), name.end()));
}

bool LinkFile(const std::string& existing, const std::string& link) {
    return ::CreateHardLinkW(Widen(link).c_str(), Widen(existing).c_str(), nullptr) != 0;
}

int RunThisProgram(const std::string& arguments, const std::string& name,
                   const std::string& value) {
    std::wstring self(32768, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    std::wstring command = L"\"" + self + L"\" " + Widen(arguments);
    ::SetEnvironmentVariableW(Widen(name).c_str(), Widen(value).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const bool started = ::CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                                          nullptr, nullptr, &startup, &process) != 0;
    ::SetEnvironmentVariableW(Widen(name).c_str(), nullptr);
    if (!started) return -1;
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

void KillThisProcess() {
    ::TerminateProcess(::GetCurrentProcess(), 9);
    for (;;) {
    }
}

}  // namespace platform::win32
