// Highway's run-time library, loaded when the escape kernel first picks its
// SIMD target instead of when the program starts: loading it runs the
// library's timer calibration, several milliseconds before main, which
// the first window does not need. The program's only calls into the
// library are these two, defined here against Highway's own declarations;
// they load it once and go on to its definitions. The link drops the
// library itself (--as-needed), so a new call into it brings the load at
// start back (tests/e2e/startup.sh sees that) rather than failing.
#include <dlfcn.h>
#include <hwy/targets.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#ifndef QUORBIN_HWY_LIBRARY
#error "QUORBIN_HWY_LIBRARY must name Highway's shared library (its soname)"
#endif

namespace {

struct Highway {
    hwy::ChosenTarget& (*getChosenTarget)();
    std::int64_t (*supportedTargets)();
};

[[noreturn]] void CannotLoad(const char* what) {
    std::fprintf(stderr, "quorbin: cannot load %s from %s: %s; reinstall the libhwy1 package.\n", what,
                 QUORBIN_HWY_LIBRARY, dlerror());
    std::exit(1);
}

const Highway& Loaded() {
    static const Highway kHighway = [] {
        void* library = dlopen(QUORBIN_HWY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library) CannotLoad("the library");
        Highway h{};
        // The names as the C++ ABI spells hwy::GetChosenTarget() and
        // hwy::SupportedTargets().
        h.getChosenTarget = reinterpret_cast<decltype(h.getChosenTarget)>(dlsym(library, "_ZN3hwy15GetChosenTargetEv"));
        if (!h.getChosenTarget) CannotLoad("hwy::GetChosenTarget");
        h.supportedTargets = reinterpret_cast<decltype(h.supportedTargets)>(dlsym(library, "_ZN3hwy16SupportedTargetsEv"));
        if (!h.supportedTargets) CannotLoad("hwy::SupportedTargets");
        return h;
    }();
    return kHighway;
}

}  // namespace

namespace hwy {

ChosenTarget& GetChosenTarget() { return Loaded().getChosenTarget(); }

std::int64_t SupportedTargets() { return Loaded().supportedTargets(); }

}  // namespace hwy
