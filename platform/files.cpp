// File and memory services over POSIX, answering success the way the BMP
// writer checks it: a handle or INVALID_HANDLE_VALUE, nonzero or zero.
//
// A save must never cost the user the picture already on disk, so a file
// opened with CREATE_ALWAYS is not truncated at once. How it is replaced
// depends on what the name holds (OpenForReplace says why); either way a
// save that reports failure leaves the old bytes under the name, one that
// reports success has the new bytes there, synced with their folder, and a
// process killed at any moment leaves the old file or the new one whole.

#include "platform/files.h"
#include "platform/open_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Creation dispositions beyond the one the header names, by their usual values.
constexpr DWORD kCreateNew = 1;
constexpr DWORD kOpenExisting = 3;
constexpr DWORD kOpenAlways = 4;
constexpr DWORD kTruncateExisting = 5;

// The zero-fill flag shared by both allocators.
constexpr unsigned kZeroInit = 0x40;

// Larger than a 32-bit program could ever hold: refused rather than tried,
// so a nonsense size asks nothing of the system.
constexpr std::size_t kLargestBlock = 0x7FFFFFFF;

// The most symbolic links followed to find the file a name stands for, as
// the kernel's own limit.
constexpr int kMaxLinkHops = 40;

// --- The system calls of a save, each asked about first ------------------------

int Refused(int error) {
    errno = error;
    return -1;
}

int SysOpen(const std::string& path, int flags, mode_t mode, FileRole role) {
    if (const FileFault f = AskFileCallHook(FileCall::Open, role); f.error) return Refused(f.error);
    int fd;
    do {
        fd = ::open(path.empty() ? "." : path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int SysLstat(const std::string& path, struct stat* info, FileRole role) {
    if (const FileFault f = AskFileCallHook(FileCall::Stat, role); f.error) return Refused(f.error);
    return ::lstat(path.c_str(), info);
}

int SysFstat(int fd, struct stat* info, FileRole role) {
    if (const FileFault f = AskFileCallHook(FileCall::Stat, role); f.error) return Refused(f.error);
    return ::fstat(fd, info);
}

int SysLock(int fd, int operation, FileRole role) {
    if (const FileFault f = AskFileCallHook(FileCall::Lock, role); f.error) return Refused(f.error);
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

int SysOwn(int fd, uid_t uid, gid_t gid, FileRole role) {
    if (const FileFault f = AskFileCallHook(FileCall::Own, role); f.error) return Refused(f.error);
    return ::fchown(fd, uid, gid);
}

int SysMode(int fd, mode_t mode, FileRole role) {
    if (const FileFault f = AskFileCallHook(FileCall::Own, role); f.error) return Refused(f.error);
    return ::fchmod(fd, mode);
}

int SysReserve(int fd, off_t size, FileRole role) {
    if (const FileFault f = AskFileCallHook(FileCall::Reserve, role); f.error)
        return Refused(f.error);
    return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size);
}

int SysTruncate(int fd, off_t size, FileRole role) {
    if (const FileFault f = AskFileCallHook(FileCall::Truncate, role); f.error)
        return Refused(f.error);
    int rc;
    do {
        rc = ::ftruncate(fd, size);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

int SysSync(int fd, FileRole role) {
    if (const FileFault f = AskFileCallHook(FileCall::Sync, role); f.error) return Refused(f.error);
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// The descriptor is gone whatever close answers (on Linux even after
// EINTR), so a refused close still closes.
int SysClose(int fd, FileRole role) {
    if (fd < 0) return 0;
    const FileFault f = AskFileCallHook(FileCall::Close, role);
    const int rc = ::close(fd);
    if (f.error) return Refused(f.error);
    return rc == 0 || errno == EINTR ? 0 : -1;
}

int SysRename(const std::string& from, const std::string& to, unsigned flags, FileRole role) {
    if (const FileFault f = AskFileCallHook(FileCall::Rename, role); f.error)
        return Refused(f.error);
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
}

int SysLink(const std::string& from, const std::string& to, FileRole role) {
    if (const FileFault f = AskFileCallHook(FileCall::Link, role); f.error) return Refused(f.error);
    return ::link(from.c_str(), to.c_str());
}

int SysUnlink(const std::string& path, FileRole role) {
    if (const FileFault f = AskFileCallHook(FileCall::Unlink, role); f.error)
        return Refused(f.error);
    return ::unlink(path.c_str());
}

// Writes all of size bytes at offset (or at the file position when offset
// is negative); false on any error or a write that takes nothing.
bool SysWriteAll(int fd, const unsigned char* bytes, std::size_t size, off_t offset, FileRole role,
                 std::size_t* done) {
    *done = 0;
    while (*done < size) {
        const FileFault f = AskFileCallHook(FileCall::Write, role);
        if (f.error) {
            errno = f.error;
            return false;
        }
        const std::size_t part = std::min(size - *done, std::max<std::size_t>(f.most, 1));
        const ssize_t n =
            offset < 0 ? ::write(fd, bytes + *done, part)
                       : ::pwrite(fd, bytes + *done, part, offset + static_cast<off_t>(*done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;  // a device that takes nothing more
            return false;
        }
        *done += static_cast<std::size_t>(n);
    }
    return true;
}

bool SysReadAll(int fd, unsigned char* bytes, std::size_t size, off_t offset, FileRole role) {
    std::size_t done = 0;
    while (done < size) {
        if (const FileFault f = AskFileCallHook(FileCall::Read, role); f.error) {
            errno = f.error;
            return false;
        }
        const ssize_t n = ::pread(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;  // shorter than it said
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Syncs the folder, so a name made or removed in it survives a power loss.
bool SyncFolder(const std::string& folder) {
    const int fd = SysOpen(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, FileRole::Folder);
    if (fd < 0) return false;
    const bool synced = SysSync(fd, FileRole::Folder) == 0;
    return SysClose(fd, FileRole::Folder) == 0 && synced;
}

// --- Handles -----------------------------------------------------------------------

// A handle is the descriptor plus one, so a null handle is never valid and
// INVALID_HANDLE_VALUE (-1) can never name a descriptor.
HANDLE ToHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd) + 1); }

int ToDescriptor(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return -1;
    const std::intptr_t value = reinterpret_cast<std::intptr_t>(handle) - 1;
    if (value < 0 || value > 0x7FFFFFFF) return -1;
    return static_cast<int>(value);
}

// The descriptor behind a handle; none for what names no file.
std::optional<int> Opened(HANDLE handle) {
    const int fd = ToDescriptor(handle);
    return fd < 0 ? std::nullopt : std::optional(fd);
}

using Mode = WriteMode;

struct OpenFile {
    Mode mode = Mode::Direct;
    std::string target;     // Replace, InPlace: the name saved to, links followed
    std::string temporary;  // Replace: the sibling being written
    // Replace over an existing file: that file, held and locked so that,
    // once swapped out to the sibling's name, no other save takes it for a
    // stale sibling while this one may still need to swap it back.
    int targetFd = -1;
    bool failed = false;                // a write did not go through
    std::vector<unsigned char> staged;  // InPlace: the bytes to store
};

OpenFiles<int, OpenFile> openFiles;

void Register(int fd, OpenFile file) { openFiles.Add(fd, std::move(file)); }

thread_local ReplaceOutcome lastOutcome;

// --- Names -------------------------------------------------------------------------

// The folder part of a path, with its slash; empty for a bare name.
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The name a path finally stands for once symbolic links in its last part
// are followed, whether or not that file exists yet: saving through a link
// replaces (or creates) what it points to and leaves the link a link.
// Nothing when the links go round in a loop.
std::optional<std::string> FollowLinks(std::string path) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return std::nullopt;
        link.resize(static_cast<std::size_t>(n));
        path = link[0] == '/' ? link : FolderOf(path) + link;
    }
    return std::nullopt;
}

// Sibling names: short, so that a final name of up to 255 bytes still
// leaves room for one, and recognisable, so a later save can tell the
// leftovers of a killed one: ".quorbin-" + 6 letters + ".tmp" or ".bak".
constexpr char kSiblingPrefix[] = ".quorbin-";
constexpr std::size_t kSiblingPrefixLength = sizeof kSiblingPrefix - 1;
constexpr std::size_t kSiblingRandomLength = 6;
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

enum class Sibling { Temporary, Backup };

const char* SuffixOf(Sibling kind) { return kind == Sibling::Temporary ? ".tmp" : ".bak"; }

// Which of our siblings a name is, if any. The bare form without a suffix
// is what earlier versions left behind.
std::optional<Sibling> SiblingKind(const char* name) {
    if (std::strncmp(name, kSiblingPrefix, kSiblingPrefixLength) != 0) return std::nullopt;
    const char* letters = name + kSiblingPrefixLength;
    for (std::size_t i = 0; i < kSiblingRandomLength; ++i)
        if (letters[i] == '\0' || std::strchr(kLetters, letters[i]) == nullptr) return std::nullopt;
    const char* suffix = letters + kSiblingRandomLength;
    if (*suffix == '\0' || std::strcmp(suffix, ".tmp") == 0) return Sibling::Temporary;
    if (std::strcmp(suffix, ".bak") == 0) return Sibling::Backup;
    return std::nullopt;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A new sibling in folder, created and then locked. A later save removes
// only siblings it can lock, and the name is checked to still be ours after
// the lock is taken, so a sibling is never removed while in use. Returns
// the descriptor, or -1 with errno (EACCES, EPERM or EROFS: a folder that
// takes no new name).
int OpenSibling(const std::string& folder, Sibling kind, std::string* path) {
    static std::mt19937 random{std::random_device{}()};
    static std::mutex randomMutex;
    const FileRole role = kind == Sibling::Temporary ? FileRole::Temporary : FileRole::Backup;
    // Old bytes of a file written in place may be another user's: only
    // this user reads the backup.
    const mode_t mode = kind == Sibling::Temporary ? 0666 : 0600;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = kSiblingPrefix;
        {
            std::lock_guard lock(randomMutex);
            for (std::size_t i = 0; i < kSiblingRandomLength; ++i)
                name += kLetters[random() % (sizeof kLetters - 1)];
        }
        name += SuffixOf(kind);
        *path = folder + name;
        const int fd =
            SysOpen(*path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode, role);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        if (SysLock(fd, LOCK_EX | LOCK_NB, role) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK) {  // another save is removing it as stale
                ::close(fd);
                continue;
            }
            ::unlink(path->c_str());
            ::close(fd);
            return Refused(error);
        }
        struct stat made {};
        struct stat named {};
        if (::fstat(fd, &made) != 0 || ::lstat(path->c_str(), &named) != 0 ||
            !SameFile(made, named)) {
            ::close(fd);  // removed as stale before the lock: try another name
            continue;
        }
        return fd;
    }
    return Refused(EEXIST);
}

// --- The backup of a file written in place -----------------------------------------
// The old bytes after a header that says which file they belong to (its
// inode, in the backup's folder) and how many there are. A backup shorter
// than that is one whose save was killed while making it, before the file
// itself was touched.

constexpr char kBackupMagic[8] = {'Q', 'R', 'B', 'N', 'B', 'A', 'K', '1'};
constexpr std::size_t kBackupHeaderSize = 24;

std::vector<unsigned char> BackupHeader(const struct stat& target, std::size_t size) {
    std::vector<unsigned char> header(kBackupHeaderSize, 0);
    std::memcpy(header.data(), kBackupMagic, sizeof kBackupMagic);
    const std::uint64_t inode = target.st_ino;
    const std::uint64_t length = size;
    for (int i = 0; i < 8; ++i) {
        header[8 + i] = static_cast<unsigned char>(inode >> (8 * i));
        header[16 + i] = static_cast<unsigned char>(length >> (8 * i));
    }
    return header;
}

// Reads a whole regular file; nothing when it cannot (an error, or no memory).
std::optional<std::vector<unsigned char>> ReadWhole(int fd, FileRole role, off_t from = 0) {
    struct stat info {};
    if (SysFstat(fd, &info, role) != 0 || info.st_size < from) return std::nullopt;
    try {
        std::vector<unsigned char> bytes(static_cast<std::size_t>(info.st_size - from));
        if (!SysReadAll(fd, bytes.data(), bytes.size(), from, role)) return std::nullopt;
        return bytes;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return std::nullopt;
    }
}

// Writes bytes over the open file fd and makes it exactly that long, synced.
bool StoreOver(int fd, const std::vector<unsigned char>& bytes, FileRole role) {
    std::size_t done = 0;
    return SysWriteAll(fd, bytes.data(), bytes.size(), 0, role, &done) &&
           SysTruncate(fd, static_cast<off_t>(bytes.size()), role) == 0 && SysSync(fd, role) == 0;
}

bool Holds(int fd, const std::vector<unsigned char>& bytes, FileRole role) {
    const auto now = ReadWhole(fd, role);
    return now && *now == bytes;
}

// A stale backup found by a later save: its bytes go back over the file
// they came from, unless that file already holds them. True when the
// backup is no longer needed.
bool PutBackupBack(const std::string& folder, int backupFd) {
    const auto whole = ReadWhole(backupFd, FileRole::Stale);
    if (!whole) return false;
    if (whole->size() < kBackupHeaderSize ||
        std::memcmp(whole->data(), kBackupMagic, sizeof kBackupMagic) != 0)
        return true;  // killed while the header was written: the file was not touched
    std::uint64_t inode = 0, length = 0;
    for (int i = 7; i >= 0; --i) {
        inode = inode << 8 | (*whole)[8 + i];
        length = length << 8 | (*whole)[16 + i];
    }
    if (whole->size() - kBackupHeaderSize != length) return true;  // killed while it was made
    struct stat backup {};
    if (::fstat(backupFd, &backup) != 0) return false;

    // The file is found by its inode: its name is somewhere in this folder.
    std::string targetPath;
    if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            struct stat info {};
            const std::string path = folder + entry->d_name;
            if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                info.st_ino == inode && info.st_dev == backup.st_dev) {
                targetPath = path;
                break;
            }
        }
        ::closedir(dir);
    }
    if (targetPath.empty()) return true;  // gone since: nothing to put back
    const int fd =
        SysOpen(targetPath, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0, FileRole::Target);
    if (fd < 0) return false;
    bool done = false;
    try {
        const std::vector<unsigned char> old(whole->begin() + kBackupHeaderSize, whole->end());
        done = Holds(fd, old, FileRole::Target) ||
               (StoreOver(fd, old, FileRole::Target) && Holds(fd, old, FileRole::Target));
    } catch (const std::bad_alloc&) {
        done = false;
    }
    SysClose(fd, FileRole::Target);
    return done;
}

// Removes the siblings in folder that saves of this user left behind: ones
// it can lock (no save is using them), putting a backup's bytes back first.
void RemoveStaleSiblings(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (SiblingKind(entry->d_name)) names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    bool removed = false;
    for (const std::string& name : names) {
        const std::string path = folder + name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        const int fd =
            SysOpen(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0, FileRole::Stale);
        if (fd < 0) continue;
        struct stat locked {};
        struct stat named {};
        const bool ours = SysLock(fd, LOCK_EX | LOCK_NB, FileRole::Stale) == 0 &&
                          ::fstat(fd, &locked) == 0 && ::lstat(path.c_str(), &named) == 0 &&
                          SameFile(locked, named);
        const bool needed =
            ours && *SiblingKind(name.c_str()) == Sibling::Backup && !PutBackupBack(folder, fd);
        if (ours && !needed && SysUnlink(path, FileRole::Stale) == 0) removed = true;
        SysClose(fd, FileRole::Stale);
    }
    if (removed) SyncFolder(folder);
}

// --- Opening -----------------------------------------------------------------------

bool FolderTakesNoName(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Opens path for CREATE_ALWAYS without touching what it holds yet.
// Returns the descriptor, or -1 for "CreateFile".
int OpenForReplace(const char* path) {
    const std::optional<std::string> target = FollowLinks(path);
    if (!target) return -1;
    const std::string folder = FolderOf(*target);
    RemoveStaleSiblings(folder);

    struct stat existing {};
    if (SysLstat(*target, &existing, FileRole::Target) != 0) {
        if (errno != ENOENT) return -1;
        // A new name: written beside it and renamed in at the end, so a
        // failed save leaves no half picture under the name.
        OpenFile file;
        file.mode = Mode::Replace;
        file.target = *target;
        const int fd = OpenSibling(folder, Sibling::Temporary, &file.temporary);
        if (fd < 0) return -1;
        Register(fd, std::move(file));
        return fd;
    }

    // A FIFO would block the program until some reader came along, and a
    // socket is no file: neither is a place for a picture.
    if (S_ISDIR(existing.st_mode) || S_ISFIFO(existing.st_mode) || S_ISSOCK(existing.st_mode))
        return -1;

    // The same refusals as writing the file itself would meet (a read-only
    // file, an immutable one). O_NONBLOCK: should the name have turned into
    // a FIFO since, opening it still returns at once. Read access too, for
    // keeping the old bytes of a file written in place.
    constexpr int kFlags = O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;
    bool readable = true;
    int fd = SysOpen(*target, O_RDWR | kFlags, 0, FileRole::Target);
    if (fd < 0 && errno == EACCES) {
        readable = false;
        fd = SysOpen(*target, O_WRONLY | kFlags, 0, FileRole::Target);
    }
    if (fd < 0) return -1;
    struct stat opened {};
    if (SysFstat(fd, &opened, FileRole::Target) != 0 || S_ISFIFO(opened.st_mode) ||
        S_ISSOCK(opened.st_mode) || S_ISDIR(opened.st_mode)) {
        ::close(fd);
        return -1;
    }

    // A device (/dev/full, a terminal) has no old content to keep: written
    // directly, as always.
    if (!S_ISREG(opened.st_mode)) {
        Register(fd, OpenFile{});
        return fd;
    }
    // Held for the whole save; see OpenFile::targetFd.
    if (SysLock(fd, LOCK_SH | LOCK_NB, FileRole::Target) != 0) {
        ::close(fd);
        return -1;
    }

    OpenFile inPlace;
    inPlace.mode = Mode::InPlace;
    inPlace.target = *target;
    auto writeInPlace = [&]() {
        // Without reading the old bytes there is no putting them back.
        if (!readable) {
            ::close(fd);
            return -1;
        }
        Register(fd, std::move(inPlace));
        return fd;
    };

    // A file with other hard links is written in place: a new file renamed
    // over this name would leave the other names showing the old picture.
    if (opened.st_nlink > 1) return writeInPlace();

    OpenFile replace;
    replace.mode = Mode::Replace;
    replace.target = *target;
    replace.targetFd = fd;
    const int sibling = OpenSibling(folder, Sibling::Temporary, &replace.temporary);
    if (sibling < 0) {
        // A writable file in a folder the process may not write to.
        if (FolderTakesNoName(errno)) return writeInPlace();
        ::close(fd);
        return -1;
    }
    // The replacement keeps the file's owner and group where the process
    // may give them away (root may). Where it may not - another user's
    // writable file, as in a shared sticky folder - the file is written in
    // place rather than taken over by the saving user. (Extended attributes
    // and ACLs are not carried over; the program sets none.)
    struct stat made {};
    const bool sameOwner = ::fstat(sibling, &made) == 0 && made.st_uid == opened.st_uid &&
                           made.st_gid == opened.st_gid;
    const bool owned =
        sameOwner || SysOwn(sibling, opened.st_uid, opened.st_gid, FileRole::Temporary) == 0;
    const int ownError = errno;
    // The mode is set after the owner, which may clear set-id bits.
    if (!owned || SysMode(sibling, opened.st_mode & 07777, FileRole::Temporary) != 0) {
        const bool givenAway = !owned && ownError == EPERM;
        ::unlink(replace.temporary.c_str());
        ::close(sibling);
        if (givenAway) return writeInPlace();
        ::close(fd);
        return -1;
    }
    Register(sibling, std::move(replace));
    return sibling;
}

int OpenFlags(DWORD access, DWORD disposition, bool* ok) {
    *ok = true;
    int flags = O_CLOEXEC | O_NOCTTY;
    const bool read = access & GENERIC_READ;
    const bool write = access & GENERIC_WRITE;
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    switch (disposition) {
        case kCreateNew: flags |= O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
        case kOpenExisting: break;
        case kOpenAlways: flags |= O_CREAT; break;
        case kTruncateExisting: flags |= O_TRUNC; break;
        default: *ok = false;
    }
    return flags;
}

// --- Closing -----------------------------------------------------------------------

// Devices and pipes have nothing to flush and say so with EINVAL (or EROFS).
bool FlushDevice(int fd) {
    return SysSync(fd, FileRole::Target) == 0 || errno == EINVAL || errno == EROFS;
}

bool Unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// Swaps the complete temporary in for the name, then syncs the folder: the
// save is done only once that name is on the disk. A folder that cannot be
// synced gets the old file back. Returns whether the new file is in place;
// clears file.temporary once that name is no longer the new file's alone
// to remove.
bool SwapIn(OpenFile& file, int fd) {
    if (SysSync(fd, FileRole::Temporary) != 0) return false;
    const std::string folder = FolderOf(file.target);
    enum { New, Exchanged, Linked, Renamed } how;
    std::string oldLink;  // Linked: the old file's second name
    if (file.targetFd < 0) {
        // Never over a file that appeared at the name meanwhile.
        how = New;
        if (SysRename(file.temporary, file.target, RENAME_NOREPLACE, FileRole::Temporary) != 0 &&
            (!Unsupported(errno) ||
             SysRename(file.temporary, file.target, 0, FileRole::Temporary) != 0))
            return false;
    } else if (SysRename(file.temporary, file.target, RENAME_EXCHANGE, FileRole::Temporary) == 0) {
        // The old file now has the temporary's name, ready to swap back.
        how = Exchanged;
    } else {
        if (!Unsupported(errno)) return false;
        // No exchange on this file system: the old file keeps a second
        // name (a temporary sibling's) until the new one is safely in -
        // unless the file system has no hard links either.
        how = Renamed;
        const int linkFd = OpenSibling(folder, Sibling::Temporary, &oldLink);
        if (linkFd < 0) return false;
        ::unlink(oldLink.c_str());
        const bool linked = SysLink(file.target, oldLink, FileRole::Target) == 0;
        const int linkError = errno;
        ::close(linkFd);
        if (linked) {
            how = Linked;
        } else if (linkError != EPERM && linkError != EOPNOTSUPP && linkError != EMLINK) {
            return false;
        }
        if (SysRename(file.temporary, file.target, 0, FileRole::Temporary) != 0) {
            if (how == Linked) ::unlink(oldLink.c_str());
            return false;
        }
    }
    const std::string swapped = how == Exchanged ? file.temporary : std::string();
    file.temporary.clear();
    if (SyncFolder(folder)) {
        if (how == Exchanged) SysUnlink(swapped, FileRole::Temporary);  // the old file
        if (how == Linked) SysUnlink(oldLink, FileRole::Temporary);
        return true;
    }
    // Not on the disk yet: the old file goes back under the name.
    bool back = false;
    switch (how) {
        case New: back = SysUnlink(file.target, FileRole::Target) == 0; break;
        case Exchanged:
            back = SysRename(swapped, file.target, RENAME_EXCHANGE, FileRole::Target) == 0;
            break;
        case Linked: back = SysRename(oldLink, file.target, 0, FileRole::Target) == 0; break;
        case Renamed: break;  // nothing kept to go back
    }
    if (back) {
        // After an exchange back the new file has the sibling's name.
        if (how == Exchanged) SysUnlink(swapped, FileRole::Temporary);
        SyncFolder(folder);
    } else {
        // The new file stays; the old one is wherever it was kept.
        lastOutcome = ReplaceOutcome{false, how == Exchanged ? swapped
                                            : how == Linked  ? oldLink
                                                              : std::string()};
    }
    return false;
}

// Writing the new bytes over a file, the old ones ready to go back.
struct Overwrite {
    int fd;
    const std::vector<unsigned char>& bytes;
    const std::vector<unsigned char>& old;
    const std::string& backup;  // empty: the old bytes are kept in memory only
    int backupFd;
    const std::string& folder;
};

struct Overwritten {
    bool stored = false;      // the new bytes are in, synced, the backup gone
    bool restored = false;    // not stored, and the old bytes are back, checked
    bool backupGone = false;  // the backup's name is removed
};

// Puts the old bytes back after the new ones did not go in, and checks them.
void PutOldBack(const Overwrite& work, Overwritten* done) {
    done->restored = StoreOver(work.fd, work.old, FileRole::Target) &&
                     Holds(work.fd, work.old, FileRole::Target);
    if (!done->restored || work.backupFd < 0) return;
    if (!done->backupGone) SysUnlink(work.backup, FileRole::Backup);
    SyncFolder(work.folder);
}

Overwritten DoOverwrite(const Overwrite& work) {
    Overwritten done;
    done.stored = StoreOver(work.fd, work.bytes, FileRole::Target);
    if (done.stored && work.backupFd >= 0) {
        // Removed, and that on the disk, before the save counts as done: a
        // backup found later is put back.
        done.backupGone = SysUnlink(work.backup, FileRole::Backup) == 0;
        done.stored = done.backupGone && SyncFolder(work.folder);
    }
    if (!done.stored) PutOldBack(work, &done);
    return done;
}

// Overwrites in a process of its own, so that nothing done to this one -
// kill -9, the terminal's interrupt, a crash in another thread - can stop
// it half-way: from the first byte over the file to the old bytes checked
// back, it runs to its end and leaves the file whole, old or new. The
// child uses nothing of the program but the bytes, names and descriptors
// it was given (no lock another thread may hold), and says how it went
// through a pipe. Where the system gives no process (a process limit, no
// memory for one), the work is done here.
Overwritten Detached(const Overwrite& work) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) return DoOverwrite(work);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return DoOverwrite(work);
    }
    if (child == 0) {
        // Out of the program's session and deaf to every signal that can
        // be held off: only SIGKILL aimed at this very process ends it.
        ::setsid();
        sigset_t all;
        ::sigfillset(&all);
        ::sigprocmask(SIG_SETMASK, &all, nullptr);
        const Overwritten done = DoOverwrite(work);
        const unsigned char said = static_cast<unsigned char>(
            0x80 | (done.stored ? 1 : 0) | (done.restored ? 2 : 0) | (done.backupGone ? 4 : 0));
        ssize_t n;
        do {
            n = ::write(channel[1], &said, 1);
        } while (n < 0 && errno == EINTR);
        ::_exit(0);
    }
    ::close(channel[1]);
    unsigned char said = 0;
    ssize_t n;
    do {
        n = ::read(channel[0], &said, 1);
    } while (n < 0 && errno == EINTR);
    ::close(channel[0]);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (n == 1 && (said & 0x80)) return {(said & 1) != 0, (said & 2) != 0, (said & 4) != 0};
    // Killed before it said how it went (by hand, or the system out of
    // memory): whatever it left, the old bytes go back from here.
    Overwritten done;
    struct stat backup {};
    done.backupGone = work.backupFd >= 0 && ::fstat(work.backupFd, &backup) == 0 &&
                      backup.st_nlink == 0;
    PutOldBack(work, &done);
    return done;
}

// Writes the staged bytes over the file itself, with the old bytes kept
// first: in memory, and where the folder takes one, in a synced backup
// sibling that a later save puts back should the machine go down half-way
// (a killed program cannot stop the writing: see Detached). Any failure
// puts the old bytes back and checks them.
bool StoreInPlace(int fd, const OpenFile& file) {
    const std::vector<unsigned char>& bytes = file.staged;
    const std::string folder = FolderOf(file.target);

    // What can be checked before the file is touched is: the size limit
    // (for the backup too), the old bytes, the room on the disk.
    struct rlimit limit {};
    const bool limited = ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
    if (limited && bytes.size() > limit.rlim_cur) return false;
    struct stat info {};
    if (SysFstat(fd, &info, FileRole::Target) != 0) return false;
    const auto old = ReadWhole(fd, FileRole::Target);
    if (!old) return false;
    if (!bytes.empty() && SysReserve(fd, static_cast<off_t>(bytes.size()), FileRole::Target) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return false;  // no room: the file is as it was

    std::string backup;
    int backupFd = OpenSibling(folder, Sibling::Backup, &backup);
    if (backupFd < 0) {
        if (!FolderTakesNoName(errno)) return false;
        backup.clear();  // the old bytes are kept in memory only
    } else {
        std::size_t done = 0;
        bool kept = !limited || old->size() + kBackupHeaderSize <= limit.rlim_cur;
        try {
            const std::vector<unsigned char> header = BackupHeader(info, old->size());
            kept =
                kept &&
                SysWriteAll(backupFd, header.data(), header.size(), 0, FileRole::Backup, &done) &&
                SysWriteAll(backupFd, old->data(), old->size(), kBackupHeaderSize, FileRole::Backup,
                            &done) &&
                SysSync(backupFd, FileRole::Backup) == 0 && SyncFolder(folder);
        } catch (const std::bad_alloc&) {
            kept = false;
        }
        if (!kept) {
            ::unlink(backup.c_str());
            ::close(backupFd);
            return false;
        }
    }

    const Overwrite work{fd, bytes, *old, backup, backupFd, folder};
    const Overwritten done = Detached(work);
    if (!done.stored && !done.restored)
        lastOutcome = ReplaceOutcome{false, done.backupGone ? std::string() : backup};
    if (backupFd >= 0) SysClose(backupFd, FileRole::Backup);
    return done.stored;
}

// Ends an open file; keep says whether what was written takes the name.
// Returns whether that went as asked.
bool Finish(int fd, OpenFile& file, bool keep) {
    keep = keep && !file.failed;
    bool done = false;
    switch (file.mode) {
        case Mode::Direct: {
            const bool stored = !keep || FlushDevice(fd);
            done = SysClose(fd, FileRole::Target) == 0 && stored;
            return done;
        }
        case Mode::Replace: {
            done = keep && SwapIn(file, fd);
            // Once swapped in and synced, the new bytes are on the disk:
            // closing cannot lose them.
            SysClose(fd, FileRole::Temporary);
            if (!done && !file.temporary.empty()) SysUnlink(file.temporary, FileRole::Temporary);
            break;
        }
        case Mode::InPlace: {
            done = keep && StoreInPlace(fd, file);
            SysClose(fd, FileRole::Target);
            break;
        }
    }
    if (file.targetFd >= 0) SysClose(file.targetFd, FileRole::Target);
    return keep ? done : true;
}

void* Allocate(unsigned flags, std::size_t bytes) {
    if (bytes > kLargestBlock) return nullptr;
    const std::size_t size = bytes == 0 ? 1 : bytes;  // a zero-sized block is still a block
    return (flags & kZeroInit) ? std::calloc(size, 1) : std::malloc(size);
}

// File systems whose entries are the system's state, not files: reading
// one may block (/proc/kmsg) or change the machine.
bool IsSystemFileSystem(long type) {
    switch (static_cast<unsigned long>(type)) {
        case 0x9fa0:      // proc
        case 0x62656572:  // sysfs
        case 0x1cd1:      // devpts
        case 0x64626720:  // debugfs
        case 0x74726163:  // tracefs
        case 0x73636673:  // securityfs
        case 0x27e0eb:    // cgroup
        case 0x63677270:  // cgroup2
        case 0xcafe4a11:  // bpf
        case 0x62656570:  // configfs
        case 0x6165676c:  // pstore
        case 0xde5e81e4:  // efivarfs
        case 0x65735543:  // fusectl
        case 0x19800202:  // mqueue
        case 0x42494e4d:  // binfmt_misc
        case 0xf97cff8c:  // selinuxfs
            return true;
        default: return false;
    }
}

bool Under(const std::string& path, const char* root) {
    const std::size_t n = std::strlen(root);
    return path.compare(0, n, root) == 0 && (path.size() == n || path[n] == '/');
}

}  // namespace

HANDLE CreateFileA(const char* path, DWORD access, DWORD /*share*/, void* /*security*/,
                   DWORD disposition, DWORD /*attributes*/, HANDLE /*templateFile*/) {
    if (path == nullptr || *path == '\0') return INVALID_HANDLE_VALUE;
    bool known = false;
    const int flags = OpenFlags(access, disposition, &known);
    if (!known) return INVALID_HANDLE_VALUE;

    if (disposition == CREATE_ALWAYS && (access & GENERIC_WRITE)) {
        const int fd = OpenForReplace(path);
        return fd < 0 ? INVALID_HANDLE_VALUE : ToHandle(fd);
    }

    // The other dispositions open the name as it is, but never a FIFO or a
    // socket, and never in a way that waits for another process.
    struct stat target {};
    if (::stat(path, &target) == 0 &&
        (S_ISDIR(target.st_mode) || S_ISFIFO(target.st_mode) || S_ISSOCK(target.st_mode)))
        return INVALID_HANDLE_VALUE;
    const int fd =
        SysOpen(path, flags | O_NONBLOCK, 0666, FileRole::Target);  // the umask takes its share
    if (fd < 0) return INVALID_HANDLE_VALUE;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || S_ISFIFO(info.st_mode) ||
        S_ISSOCK(info.st_mode)) {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    Register(fd, OpenFile{});
    return ToHandle(fd);
}

BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void* /*overlapped*/) {
    const int fd = ToDescriptor(file);
    return openFiles.WriteCall(
        Opened(file), data, size, written,
        [fd](const unsigned char* bytes, std::size_t count, bool toTemporary, std::size_t* wrote) {
            return SysWriteAll(fd, bytes, count, -1, toTemporary ? FileRole::Temporary : FileRole::Target,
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
    struct stat info {};
    return path != nullptr && *path != '\0' && ::lstat(path, &info) == 0 && !S_ISDIR(info.st_mode);
}

bool IsSystemFolder(const char* path) {
    if (path == nullptr || *path == '\0') return false;
    char* resolved = ::realpath(path, nullptr);
    if (resolved == nullptr) return false;
    const std::string real = resolved;
    std::free(resolved);
    // /dev is an ordinary-looking tmpfs, so it is known by its place.
    if (Under(real, "/proc") || Under(real, "/sys") || Under(real, "/dev")) return true;
    struct statfs info {};
    return ::statfs(real.c_str(), &info) == 0 && IsSystemFileSystem(info.f_type);
}

HGLOBAL GlobalAlloc(unsigned flags, std::size_t bytes) { return Allocate(flags, bytes); }

HGLOBAL GlobalFree(HGLOBAL block) {
    std::free(block);
    return nullptr;
}

HLOCAL LocalAlloc(unsigned flags, std::size_t bytes) { return Allocate(flags, bytes); }

HLOCAL LocalFree(HLOCAL block) {
    std::free(block);
    return nullptr;
}

}  // namespace platform
