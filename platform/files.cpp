// File and memory services over POSIX, answering success the way the BMP
// writer checks it: a handle or INVALID_HANDLE_VALUE, nonzero or zero.

#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

    int fd;
    do {
        fd = ::open(path, flags, 0666);  // the umask takes its share
    } while (fd < 0 && errno == EINTR);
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
    return done == size ? 1 : 0;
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
