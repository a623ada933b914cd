// Win32-style file and memory services. Each reports success the way the
// BMP writer checks it.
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

// Opens path for the given access. CREATE_ALWAYS creates or replaces, but
// nothing at the name changes until CloseHandle finds every write done: a
// failed or abandoned save leaves the previous file whole (and a new name
// absent). Symbolic links are followed to the file they name, which is
// created when missing; the replaced file keeps its mode, its other hard
// links and, where the process may, its owner. Devices are written
// directly. Returns INVALID_HANDLE_VALUE on failure (a missing directory,
// a directory, no permission, a FIFO or a socket, which are refused rather
// than waited on). Sharing, security and template arguments are not modelled.
HANDLE CreateFileA(const char* path, DWORD access, DWORD share, void* security,
                   DWORD disposition, DWORD attributes, HANDLE templateFile);

// Writes all of size bytes or fails: returns nonzero only when every byte
// was taken (a full disk fails). written receives the bytes taken. A file
// written in place (other hard links, a folder that takes no new name)
// holds the bytes until CloseHandle, which reports when they do not fit.
BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void* overlapped);

// Flushes and closes; returns nonzero on success. A close that finds the
// data could not be stored fails. After a failed write the name keeps what
// it held and the close itself succeeds: the failure was the write's.
BOOL CloseHandle(HANDLE file);

// Closes a file from CreateFileA without keeping what was written: the
// name keeps what it held before (a name that was new stays absent).
// Bytes already sent to a device cannot be taken back. Nonzero on success.
BOOL DiscardFile(HANDLE file);

// Fixed blocks; nullptr when the memory cannot be had. GlobalFree returns
// nullptr on success, like its namesake.
HGLOBAL GlobalAlloc(unsigned flags, std::size_t bytes);
HGLOBAL GlobalFree(HGLOBAL block);
// Zero-filled with LPTR; released with LocalFree.
HLOCAL LocalAlloc(unsigned flags, std::size_t bytes);
HLOCAL LocalFree(HLOCAL block);

}  // namespace platform
