#!/usr/bin/env bash
# Checks the naming rule (.clang-tidy) on every file of ours that either
# build compiles: the Linux one (build/) and the Windows cross build
# (build-windows/), whose backend only it compiles. Both trees must have
# been built, since some sources include generated files.
set -euo pipefail
cd "$(dirname "$0")/.."

ours="^$(pwd)/(app|bench|escape|export|koch|platform|render|resources|tests)/"
status=0

echo "Names: the Linux build"
run-clang-tidy -p build -quiet "$ours" >/tmp/quorbin-names-linux.log 2>&1 || status=1

# clang finds no MinGW C++ library by itself; give it the cross compiler's.
gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
echo "Names: the Windows build"
run-clang-tidy -p build-windows -quiet \
    -extra-arg=--target=x86_64-w64-mingw32 -extra-arg=-nostdinc++ \
    -extra-arg=-isystem"$gcc_dir/include/c++" \
    -extra-arg=-isystem"$gcc_dir/include/c++/x86_64-w64-mingw32" \
    -extra-arg=-isystem"$gcc_dir/include/c++/backward" \
    "$ours" >/tmp/quorbin-names-windows.log 2>&1 || status=1

if [ "$status" -ne 0 ]; then
    # Each finding once, though a header is read by many files.
    sed -E 's/\x1b\[[0-9;]*m//g' /tmp/quorbin-names-linux.log /tmp/quorbin-names-windows.log |
        grep -E '(warning|error):' | sort -u
    echo "Names: the rule in .clang-tidy is not kept (above)." >&2
fi
exit "$status"
