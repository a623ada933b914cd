// Win32-style file and memory services, as thin wrappers over POSIX.
// Each reports success the way the BMP writer checks it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

using HANDLE = void*;
using HGLOBAL = void*;
using HLOCAL = void*;
using DWORD = std::uint32_t;
using BOOL = int;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

constexpr unsigned GMEM_FIXED = 0x0;
constexpr unsigned LPTR = 0x40;  // LMEM_FIXED | LMEM_ZEROINIT

// Opens path for the given access; CREATE_ALWAYS creates or replaces. Over
// a regular file or a new name the data goes to a temporary sibling that
// CloseHandle renames into place only when every write succeeded, so a
// failed save never destroys the file it was replacing.
// Returns INVALID_HANDLE_VALUE on failure (a missing directory, a directory,
// no permission). Sharing, security and template arguments are not modelled.
HANDLE CreateFileA(const char* path, DWORD access, DWORD share, void* security,
                   DWORD disposition, DWORD attributes, HANDLE templateFile);

// Writes all of size bytes or fails: returns nonzero only when every byte
// was written (a full disk fails). written receives the bytes written.
BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void* overlapped);

// Flushes and closes; returns nonzero on success. A close that finds the
// data could not be stored fails.
BOOL CloseHandle(HANDLE file);

// Fixed blocks; nullptr when the memory cannot be had. GlobalFree returns
// nullptr on success, like its namesake.
HGLOBAL GlobalAlloc(unsigned flags, std::size_t bytes);
HGLOBAL GlobalFree(HGLOBAL block);
// Zero-filled with LPTR; released with LocalFree.
HLOCAL LocalAlloc(unsigned flags, std::size_t bytes);
HLOCAL LocalFree(HLOCAL block);

}  // namespace platform
