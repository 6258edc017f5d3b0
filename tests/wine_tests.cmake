# The command line's tests once more against rizconfig.exe (the Windows build, scripts/
# build-windows) under wine: the same test code with another launcher (support/
# rizconfig_launch_wine.cpp), in one wine prefix per test run, which the last test takes down
# with its wine server. They run one at a time: the prefix has one COM5. With RIZ_WINE_TESTS.
# Included from tests/CMakeLists.txt.
option(RIZ_WINE_TESTS "Test the Windows build (build-windows/rizconfig.exe) under wine" OFF)
set(RIZ_WINDOWS_EXE ${PROJECT_SOURCE_DIR}/build-windows/rizconfig.exe CACHE FILEPATH
    "The Windows build's rizconfig.exe, for the tests under wine")
if(RIZ_WINE_TESTS)
    add_executable(cli_wine_test
        ${CMAKE_CURRENT_LIST_DIR}/cli_show_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/cli_set_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/cli_commands_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/cli_watch_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/cli_windows_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/feed_windows_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/rizconfig_launch_wine.cpp
    )
    target_link_libraries(cli_wine_test PRIVATE riztest_common GTest::gtest_main)
    target_include_directories(cli_wine_test PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(cli_wine_test PRIVATE RIZCONFIG_PATH="${RIZCONFIG_EXE}"
                                                    RIZSIM_PATH="${RIZSIM_EXE}"
                                                    RIZCONFIG_WINDOWS_PATH="${RIZ_WINDOWS_EXE}")
    add_dependencies(cli_wine_test rizconfig rizsim)

    # The window on the run's X display, read by the probe (built with rizconfig.exe).
    add_executable(window_wine_test ${CMAKE_CURRENT_LIST_DIR}/window_wine_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/rizconfig_launch_wine.cpp)
    target_link_libraries(window_wine_test PRIVATE riztest_common GTest::gtest_main)
    target_include_directories(window_wine_test PRIVATE ${PROJECT_SOURCE_DIR})
    get_filename_component(windows_build_dir ${RIZ_WINDOWS_EXE} DIRECTORY)
    target_compile_definitions(window_wine_test PRIVATE
        RIZCONFIG_PATH="${RIZCONFIG_EXE}" RIZSIM_PATH="${RIZSIM_EXE}"
        RIZCONFIG_WINDOWS_PATH="${RIZ_WINDOWS_EXE}"
        WINDOW_PROBE_PATH="${windows_build_dir}/window_probe.exe")
    add_dependencies(window_wine_test rizsim)

    set(wine_prefix ${CMAKE_BINARY_DIR}/wine-prefix)
    add_test(NAME wine.prefix.setup
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine_prefix.sh setup ${wine_prefix})
    add_test(NAME wine.prefix.cleanup
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine_prefix.sh cleanup ${wine_prefix})
    set_tests_properties(wine.prefix.setup PROPERTIES FIXTURES_SETUP wine_prefix)
    set_tests_properties(wine.prefix.cleanup PROPERTIES FIXTURES_CLEANUP wine_prefix)
    # What makes sense on Windows: every subcommand's frames and output, the faults of the
    # device, no port, a pinned port, the metrics file, watch and an unplug during it; and the
    # Windows-only cases (cli_windows_test.cpp), the feeder and its service (feed_windows_test.cpp).
    gtest_discover_tests(cli_wine_test TEST_PREFIX "wine.cli."
        TEST_FILTER "Buttons/Command.*:Faults/CommandAnswerUnreadable.*:CliOnDevice.Alive*:Set.SendsTheFour*:Set.NothingDiffering*:Set.BadValues*:Set.AValueThatDoesNotTake*:Set.ASilentDevice*:Show.Tells*:Show.JsonAndMetrics*:Faults/ShowUnreadable.*:Show.WithoutAPort*:Show.OutputFile*:Show.DevicePins*:Watch.ADeviceThatGoesAway*:Watch.JsonEnds*:Watch.ThroughAHolder*:OnWindows*:FeedOnWindows*:ServiceOnWindows*"
        PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED wine_prefix RESOURCE_LOCK wine_prefix
                   ENVIRONMENT "RIZ_WINE_PREFIX=${wine_prefix}")
    # The window's tests: a prefix of their own, with its own X display.
    set(window_prefix ${CMAKE_BINARY_DIR}/wine-window-prefix)
    add_test(NAME wine.window.prefix.setup
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine_prefix.sh setup ${window_prefix} --display)
    add_test(NAME wine.window.prefix.cleanup
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine_prefix.sh cleanup ${window_prefix})
    set_tests_properties(wine.window.prefix.setup PROPERTIES FIXTURES_SETUP wine_window_prefix)
    set_tests_properties(wine.window.prefix.cleanup PROPERTIES FIXTURES_CLEANUP wine_window_prefix)
    gtest_discover_tests(window_wine_test TEST_PREFIX "wine.window."
        PROPERTIES TIMEOUT 180 FIXTURES_REQUIRED wine_window_prefix
                   RESOURCE_LOCK wine_window_prefix
                   ENVIRONMENT "RIZ_WINE_PREFIX=${window_prefix}")
endif()
