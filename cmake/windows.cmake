# The Windows build: rizconfig.exe, the command line and the heartbeat start, from the same
# sources as on Linux with the _win32 files in place of the _posix ones. Not in it: the window
# (Qt), the feeder, the state record and the sleep hook, whose Linux-only subcommands are
# refused in one line. Static, so that the program needs no DLL beside it.
# The header-only libraries come from the build machine's Debian packages, seen through a
# directory of their own (the machine's /usr/include as a whole is not for this compiler).
set(RIZ_HEADER_ONLY ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${RIZ_HEADER_ONLY})
foreach(library CLI nlohmann)
    if(NOT EXISTS ${RIZ_HEADER_ONLY}/${library})
        file(CREATE_LINK /usr/include/${library} ${RIZ_HEADER_ONLY}/${library} SYMBOLIC)
    endif()
endforeach()

# localtime_r, as on Linux, from mingw-w64's time.h.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
add_link_options(-static -static-libgcc -static-libstdc++)
# The relay pipe's access list and the users of its ends.
link_libraries(advapi32)
# GCC 12 warns of overlapping copies inside std::string that cannot happen (its bug 105329).
add_compile_options(-Wno-restrict)

add_library(rizlink STATIC
    link/port_table_win32.cpp
    link/serial_port_win32.cpp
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

add_library(rizcommandline STATIC command_line.cpp)
target_include_directories(rizcommandline PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

add_library(rizcli STATIC
    cli/arming.cpp
    cli/common_options.cpp
    cli/commands.cpp
    cli/heartbeat_start.cpp
    cli/linux_only_win32.cpp
    cli/records_win32.cpp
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
    record/state_win32.cpp
    record/device_name_win32.cpp
    record/state_times.cpp
    record/boot_loop_guard.cpp
    record/feeder_claim_win32.cpp
    record/feeder_info.cpp
)
target_include_directories(rizcli PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} PRIVATE ${RIZ_HEADER_ONLY})
target_link_libraries(rizcli PUBLIC rizoperations)

add_executable(rizconfig main.cpp startup.cpp startup_window_win32.cpp
    standard_streams_win32.cpp)
target_link_libraries(rizconfig PRIVATE rizcommandline rizcli)
target_compile_definitions(rizconfig PRIVATE RIZ_VERSION="${PROJECT_VERSION}")
