// File and memory services over POSIX, answering success the way the BMP
// writer checks it: a handle or INVALID_HANDLE_VALUE, nonzero or zero.
//
// A save must never cost the user the picture already on disk, so a file
// opened with CREATE_ALWAYS is not truncated at once. How it is replaced
// depends on what the name holds; each case says why below (OpenForReplace).

#include "platform/files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

// A handle is the descriptor plus one, so a null handle is never valid and
// INVALID_HANDLE_VALUE (-1) can never name a descriptor.
HANDLE ToHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd) + 1); }

int ToDescriptor(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return -1;
    const std::intptr_t value = reinterpret_cast<std::intptr_t>(handle) - 1;
    if (value < 0 || value > 0x7FFFFFFF) return -1;
    return static_cast<int>(value);
}

// How the bytes written reach the name.
enum class Mode {
    // Straight to the open file: devices, and the dispositions other than
    // CREATE_ALWAYS, which promise no protection.
    Direct,
    // Into a temporary sibling renamed over the name when every write went
    // through: the old file stays whole until the new one is complete.
    Replace,
    // Kept in memory and written over the file itself at close, only when
    // every write went through, after the room for it was reserved.
    InPlace,
};

struct OpenFile {
    Mode mode = Mode::Direct;
    std::string temporary;              // Replace: the sibling being written
    std::string target;                 // Replace: the name it takes; InPlace: the file
    bool created = false;               // InPlace: the file is new and goes if the save does
    bool failed = false;                // a write did not go through
    std::vector<unsigned char> staged;  // InPlace: the bytes to store
};

OpenFile Opened(Mode mode, std::string temporary = {}, std::string target = {},
                bool created = false) {
    OpenFile file;
    file.mode = mode;
    file.temporary = std::move(temporary);
    file.target = std::move(target);
    file.created = created;
    return file;
}

std::mutex openMutex;
std::map<int, OpenFile> openFiles;

void Register(int fd, OpenFile file) {
    std::lock_guard lock(openMutex);
    openFiles[fd] = std::move(file);
}

std::optional<OpenFile> Unregister(int fd) {
    std::lock_guard lock(openMutex);
    auto it = openFiles.find(fd);
    if (it == openFiles.end()) return std::nullopt;
    OpenFile file = std::move(it->second);
    openFiles.erase(it);
    return file;
}

int OpenRetrying(const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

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

// A temporary file beside target, under a short name of its own so that a
// final name of up to 255 bytes still leaves room for it. Created with mode
// 0666 as a plain open would be, so the umask has its say. -1 when none can
// be made (a folder the process may not write to, a read-only file system).
int OpenSibling(const std::string& target, std::string* temporary) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937 random{std::random_device{}()};
    static std::mutex randomMutex;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".quorbin-";
        {
            std::lock_guard lock(randomMutex);
            for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
        }
        *temporary = FolderOf(target) + name;
        const int fd = OpenRetrying(temporary->c_str(),
                                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Opens path for CREATE_ALWAYS without touching what it holds yet.
// Returns the descriptor, or -1 for "CreateFile".
int OpenForReplace(const char* path, int accessFlags) {
    const std::optional<std::string> target = FollowLinks(path);
    if (!target) return -1;

    struct stat existing {};
    if (::lstat(target->c_str(), &existing) != 0) {
        if (errno != ENOENT) return -1;
        // A new name: written beside it and renamed in at the end, so a
        // failed save leaves no half picture under the name.
        std::string temporary;
        const int fd = OpenSibling(*target, &temporary);
        if (fd >= 0) {
            Register(fd, Opened(Mode::Replace, temporary, *target));
            return fd;
        }
        // No sibling can be made, yet the name itself may be: created now,
        // filled at close, removed again if the save fails.
        const int created = OpenRetrying(
            target->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (created < 0) return -1;
        Register(created, Opened(Mode::InPlace, {}, *target, /*created=*/true));
        return created;
    }

    // A FIFO would block the program until some reader came along, and a
    // socket is no file: neither is a place for a picture.
    if (S_ISDIR(existing.st_mode) || S_ISFIFO(existing.st_mode) || S_ISSOCK(existing.st_mode))
        return -1;

    // The same refusals as writing the file itself would meet (a read-only
    // file, an immutable one). O_NONBLOCK: should the name have turned into
    // a FIFO since, opening it still returns at once.
    const int fd = OpenRetrying(target->c_str(),
                                accessFlags | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || S_ISFIFO(opened.st_mode) || S_ISSOCK(opened.st_mode) ||
        S_ISDIR(opened.st_mode)) {
        ::close(fd);
        return -1;
    }

    // A device (/dev/full, a terminal) has no old content to keep: written
    // directly, as always.
    if (!S_ISREG(opened.st_mode)) {
        Register(fd, Opened(Mode::Direct));
        return fd;
    }

    // A file with other hard links is written in place: a new file renamed
    // over this name would leave the other names showing the old picture.
    if (opened.st_nlink > 1) {
        Register(fd, Opened(Mode::InPlace, {}, *target));
        return fd;
    }

    std::string temporary;
    const int sibling = OpenSibling(*target, &temporary);
    if (sibling < 0) {
        // A writable file in a folder the process may not write to.
        Register(fd, Opened(Mode::InPlace, {}, *target));
        return fd;
    }
    // The replacement keeps the file's owner and group where the process
    // may give them away (root may). Where it may not - another user's
    // writable file, as in a shared sticky folder - the file is written in
    // place rather than taken over by the saving user. (Extended attributes
    // and ACLs are not carried over; the program sets none.)
    struct stat made {};
    const bool sameOwner = ::fstat(sibling, &made) == 0 && made.st_uid == opened.st_uid &&
                           made.st_gid == opened.st_gid;
    const bool owned = sameOwner || ::fchown(sibling, opened.st_uid, opened.st_gid) == 0;
    // The mode is set after the owner, which may clear set-id bits.
    if (!owned || ::fchmod(sibling, opened.st_mode & 07777) != 0) {
        ::close(sibling);
        ::unlink(temporary.c_str());
        Register(fd, Opened(Mode::InPlace, {}, *target));
        return fd;
    }
    ::close(fd);
    Register(sibling, Opened(Mode::Replace, temporary, *target));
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

bool WriteAll(int fd, const unsigned char* bytes, std::size_t size, std::size_t* done) {
    *done = 0;
    while (*done < size) {
        const ssize_t n = ::write(fd, bytes + *done, size - *done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // an error, or a device that takes nothing more
        *done += static_cast<std::size_t>(n);
    }
    return true;
}

// The data must be on the disk before the save counts as done. Devices and
// pipes have nothing to flush and say so with EINVAL (or EROFS).
bool Flush(int fd) {
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 || errno == EINVAL || errno == EROFS;
}

// On Linux the descriptor is gone even when close reports EINTR, and the
// data was flushed before, so only a real error counts.
bool Close(int fd) { return ::close(fd) == 0 || errno == EINTR; }

// Writes the staged bytes over the file itself. Everything that can be
// checked first is: the file-size limit, and the room on the disk (reserved
// without changing the file), so the old content is overwritten only once
// the new one can be expected to fit.
bool StoreInPlace(int fd, const std::vector<unsigned char>& bytes) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        bytes.size() > limit.rlim_cur)
        return false;
    if (!bytes.empty() &&
        ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return false;  // no room: the file is as it was
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && Flush(fd);
}

// Ends an open file; keep says whether what was written takes the name.
// Returns whether that went as asked.
bool Finish(int fd, OpenFile& file, bool keep) {
    keep = keep && !file.failed;
    switch (file.mode) {
        case Mode::Direct: {
            const bool stored = !keep || Flush(fd);
            return Close(fd) && stored;
        }
        case Mode::Replace: {
            bool stored = !keep || Flush(fd);
            stored = Close(fd) && stored;
            if (keep && stored && ::rename(file.temporary.c_str(), file.target.c_str()) == 0)
                return true;
            // An incomplete file never takes the place of the previous one.
            ::unlink(file.temporary.c_str());
            return !keep;
        }
        case Mode::InPlace: {
            const bool stored = keep && StoreInPlace(fd, file.staged);
            const bool closed = Close(fd);
            if (!stored && file.created) ::unlink(file.target.c_str());
            return keep ? stored && closed : closed;
        }
    }
    return false;
}

void* Allocate(unsigned flags, std::size_t bytes) {
    if (bytes > kLargestBlock) return nullptr;
    const std::size_t size = bytes == 0 ? 1 : bytes;  // a zero-sized block is still a block
    return (flags & kZeroInit) ? std::calloc(size, 1) : std::malloc(size);
}

}  // namespace

HANDLE CreateFileA(const char* path, DWORD access, DWORD /*share*/, void* /*security*/,
                   DWORD disposition, DWORD /*attributes*/, HANDLE /*templateFile*/) {
    if (path == nullptr || *path == '\0') return INVALID_HANDLE_VALUE;
    bool known = false;
    const int flags = OpenFlags(access, disposition, &known);
    if (!known) return INVALID_HANDLE_VALUE;

    if (disposition == CREATE_ALWAYS && (access & GENERIC_WRITE)) {
        const int fd = OpenForReplace(path, O_WRONLY);
        return fd < 0 ? INVALID_HANDLE_VALUE : ToHandle(fd);
    }

    // The other dispositions open the name as it is, but never a FIFO or a
    // socket, and never in a way that waits for another process.
    struct stat target {};
    if (::stat(path, &target) == 0 &&
        (S_ISDIR(target.st_mode) || S_ISFIFO(target.st_mode) || S_ISSOCK(target.st_mode)))
        return INVALID_HANDLE_VALUE;
    const int fd = OpenRetrying(path, flags | O_NONBLOCK, 0666);  // the umask takes its share
    if (fd < 0) return INVALID_HANDLE_VALUE;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || S_ISFIFO(info.st_mode) ||
        S_ISSOCK(info.st_mode)) {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    Register(fd, Opened(Mode::Direct));
    return ToHandle(fd);
}

BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void* /*overlapped*/) {
    if (written) *written = 0;
    const int fd = ToDescriptor(file);
    if (fd < 0) return 0;
    const auto* bytes = static_cast<const unsigned char*>(data);

    {
        std::lock_guard lock(openMutex);
        auto it = openFiles.find(fd);
        if (it == openFiles.end()) return 0;  // not a file this layer opened
        OpenFile& open = it->second;
        if (size > 0 && data == nullptr) {
            open.failed = true;
            return 0;
        }
        if (open.mode == Mode::InPlace) {
            try {
                open.staged.insert(open.staged.end(), bytes, bytes + size);
            } catch (const std::bad_alloc&) {
                open.failed = true;
                return 0;
            }
            if (written) *written = size;
            return 1;
        }
    }
    std::size_t done = 0;
    const bool ok = WriteAll(fd, bytes, size, &done);
    if (written) *written = static_cast<DWORD>(done);
    if (!ok) {
        std::lock_guard lock(openMutex);
        if (auto it = openFiles.find(fd); it != openFiles.end()) it->second.failed = true;
    }
    return ok ? 1 : 0;
}

BOOL CloseHandle(HANDLE file) {
    const int fd = ToDescriptor(file);
    if (fd < 0) return 0;
    std::optional<OpenFile> open = Unregister(fd);
    if (!open) return 0;
    // A write that failed was reported by WriteFile; closing after it is no
    // further failure, and the name keeps what it held.
    return Finish(fd, *open, /*keep=*/true) ? 1 : 0;
}

BOOL DiscardFile(HANDLE file) {
    const int fd = ToDescriptor(file);
    if (fd < 0) return 0;
    std::optional<OpenFile> open = Unregister(fd);
    if (!open) return 0;
    return Finish(fd, *open, /*keep=*/false) ? 1 : 0;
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
