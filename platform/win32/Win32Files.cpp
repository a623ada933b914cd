// File and memory services over the system's own file API, answering
// success the way the BMP writer checks it, with the promises of the POSIX
// services (files.h): a save that reports failure leaves the old bytes
// under the name, one that reports success has the new bytes there, synced.
//
// A new name is written into a short sibling (.quorbin-XXXXXX.tmp) renamed
// to it once complete, so every name the file system takes can be saved.
// An existing file is written over in place, after its old bytes were kept
// in memory and in a synced backup sibling (.quorbin-XXXXXX.bak): that
// keeps its hard links, its security descriptor and attributes, and writes
// through a symbolic link, none of which a replacement file would. A
// sibling is opened without sharing, which locks it while in use; a later
// save in the same folder removes the stale ones of this user, putting a
// backup back first.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/open_files.h"
#include "platform/win32/Win32.h"

#include <aclapi.h>  // after the backend's header, which takes <windows.h> in first

namespace platform {
namespace {

// The zero-fill flag shared by both allocators.
constexpr unsigned kZeroInit = 0x40;

// Larger than a 32-bit program could ever hold: refused rather than tried,
// so a nonsense size asks nothing of the system.
constexpr std::size_t kLargestBlock = 0x7FFFFFFF;

constexpr DWORD kCreateNew = 1;
constexpr DWORD kTruncateExisting = 5;

// --- The system calls of a save, each asked about first ------------------------

bool Refused(FileCall call, FileRole role) {
    const FileFault fault = AskFileCallHook(call, role);
    if (fault.error == 0) return false;
    ::SetLastError(static_cast<DWORD>(fault.error));
    return true;
}

::HANDLE SysCreate(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                   DWORD flags, FileRole role) {
    if (Refused(FileCall::Open, role)) return INVALID_HANDLE_VALUE;
    return ::CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

bool SysInfo(::HANDLE h, BY_HANDLE_FILE_INFORMATION* info, FileRole role) {
    if (Refused(FileCall::Stat, role)) return false;
    return ::GetFileInformationByHandle(h, info) != 0;
}

// Reads or writes size bytes at offset, all of them or fails.
bool SysReadAll(::HANDLE h, unsigned char* bytes, std::size_t size, std::uint64_t offset,
                FileRole role) {
    std::size_t done = 0;
    while (done < size) {
        if (Refused(FileCall::Read, role)) return false;
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        ::DWORD n = 0;
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        if (!::ReadFile(h, bytes + done, part, &n, &at) || n == 0) return false;
        done += n;
    }
    return true;
}

// offset < 0: at the handle's position.
bool SysWriteAll(::HANDLE h, const unsigned char* bytes, std::size_t size, std::int64_t offset,
                 FileRole role, std::size_t* done) {
    *done = 0;
    while (*done < size) {
        const FileFault fault = AskFileCallHook(FileCall::Write, role);
        if (fault.error) {
            ::SetLastError(static_cast<DWORD>(fault.error));
            return false;
        }
        const std::size_t most =
            std::max<std::size_t>(std::min<std::size_t>(fault.most, 1u << 30), 1);
        const DWORD part = static_cast<DWORD>(std::min(size - *done, most));
        OVERLAPPED at{};
        if (offset >= 0) {
            at.Offset = static_cast<DWORD>(offset + *done);
            at.OffsetHigh = static_cast<DWORD>((offset + *done) >> 32);
        }
        ::DWORD n = 0;
        if (!::WriteFile(h, bytes + *done, part, &n, offset >= 0 ? &at : nullptr) || n == 0)
            return false;
        *done += n;
    }
    return true;
}

bool SysTruncate(::HANDLE h, std::uint64_t size, FileRole role) {
    if (Refused(FileCall::Truncate, role)) return false;
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end) != 0;
}

bool SysSync(::HANDLE h, FileRole role) {
    if (Refused(FileCall::Sync, role)) return false;
    return ::FlushFileBuffers(h) != 0;
}

// The handle is gone whatever the answer.
bool SysClose(::HANDLE h, FileRole role) {
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return true;
    const bool refused = Refused(FileCall::Close, role);
    const bool closed = ::CloseHandle(h) != 0;
    return closed && !refused;
}

// Renames the open file (opened with DELETE access) to path; never over
// another file.
bool SysRename(::HANDLE h, const std::wstring& path, FileRole role) {
    if (Refused(FileCall::Rename, role)) return false;
    std::vector<unsigned char> block(sizeof(FILE_RENAME_INFO) +
                                     (path.size() + 1) * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(block.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(path.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    return ::SetFileInformationByHandle(h, FileRenameInfo, rename,
                                        static_cast<DWORD>(block.size())) != 0;
}

// The open file (opened with DELETE access) goes when its handle closes.
bool SysDeleteOnClose(::HANDLE h, FileRole role) {
    if (Refused(FileCall::Unlink, role)) return false;
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) !=
           0;
}

// Syncs the folder, so a name made or removed in it is on the disk.
bool SyncFolder(const std::wstring& folder) {
    const ::HANDLE h = SysCreate(folder.empty() ? L"." : folder, GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, FileRole::Folder);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool synced = SysSync(h, FileRole::Folder);
    return SysClose(h, FileRole::Folder) && synced;
}

// --- Names -------------------------------------------------------------------------

bool IsDirectory(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder part of a path, with its separator; empty for a bare name.
std::wstring FolderOf(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// A path the wide API takes at any length: an absolute path longer than
// the old limit gets the prefix that lifts it.
std::wstring LongPath(const std::wstring& path) {
    if (path.size() < MAX_PATH - 20 || path.rfind(L"\\\\?\\", 0) == 0) return path;
    std::wstring full(32768, L'\0');
    const DWORD n =
        ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0 || n >= full.size()) return path;
    full.resize(n);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

constexpr wchar_t kSiblingPrefix[] = L".quorbin-";
constexpr std::size_t kSiblingPrefixLength = 9;
constexpr std::size_t kSiblingRandomLength = 6;
constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

enum class Sibling { Temporary, Backup };

std::optional<Sibling> SiblingKind(const std::wstring& name) {
    if (name.compare(0, kSiblingPrefixLength, kSiblingPrefix) != 0) return std::nullopt;
    if (name.size() < kSiblingPrefixLength + kSiblingRandomLength) return std::nullopt;
    for (std::size_t i = 0; i < kSiblingRandomLength; ++i)
        if (!std::wcschr(kLetters, name[kSiblingPrefixLength + i]) ||
            name[kSiblingPrefixLength + i] == L'\0')
            return std::nullopt;
    const std::wstring suffix = name.substr(kSiblingPrefixLength + kSiblingRandomLength);
    if (suffix.empty() || suffix == L".tmp") return Sibling::Temporary;
    if (suffix == L".bak") return Sibling::Backup;
    return std::nullopt;
}

// A new sibling in folder, opened without sharing (so locked) and with the
// right to rename or delete it.
::HANDLE OpenSibling(const std::wstring& folder, Sibling kind, std::wstring* path) {
    static std::mt19937 random{std::random_device{}()};
    static std::mutex randomMutex;
    const FileRole role = kind == Sibling::Temporary ? FileRole::Temporary : FileRole::Backup;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring name = kSiblingPrefix;
        {
            std::lock_guard lock(randomMutex);
            for (std::size_t i = 0; i < kSiblingRandomLength; ++i)
                name += kLetters[random() % (sizeof kLetters / sizeof kLetters[0] - 1)];
        }
        name += kind == Sibling::Temporary ? L".tmp" : L".bak";
        *path = folder + name;
        const ::HANDLE h = SysCreate(LongPath(*path), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, role);
        if (h != INVALID_HANDLE_VALUE) return h;
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return INVALID_HANDLE_VALUE;
    }
    return INVALID_HANDLE_VALUE;
}

std::uint64_t FileIndex(const BY_HANDLE_FILE_INFORMATION& info) {
    return std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
}

// --- The backup of a file written in place -----------------------------------------

constexpr char kBackupMagic[8] = {'Q', 'R', 'B', 'N', 'B', 'A', 'K', '1'};
constexpr std::size_t kBackupHeaderSize = 24;

std::vector<unsigned char> BackupHeader(std::uint64_t index, std::size_t size) {
    std::vector<unsigned char> header(kBackupHeaderSize, 0);
    std::memcpy(header.data(), kBackupMagic, sizeof kBackupMagic);
    const std::uint64_t length = size;
    for (int i = 0; i < 8; ++i) {
        header[8 + i] = static_cast<unsigned char>(index >> (8 * i));
        header[16 + i] = static_cast<unsigned char>(length >> (8 * i));
    }
    return header;
}

std::optional<std::vector<unsigned char>> ReadWhole(::HANDLE h, FileRole role) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!SysInfo(h, &info, role)) return std::nullopt;
    const std::uint64_t size = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
    if (size > kLargestBlock) return std::nullopt;
    try {
        std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
        if (!SysReadAll(h, bytes.data(), bytes.size(), 0, role)) return std::nullopt;
        return bytes;
    } catch (const std::bad_alloc&) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return std::nullopt;
    }
}

bool StoreOver(::HANDLE h, const std::vector<unsigned char>& bytes, FileRole role) {
    std::size_t done = 0;
    return SysWriteAll(h, bytes.data(), bytes.size(), 0, role, &done) &&
           SysTruncate(h, bytes.size(), role) && SysSync(h, role);
}

bool Holds(::HANDLE h, const std::vector<unsigned char>& bytes, FileRole role) {
    const auto now = ReadWhole(h, role);
    return now && *now == bytes;
}

// The file in folder with this index, opened for reading and writing.
::HANDLE OpenByIndex(const std::wstring& folder, std::uint64_t index, DWORD volume) {
    WIN32_FIND_DATAW entry{};
    const ::HANDLE find = ::FindFirstFileW(LongPath(folder + L"*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    ::HANDLE found = INVALID_HANDLE_VALUE;
    do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::wstring path = LongPath(folder + entry.cFileName);
        const ::HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) continue;
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(h, &info) && FileIndex(info) == index &&
            info.dwVolumeSerialNumber == volume) {
            found = h;
            break;
        }
        ::CloseHandle(h);
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
    return found;
}

// A stale backup found by a later save: its bytes go back over the file
// they came from, unless that file already holds them. True when the
// backup is no longer needed.
bool PutBackupBack(const std::wstring& folder, ::HANDLE backup) {
    const auto whole = ReadWhole(backup, FileRole::Stale);
    if (!whole) return false;
    if (whole->size() < kBackupHeaderSize ||
        std::memcmp(whole->data(), kBackupMagic, sizeof kBackupMagic) != 0)
        return true;  // ended while the header was written: the file was not touched
    std::uint64_t index = 0, length = 0;
    for (int i = 7; i >= 0; --i) {
        index = index << 8 | (*whole)[8 + i];
        length = length << 8 | (*whole)[16 + i];
    }
    if (whole->size() - kBackupHeaderSize != length) return true;  // ended while it was made
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(backup, &info)) return false;
    const ::HANDLE target = OpenByIndex(folder, index, info.dwVolumeSerialNumber);
    if (target == INVALID_HANDLE_VALUE) return true;  // gone since: nothing to put back
    bool done = false;
    try {
        const std::vector<unsigned char> old(whole->begin() + kBackupHeaderSize, whole->end());
        done = Holds(target, old, FileRole::Target) ||
               (StoreOver(target, old, FileRole::Target) && Holds(target, old, FileRole::Target));
    } catch (const std::bad_alloc&) {
        done = false;
    }
    SysClose(target, FileRole::Target);
    return done;
}

bool OwnedByThisUser(::HANDLE h) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                          nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    bool same = false;
    ::HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        alignas(TOKEN_USER) unsigned char buffer[256];
        ::DWORD length = 0;
        if (::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length))
            same = ::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) != 0;
        ::CloseHandle(token);
    }
    ::LocalFree(descriptor);
    return same;
}

// Removes the siblings in folder that saves of this user left behind: ones
// that open without sharing (no save is using them), putting a backup's
// bytes back first.
void RemoveStaleSiblings(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry{};
    const ::HANDLE find = ::FindFirstFileW(LongPath(folder + L".quorbin-*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (!(entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
            SiblingKind(entry.cFileName))
            names.emplace_back(entry.cFileName);
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
    bool removed = false;
    for (const std::wstring& name : names) {
        const ::HANDLE h = SysCreate(LongPath(folder + name), GENERIC_READ | DELETE, 0,
                                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, FileRole::Stale);
        if (h == INVALID_HANDLE_VALUE) continue;  // in use, or not ours to open
        const bool needed = !OwnedByThisUser(h) ||
                            (*SiblingKind(name) == Sibling::Backup && !PutBackupBack(folder, h));
        if (!needed && SysDeleteOnClose(h, FileRole::Stale)) removed = true;
        SysClose(h, FileRole::Stale);
    }
    if (removed) SyncFolder(folder);
}

// --- Open files --------------------------------------------------------------------

using Mode = WriteMode;

struct OpenFile {
    Mode mode = Mode::Direct;
    std::wstring target;     // the name saved to
    std::wstring temporary;  // Replace: the sibling being written
    bool failed = false;     // a write did not go through
    std::vector<unsigned char> staged;
};

OpenFiles<::HANDLE, OpenFile> openFiles;

thread_local ReplaceOutcome lastOutcome;

void Register(::HANDLE h, OpenFile file) { openFiles.Add(h, std::move(file)); }


bool FolderTakesNoName(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT;
}

// A complete temporary renamed to the new name, then the folder synced.
// On failure the caller removes the file under whichever name it has now:
// a new name had no file before.
bool SwapIn(OpenFile& file, ::HANDLE h) {
    return SysSync(h, FileRole::Temporary) &&
           SysRename(h, LongPath(file.target), FileRole::Temporary) &&
           SyncFolder(FolderOf(file.target));
}

void RemoveOnClose(::HANDLE h) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    ::SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
}

// Writes the staged bytes over the file itself, with the old bytes kept
// first in memory and, where the folder takes one, in a synced backup
// sibling that a later save puts back should this process end half-way.
// Any failure puts the old bytes back and checks them.
bool StoreInPlace(::HANDLE h, const OpenFile& file) {
    const std::wstring folder = FolderOf(file.target);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!SysInfo(h, &info, FileRole::Target)) return false;
    const auto old = ReadWhole(h, FileRole::Target);
    if (!old) return false;

    std::wstring backup;
    ::HANDLE backupHandle = OpenSibling(folder, Sibling::Backup, &backup);
    if (backupHandle == INVALID_HANDLE_VALUE) {
        if (!FolderTakesNoName(::GetLastError())) return false;
        backup.clear();  // the old bytes are kept in memory only
    } else {
        std::size_t done = 0;
        bool kept = false;
        try {
            const std::vector<unsigned char> header = BackupHeader(FileIndex(info), old->size());
            kept = SysWriteAll(backupHandle, header.data(), header.size(), 0, FileRole::Backup,
                               &done) &&
                   SysWriteAll(backupHandle, old->data(), old->size(), kBackupHeaderSize,
                               FileRole::Backup, &done) &&
                   SysSync(backupHandle, FileRole::Backup) && SyncFolder(folder);
        } catch (const std::bad_alloc&) {
            kept = false;
        }
        if (!kept) {
            RemoveOnClose(backupHandle);
            ::CloseHandle(backupHandle);
            return false;
        }
    }

    bool stored = StoreOver(h, file.staged, FileRole::Target);
    bool backupGone = false;
    if (stored && backupHandle != INVALID_HANDLE_VALUE) {
        // Gone, and that on the disk, before the save counts as done: a
        // backup found later is put back.
        stored = SysDeleteOnClose(backupHandle, FileRole::Backup);
        if (stored) {
            // Closing removes it, whatever the close answers.
            stored = SysClose(backupHandle, FileRole::Backup);
            backupHandle = INVALID_HANDLE_VALUE;
            backupGone = true;
            stored = stored && SyncFolder(folder);
        }
    }
    if (!stored) {
        const bool restored =
            StoreOver(h, *old, FileRole::Target) && Holds(h, *old, FileRole::Target);
        if (restored) {
            if (backupHandle != INVALID_HANDLE_VALUE) RemoveOnClose(backupHandle);
        } else {
            lastOutcome = ReplaceOutcome{false, backupGone ? std::string() : win32::Narrow(backup)};
        }
    }
    if (backupHandle != INVALID_HANDLE_VALUE) ::CloseHandle(backupHandle);
    if (!stored && !backup.empty()) SyncFolder(folder);
    return stored;
}

// None for what names no file.
std::optional<::HANDLE> Opened(HANDLE file) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE) return std::nullopt;
    return file;
}

bool Finish(::HANDLE h, OpenFile& file, bool keep) {
    keep = keep && !file.failed;
    bool done = false;
    switch (file.mode) {
        case Mode::Direct: {
            bool stored = true;
            if (keep && ::GetFileType(h) == FILE_TYPE_DISK) stored = SysSync(h, FileRole::Target);
            return SysClose(h, FileRole::Target) && stored;
        }
        case Mode::Replace: {
            done = keep && SwapIn(file, h);
            if (!done) RemoveOnClose(h);
            // Once renamed and synced, the new bytes are on the disk:
            // closing cannot lose them.
            SysClose(h, FileRole::Temporary);
            break;
        }
        case Mode::InPlace: {
            done = keep && StoreInPlace(h, file);
            SysClose(h, FileRole::Target);
            break;
        }
    }
    return keep ? done : true;
}

// Opens path for CREATE_ALWAYS without touching what it holds yet.
::HANDLE OpenForReplace(const std::wstring& target) {
    const std::wstring folder = FolderOf(target);
    RemoveStaleSiblings(folder);
    const DWORD attributes = ::GetFileAttributesW(LongPath(target).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (::GetLastError() != ERROR_FILE_NOT_FOUND) return INVALID_HANDLE_VALUE;
        OpenFile file;
        file.mode = Mode::Replace;
        file.target = target;
        const ::HANDLE h = OpenSibling(folder, Sibling::Temporary, &file.temporary);
        if (h == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
        Register(h, std::move(file));
        return h;
    }
    if (IsDirectory(attributes)) return INVALID_HANDLE_VALUE;
    // A read-only file is not replaced, even where the system would let
    // this user write it (Wine running as root).
    if (attributes & FILE_ATTRIBUTE_READONLY) return INVALID_HANDLE_VALUE;
    // Others may go on reading the old picture while the new one is made;
    // nobody else writes it meanwhile.
    const ::HANDLE h = SysCreate(LongPath(target), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, FileRole::Target);
    if (h == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    OpenFile file;
    file.target = target;
    file.mode = ::GetFileType(h) == FILE_TYPE_DISK ? Mode::InPlace : Mode::Direct;
    Register(h, std::move(file));
    return h;
}

void* Allocate(bool global, unsigned flags, std::size_t bytes) {
    if (bytes > kLargestBlock) return nullptr;
    const std::size_t size = bytes == 0 ? 1 : bytes;  // a zero-sized block is still a block
    // Fixed blocks only: a movable one would be a handle, not memory.
    const UINT zero = (flags & kZeroInit) ? 0x40 : 0;
    return global ? static_cast<void*>(::GlobalAlloc(GMEM_FIXED | zero, size))
                  : static_cast<void*>(::LocalAlloc(LMEM_FIXED | zero, size));
}

}  // namespace

HANDLE CreateFileA(const char* path, DWORD access, DWORD share, void* /*security*/,
                   DWORD disposition, DWORD /*attributes*/, HANDLE /*templateFile*/) {
    if (path == nullptr || *path == '\0') return INVALID_HANDLE_VALUE;
    if (disposition < kCreateNew || disposition > kTruncateExisting) return INVALID_HANDLE_VALUE;
    // The program's names are UTF-8 (generalized), whatever the code page.
    const std::wstring wide = win32::Widen(path);
    if (disposition == CREATE_ALWAYS && (access & GENERIC_WRITE)) return OpenForReplace(wide);
    if (IsDirectory(::GetFileAttributesW(LongPath(wide).c_str()))) return INVALID_HANDLE_VALUE;
    const ::HANDLE h = SysCreate(LongPath(wide), access, share, disposition, FILE_ATTRIBUTE_NORMAL,
                                 FileRole::Target);
    if (h != INVALID_HANDLE_VALUE) Register(h, OpenFile{});
    return h;
}

BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void* /*overlapped*/) {
    return openFiles.WriteCall(
        Opened(file), data, size, written,
        [file](const unsigned char* bytes, std::size_t count, bool toTemporary, std::size_t* wrote) {
            return SysWriteAll(file, bytes, count, -1, toTemporary ? FileRole::Temporary : FileRole::Target,
                               wrote);
        });
}

BOOL CloseHandle(HANDLE file) {
    lastOutcome = ReplaceOutcome{};
    return openFiles.EndCall(Opened(file), /*keep=*/true, Finish);
}

BOOL DiscardFile(HANDLE file) {
    lastOutcome = ReplaceOutcome{};
    return openFiles.EndCall(Opened(file), /*keep=*/false, Finish);
}

ReplaceOutcome LastReplaceOutcome() { return lastOutcome; }

bool NameTaken(const char* path) {
    if (path == nullptr || *path == '\0') return false;
    const DWORD attributes = ::GetFileAttributesW(LongPath(win32::Widen(path)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !IsDirectory(attributes);
}

// Windows has no folders of the kind (/proc, /sys).
bool IsSystemFolder(const char*) { return false; }

HGLOBAL GlobalAlloc(unsigned flags, std::size_t bytes) { return Allocate(true, flags, bytes); }

HGLOBAL GlobalFree(HGLOBAL block) {
    return block ? static_cast<HGLOBAL>(::GlobalFree(static_cast<::HGLOBAL>(block))) : nullptr;
}

HLOCAL LocalAlloc(unsigned flags, std::size_t bytes) { return Allocate(false, flags, bytes); }

HLOCAL LocalFree(HLOCAL block) {
    return block ? static_cast<HLOCAL>(::LocalFree(static_cast<::HLOCAL>(block))) : nullptr;
}

}  // namespace platform
