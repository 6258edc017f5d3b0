# The port diagnostics, the heartbeat start's exit statuses, the systemd units and the install;
# included from tests/CMakeLists.txt. No Qt in the test itself: it forks to run scans as
# another user, which is only safe in a process without extra threads.
add_executable(diagnostics_test ${CMAKE_CURRENT_LIST_DIR}/diagnostics_test.cpp)
target_link_libraries(diagnostics_test PRIVATE riztest_common GTest::gtest_main)
target_include_directories(diagnostics_test PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(diagnostics_test PRIVATE
    RIZCONFIG_EXE="${RIZCONFIG_EXE}"
    RIZSIM_EXE="${RIZSIM_EXE}"
    CMAKE_COMMAND_PATH="${CMAKE_COMMAND}"
    BUILD_DIR="${PROJECT_BINARY_DIR}"
    INSTALL_PREFIX="${CMAKE_INSTALL_PREFIX}"
    INSTALL_BINDIR="${CMAKE_INSTALL_BINDIR}"
    INSTALL_DATADIR="${CMAKE_INSTALL_DATADIR}"
    INSTALL_LIBEXECDIR="${CMAKE_INSTALL_LIBEXECDIR}"
    INSTALL_DOCDIR="${CMAKE_INSTALL_DOCDIR}"
    INSTALL_MANDIR="${CMAKE_INSTALL_MANDIR}")
add_dependencies(diagnostics_test rizconfig rizsim)
gtest_discover_tests(diagnostics_test TEST_FILTER "-Install.*" PROPERTIES TIMEOUT 120)
# The install writes the configured files into this build directory, as the install_stage
# tests do (install_tests.cmake): never at the same time as they.
gtest_discover_tests(diagnostics_test TEST_FILTER "Install.*" TEST_LIST diagnostics_install_tests
    PROPERTIES TIMEOUT 120 RESOURCE_LOCK rizconfig_install)

# The port label's tooltip in the window, on the offscreen platform.
add_executable(diagnostics_window_test ${CMAKE_CURRENT_LIST_DIR}/diagnostics_window_test.cpp)
target_link_libraries(diagnostics_window_test PRIVATE riztest_support)
target_include_directories(diagnostics_window_test PRIVATE
    $<TARGET_PROPERTY:rizwindow,BINARY_DIR>/rizwindow_autogen/include)
gtest_discover_tests(diagnostics_window_test PROPERTIES TIMEOUT 60)
