# The serial link on pseudo-terminals, and the parsing of the device's replies; included from
# tests/CMakeLists.txt.
add_executable(link_test ${CMAKE_CURRENT_LIST_DIR}/link_test.cpp)
target_link_libraries(link_test PRIVATE riztest_support)
gtest_discover_tests(link_test PROPERTIES TIMEOUT 60)

# Plain byte strings in, values out: no port and no window.
add_executable(replies_test ${CMAKE_CURRENT_LIST_DIR}/replies_test.cpp)
target_link_libraries(replies_test PRIVATE rizoperations GTest::gtest_main)
gtest_discover_tests(replies_test)
