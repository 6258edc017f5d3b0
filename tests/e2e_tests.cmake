# The built programs end to end: rizconfig against the rizsim program, with no display and
# under Xvfb, and ./run --demo. Included from tests/CMakeLists.txt.
add_executable(e2e_test ${CMAKE_CURRENT_LIST_DIR}/e2e_test.cpp)
target_link_libraries(e2e_test PRIVATE riztest_common GTest::gtest_main)
# startup.h, for the exit statuses.
target_include_directories(e2e_test PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(e2e_test PRIVATE
    RIZCONFIG_PATH="${RIZCONFIG_EXE}"
    RIZSIM_PATH="${RIZSIM_EXE}"
    RUN_SCRIPT_PATH="${PROJECT_SOURCE_DIR}/run")
add_dependencies(e2e_test rizconfig rizsim)
gtest_discover_tests(e2e_test PROPERTIES TIMEOUT 300)
