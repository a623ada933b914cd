// File and memory services over POSIX, answering success the way the BMP
// writer checks it: a handle or INVALID_HANDLE_VALUE, nonzero or zero.

#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <mutex>
#include <string>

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

// A handle is the descriptor plus one, so a null handle is never valid and
// INVALID_HANDLE_VALUE (-1) can never name a descriptor.
HANDLE ToHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd) + 1); }

int ToDescriptor(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return -1;
    const std::intptr_t value = reinterpret_cast<std::intptr_t>(handle) - 1;
    if (value < 0 || value > 0x7FFFFFFF) return -1;
    return static_cast<int>(value);
}

int OpenFlags(DWORD access, DWORD disposition, bool* ok) {
    *ok = true;
    int flags = O_CLOEXEC;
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

// A file created over a regular file (or a new name) is written beside it
// and renamed into place when it is closed with every write done, so a
// save that fails half-way - a full disk - leaves the previous file whole.
struct PendingReplace {
    std::string temporary;
    std::string target;
    bool writeFailed = false;
};
std::mutex pendingMutex;
std::map<int, PendingReplace> pending;

int OpenRetrying(const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Opens a temporary sibling of path for CREATE_ALWAYS; -1 when the target
// could not be created or written in the first place.
int OpenReplacement(const std::string& path, int flags) {
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    std::string target = path;
    mode_t mode = 0666 & ~CurrentUmask();
    if (exists) {
        // The same refusals as writing the file itself would meet.
        const int probe = OpenRetrying(path.c_str(), (flags & ~(O_CREAT | O_TRUNC | O_RDWR)) | O_WRONLY, 0);
        if (probe < 0) return -1;
        ::close(probe);
        char* resolved = ::realpath(path.c_str(), nullptr);  // replace what a link points to
        if (resolved == nullptr) return -1;
        target = resolved;
        std::free(resolved);
        mode = existing.st_mode & 07777;
    }
    const auto slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary = (slash == std::string::npos ? std::string() : dir) + "." + name + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    ::fchmod(fd, mode);
    std::lock_guard lock(pendingMutex);
    pending[fd] = PendingReplace{temporary, target, false};
    return fd;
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

    struct stat target {};
    const bool exists = ::stat(path, &target) == 0;
    if (exists && S_ISDIR(target.st_mode)) return INVALID_HANDLE_VALUE;
    if (disposition == CREATE_ALWAYS && (!exists || S_ISREG(target.st_mode))) {
        const int fd = OpenReplacement(path, flags);
        return fd < 0 ? INVALID_HANDLE_VALUE : ToHandle(fd);
    }

    const int fd = OpenRetrying(path, flags, 0666);  // the umask takes its share
    if (fd < 0) return INVALID_HANDLE_VALUE;

    // A directory opened for reading alone is no file.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    return ToHandle(fd);
}

BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void* /*overlapped*/) {
    if (written) *written = 0;
    const int fd = ToDescriptor(file);
    if (fd < 0) return 0;
    if (size > 0 && data == nullptr) return 0;

    const auto* bytes = static_cast<const unsigned char*>(data);
    DWORD done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // an error, or a device that takes nothing more
        done += static_cast<DWORD>(n);
        if (written) *written = done;
    }
    if (done == size) return 1;
    std::lock_guard lock(pendingMutex);
    if (auto it = pending.find(fd); it != pending.end()) it->second.writeFailed = true;
    return 0;
}

BOOL CloseHandle(HANDLE file) {
    const int fd = ToDescriptor(file);
    if (fd < 0) return 0;

    // The data must be stored before the save counts as done. Devices and
    // pipes have nothing to flush and say so with EINVAL (or EROFS).
    bool stored = true;
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno != EINVAL && errno != EROFS) stored = false;

    // On Linux the descriptor is gone even when close reports EINTR, and the
    // data was flushed above, so only a real error counts.
    if (::close(fd) != 0 && errno != EINTR) stored = false;

    std::optional<PendingReplace> replace;
    {
        std::lock_guard lock(pendingMutex);
        if (auto it = pending.find(fd); it != pending.end()) {
            replace = it->second;
            pending.erase(it);
        }
    }
    if (replace) {
        if (stored && !replace->writeFailed) {
            if (::rename(replace->temporary.c_str(), replace->target.c_str()) != 0) {
                ::unlink(replace->temporary.c_str());
                stored = false;
            }
        } else {
            // An incomplete file never takes the place of the previous one.
            ::unlink(replace->temporary.c_str());
        }
    }
    return stored ? 1 : 0;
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
