#!/usr/bin/env bash
# Builds Quorbin and runs it, its tests or its benchmarks, through the
# presets of CMakePresets.json. Installs what a fresh Debian/Ubuntu machine
# lacks first (scripts/apt-install.sh: apt-get, sudo only when not root).
#
#   ./build.sh run [args]      build the program alone, then start it
#   ./build.sh test [args]     build everything, then run the whole suite (ctest)
#   ./build.sh sanitize        the same suite built with ASan + UBSan
#   ./build.sh tsan            the escape core's tests with ThreadSanitizer
#   ./build.sh bench [args]    build the benchmarks, then run them
#   ./build.sh soak [N]        the random UI test with N actions (default 10000)
#   ./build.sh windows         cross-build quorbin.exe for 64-bit Windows (MinGW-w64)
#   ./build.sh windows-test    cross-build, then run the Windows tests under Wine
#   ./build.sh windows-package the Windows download build-windows/quorbin-*-windows-x86_64.zip
#   ./build.sh package         build, then the Debian package build/quorbin_*.deb
#   ./build.sh names           both builds, then the naming rule (clang-tidy, .clang-tidy)
#
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL set the number of jobs
# (default: every CPU).
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake g++ make pkg-config qt6-base-dev libgl-dev libgtest-dev libgmock-dev
          libbenchmark-dev libhwy-dev libpng-dev xvfb xauth xdotool x11-utils x11-xserver-utils imagemagick
          python3-pil fonts-dejavu-core libxcb1-dev openbox
          librsvg2-bin dpkg-dev appstream desktop-file-utils lintian weston qt6-wayland strace libgmp-dev libmpfr-dev)
# The cross build needs no Qt: the toolchain, GoogleTest's sources and
# Wine. Its tests also compare with what the Linux build saves.
windows_packages=(cmake make g++ g++-mingw-w64-x86-64-posix googletest wine64 xvfb xauth xdotool
                  x11-utils x11-xserver-utils imagemagick openbox patch xz-utils librsvg2-bin icoutils unzip
                  m4 autoconf automake libtool)

cmd=${1:-run}
[ $# -gt 0 ] && shift
case "$cmd" in
    windows | windows-package) scripts/apt-install.sh "${windows_packages[@]}" ;;
    windows-test) scripts/apt-install.sh "${packages[@]}" "${windows_packages[@]}" ;;
    names) scripts/apt-install.sh "${packages[@]}" "${windows_packages[@]}" clang-tidy ;;
    *) scripts/apt-install.sh "${packages[@]}" ;;
esac

export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$CMAKE_BUILD_PARALLEL_LEVEL}

configure() { cmake --preset "$1" >/dev/null; }

# Highway's, zlib's, libpng's, GMP's and MPFR's sources for the cross
# build: Debian ships the libraries for Linux only, so their source packages
# are fetched and built with MinGW (Highway's run-time part only).
windows_configure() {
    local package
    for package in highway zlib libpng1.6; do
        scripts/debian-source.sh "$package" build-windows/deps >/dev/null
    done
    # GMP and MPFR for the deep-zoom engine, built from Debian's sources.
    scripts/windows-mpfr.sh build-windows/deps >/dev/null
    configure windows
}

case "$cmd" in
    run)
        configure default
        cmake --build --preset app
        exec ./build/app/quorbin "$@"
        ;;
    test)
        configure default
        cmake --build --preset default
        ctest --preset default "$@"
        ;;
    sanitize)
        configure sanitize
        cmake --build --preset sanitize
        ctest --preset sanitize "$@"
        ;;
    tsan)
        configure tsan
        cmake --build --preset tsan
        ctest --preset tsan "$@"
        ;;
    bench)
        configure default
        cmake --build --preset bench
        exec ./build/bench/quorbin_bench "$@"
        ;;
    soak)
        configure default
        cmake --build --preset default --target quorbin_app_tests
        QT_QPA_PLATFORM=offscreen QUORBIN_SOAK_ACTIONS=${1:-10000} \
            exec ./build/tests/quorbin_app_tests --gtest_filter='RandomUse*'
        ;;
    windows)
        windows_configure
        cmake --build --preset windows-app
        echo "Built build-windows/app/quorbin.exe"
        ;;
    windows-test)
        # The Linux renderer the saved file is compared with.
        configure default
        cmake --build --preset default --target quorbin_render_view
        windows_configure
        cmake --build --preset windows
        tests/win32/run_under_xvfb.sh ctest --preset windows "$@"
        bash tests/win32/mandelbrot_save_e2e.sh
        bash tests/win32/save_dialog_e2e.sh
        ;;
    windows-package)
        windows_configure
        cmake --build --preset windows-app
        cpack --preset windows-zip
        ;;
    names)
        configure default
        cmake --build --preset default
        windows_configure
        cmake --build --preset windows
        scripts/check-names.sh
        ;;
    package)
        configure default
        cmake --build --preset package
        cpack --preset deb
        ;;
    *)
        echo "usage: $0 run|test|sanitize|tsan|bench|soak|package|names|windows|windows-test|windows-package" >&2
        exit 2
        ;;
esac
