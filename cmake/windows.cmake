# The Windows build: rizconfig.exe, the command line, the heartbeat start, the feeder (with the
# kinds of check that Windows has, run as a service) and the window (in the system's own
# controls, window_win32/), from the same sources as on Linux with the _win32 files in place of
# the _posix ones. The state record keeps the owner's stops and starts, so that the service
# pauses while its device is stopped; not in it: what is judged from the Linux journal (why), a
# hold and the sleep hook, whose Linux-only subcommands are refused in one line. Static, so that the program needs no DLL beside it but the system's.
# The header-only libraries come from the build machine's Debian packages, seen through a
# directory of their own (the machine's /usr/include as a whole is not for this compiler).
set(RIZ_HEADER_ONLY ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${RIZ_HEADER_ONLY})
foreach(library CLI nlohmann toml++)
    if(NOT EXISTS ${RIZ_HEADER_ONLY}/${library})
        file(CREATE_LINK /usr/include/${library} ${RIZ_HEADER_ONLY}/${library} SYMBOLIC)
    endif()
endforeach()

# localtime_r, as on Linux, from mingw-w64's time.h.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
add_link_options(-static -static-libgcc -static-libstdc++)
# The relay pipe's access list and the users of its ends; the service manager; the tcp check.
link_libraries(advapi32 ws2_32)
# GCC 12 warns of overlapping copies inside std::string that cannot happen (its bug 105329).
add_compile_options(-Wno-restrict)

add_library(rizlink STATIC
    link/port_table_win32.cpp
    link/serial_port_win32.cpp
    link/wide_text_win32.cpp
    link/system_error_win32.cpp
    link/link.cpp
    link/port_report.cpp
    link/port_holders_win32.cpp
    link/relay_channel.cpp
    link/relay_channel_win32.cpp
)
target_include_directories(rizlink PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

add_library(rizoperations STATIC
    operations/replies.cpp
    operations/heartbeat.cpp
    operations/exchange_gate.cpp
    operations/exchanges.cpp
    operations/shown_values.cpp
    operations/relay_service.cpp
    operations/heartbeat_start.cpp
    operations/port_choice.cpp
    operations/holder_loop_win32.cpp
    operations/holder_loop.cpp
    operations/end_by_signal_win32.cpp
    operations/device_session.cpp
    operations/device_reads.cpp
    operations/settings_change.cpp
    operations/escape.cpp
    operations/atomic_file_win32.cpp
)
target_link_libraries(rizoperations PUBLIC rizlink)

# The record, as far as Windows keeps one.
add_library(rizrecord STATIC
    record/state.cpp
    record/state_files_win32.cpp
    record/boot_identity_win32.cpp
    record/device_name_win32.cpp
    record/boot_source_win32.cpp
    record/state_times.cpp
    record/boot_loop_guard.cpp
    record/feeder_claim_win32.cpp
    record/feeder_info.cpp
    record/fixed_command_win32.cpp
)
target_include_directories(rizrecord PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} PRIVATE ${RIZ_HEADER_ONLY})
target_link_libraries(rizrecord PUBLIC rizoperations)

# The feeder: the same file, loop and actions as on Linux; its children in job objects, and the
# kinds of check that Windows has. toml++ as headers alone (Debian builds it as a library for
# Linux only).
add_library(rizfeed STATIC
    feed/feed_config.cpp
    feed/feed_platform_win32.cpp
    feed/file_trust_win32.cpp
    feed/disk_writer.cpp
    feed/background_thread_win32.cpp
    feed/child_process_win32.cpp
    feed/child_output.cpp
    feed/check_helper_win32.cpp
    feed/check_run.cpp
    feed/check_command.cpp
    feed/check_file_age_win32.cpp
    feed/check_process_win32.cpp
    feed/check_unit.cpp
    feed/check_tcp_win32.cpp
    feed/check_load.cpp
    feed/small_file.cpp
    feed/check_memory_win32.cpp
    feed/check_disk_win32.cpp
    feed/check_temperature.cpp
    feed/check_service_win32.cpp
    feed/feed_log.cpp
    feed/feed_notify_win32.cpp
    feed/feed_metrics.cpp
    feed/device_setup.cpp
    feed/feeder.cpp
    feed/feed_actions.cpp
    feed/once.cpp
)
target_include_directories(rizfeed PRIVATE ${RIZ_HEADER_ONLY})
target_compile_definitions(rizfeed PRIVATE TOML_HEADER_ONLY=1 TOML_ENABLE_WINDOWS_COMPAT=0)
target_link_libraries(rizfeed PUBLIC rizrecord rizoperations)

add_library(rizcommandline STATIC command_line.cpp)
target_include_directories(rizcommandline PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

add_library(rizcli STATIC
    cli/arming.cpp
    cli/common_options.cpp
    cli/commands.cpp
    cli/heartbeat_start.cpp
    cli/linux_only_win32.cpp
    cli/machine_record_win32.cpp
    cli/records.cpp
    cli/report_json.cpp
    cli/report_prometheus.cpp
    cli/report_text.cpp
    cli/set.cpp
    cli/show.cpp
    cli/subcommand_line.cpp
    cli/subcommands.cpp
    cli/tell.cpp
    cli/timer_check_win32.cpp
    cli/usage.cpp
    cli/watch.cpp
    cli/feed.cpp
    cli/service_win32.cpp
)
target_include_directories(rizcli PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} PRIVATE ${RIZ_HEADER_ONLY})
target_link_libraries(rizcli PUBLIC rizfeed rizrecord rizoperations)

# The window: the rules it shares with the Qt window (window/, no toolkit there), and its
# controls. Its resources declare the themed common controls and ask for no elevation.
enable_language(RC)
add_library(rizwindow STATIC
    window/control_states.cpp
    window/field_rules.cpp
    window/error_text.cpp
    window_win32/controls.cpp
    window_win32/form5.cpp
    window_win32/form5_handlers.cpp
    window_win32/run_window.cpp
)
target_include_directories(rizwindow PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(rizwindow PUBLIC rizoperations comctl32 gdi32 user32)

add_executable(rizconfig main.cpp startup.cpp startup_window_win32.cpp
    standard_streams_win32.cpp window_win32/rizconfig.rc)
set_source_files_properties(window_win32/rizconfig.rc PROPERTIES
    OBJECT_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/window_win32/rizconfig.manifest)
target_include_directories(rizconfig PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/window_win32)
target_link_libraries(rizconfig PRIVATE rizcommandline rizcli rizwindow)
target_compile_definitions(rizconfig PRIVATE RIZ_VERSION="${PROJECT_VERSION}")

# The tests' look into the window from another process (tests/window_wine_test.cpp).
add_executable(window_probe tests/support/window_probe_win32.cpp)
target_link_options(window_probe PRIVATE -municode)
