# The heartbeat relay: its channel and who it serves, without Qt (it forks to act as another
# user); and the holders that feed the scheduler's heartbeat starts (the window, `watch`), with
# the heartbeat start run as the built program. Included from tests/CMakeLists.txt.
add_executable(relay_link_test ${CMAKE_CURRENT_LIST_DIR}/relay_link_test.cpp)
target_link_libraries(relay_link_test PRIVATE riztest_common GTest::gtest_main)
gtest_discover_tests(relay_link_test PROPERTIES TIMEOUT 60)

add_executable(relay_holders_test ${CMAKE_CURRENT_LIST_DIR}/relay_holders_test.cpp)
target_link_libraries(relay_holders_test PRIVATE riztest_support)
target_compile_definitions(relay_holders_test PRIVATE RIZCONFIG_PATH="${RIZCONFIG_EXE}")
add_dependencies(relay_holders_test rizconfig)
gtest_discover_tests(relay_holders_test PROPERTIES TIMEOUT 120)

# Every operation through the holder: each subcommand run as the built program while the window
# (in this process) or `watch` holds the port; a frozen holder, a heartbeat loop beside a cron
# job, serving between exchanges, a device slow to take its bytes.
# The squatter: a process that binds the relay's name first and floods the holder's channel.
add_executable(relay_squatter ${CMAKE_CURRENT_LIST_DIR}/support/relay_squatter.cpp)
# The holder that lets go of the port while its relay still listens.
add_executable(relay_releasing_holder ${CMAKE_CURRENT_LIST_DIR}/support/relay_releasing_holder.cpp)
target_include_directories(relay_squatter PRIVATE ${PROJECT_SOURCE_DIR})
target_include_directories(relay_releasing_holder PRIVATE ${PROJECT_SOURCE_DIR})
add_executable(relay_operations_test ${CMAKE_CURRENT_LIST_DIR}/relay_operations_test.cpp)
target_link_libraries(relay_operations_test PRIVATE riztest_support)
target_compile_definitions(relay_operations_test PRIVATE RIZCONFIG_PATH="${RIZCONFIG_EXE}"
                                                         RELAY_SQUATTER_PATH="$<TARGET_FILE:relay_squatter>"
                                                         RELAY_RELEASING_HOLDER_PATH="$<TARGET_FILE:relay_releasing_holder>")
add_dependencies(relay_operations_test rizconfig relay_squatter relay_releasing_holder)
gtest_discover_tests(relay_operations_test PROPERTIES TIMEOUT 400)
