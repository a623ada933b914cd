# The Windows test executables: the suites that need no toolkit, and the
# native backend's own. ctest runs each under Wine (the build's emulator).
set(QUORBIN_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest package)")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${QUORBIN_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# One executable per folder, as on Linux; each entry is folder:files.
set(windows_suites
  "platform:dib_test.cpp,gdi_test.cpp"
  "koch:curve_test.cpp,snowflake_test.cpp"
  "escape:kernel_test.cpp,render_test.cpp,view_test.cpp"
  "resources:images_test.cpp,templates_test.cpp"
  "win32:*.cpp")

foreach(suite ${windows_suites})
  string(REPLACE ":" ";" parts ${suite})
  list(GET parts 0 dir)
  list(GET parts 1 files)
  string(REPLACE "," ";" files ${files})
  set(test_srcs "")
  foreach(pattern ${files})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${pattern})
    list(APPEND test_srcs ${found})
  endforeach()
  if(NOT test_srcs)
    continue()
  endif()
  add_executable(quorbin_${dir}_tests ${test_srcs})
  if(dir STREQUAL "win32")
    set(lib quorbin_app)
  else()
    set(lib quorbin_${dir})
  endif()
  target_link_libraries(quorbin_${dir}_tests PRIVATE ${lib} GTest::gtest_main)
  target_compile_definitions(quorbin_${dir}_tests PRIVATE
    QUORBIN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QUORBIN_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # Listed when ctest runs, so building needs no Wine.
  gtest_discover_tests(quorbin_${dir}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
endforeach()
