# What the Windows cross build needs beyond the toolchain file: Highway built
# from Debian's source package (Debian ships it only for Linux), the system
# libraries of the native backend, and Wine to run the test executables.

set(QUORBIN_HWY_SOURCE_DIR "" CACHE PATH "Unpacked Highway source tree (./build.sh windows fetches it)")
if(NOT EXISTS "${QUORBIN_HWY_SOURCE_DIR}/hwy/targets.cc")
  message(FATAL_ERROR "The Windows build needs Highway's source: pass -DQUORBIN_HWY_SOURCE_DIR=<dir> "
                      "(./build.sh windows fetches Debian's source package)")
endif()

# Only the run-time part: target detection and dispatch, aligned allocation.
add_library(quorbin_hwy STATIC
  ${QUORBIN_HWY_SOURCE_DIR}/hwy/targets.cc
  ${QUORBIN_HWY_SOURCE_DIR}/hwy/aligned_allocator.cc
  ${QUORBIN_HWY_SOURCE_DIR}/hwy/per_target.cc
  ${QUORBIN_HWY_SOURCE_DIR}/hwy/print.cc)
target_include_directories(quorbin_hwy SYSTEM PUBLIC ${QUORBIN_HWY_SOURCE_DIR})
target_compile_definitions(quorbin_hwy PUBLIC HWY_STATIC_DEFINE)
target_compile_options(quorbin_hwy PRIVATE -w)
add_library(hwy::hwy ALIAS quorbin_hwy)

# Test executables run under Wine, with a prefix of their own in this build
# folder.
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
