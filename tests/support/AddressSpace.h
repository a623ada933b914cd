// For tests that cap a child process's address space just above what it
// already uses.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace testing_support {

// The sanitizers reserve terabytes of address space: under them a cap
// says nothing about the program.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kAddressSpaceIsTheSanitizers = true;
#else
inline constexpr bool kAddressSpaceIsTheSanitizers = false;
#endif

// The bytes of address space this process has mapped now.
inline std::size_t AddressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace testing_support
