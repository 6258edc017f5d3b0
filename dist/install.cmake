# Installs what a Linux machine needs beside the programs: the desktop entry, its icons and its
# AppStream metainfo, the manual pages, bash completion, the systemd service and timer for the
# heartbeat start with its options file, the feeder's units and sample file, the udev rule
# template and the installation guide.
# Included from the top-level CMakeLists.txt.
#
# The files that name other installed files (the units, rizconfig.1, the options file) are
# written by `cmake --install` itself, from the prefix of that install (install_configured.cmake):
# a tree configured for /usr/local and installed with --prefix /usr names /usr paths.

# N, the seconds between two heartbeats of the timer; keep it well below the device's waiting
# time (a third of it or less). After installing, OnUnitActiveSec in the timer is the place.
set(RIZ_HEARTBEAT_SECONDS 20 CACHE STRING "Seconds between two heartbeats of rizconfig-alive.timer")
# A heartbeat run takes well under a second; a stuck one is ended after this many seconds,
# which must stay below N.
set(RIZ_HEARTBEAT_TIMEOUT 5 CACHE STRING "Start time-out of rizconfig-alive.service, in seconds")
set(RIZ_SERIAL_GROUP dialout CACHE STRING "Group that owns serial ports (uucp on Arch)")
set(RIZ_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING
    "Where the systemd units go: under the prefix, or an absolute path")
set(RIZ_SYSTEMD_SLEEP_DIR lib/systemd/system-sleep CACHE STRING
    "Where systemd-sleep's hooks go: under the prefix, or an absolute path")
if(NOT RIZ_HEARTBEAT_TIMEOUT LESS RIZ_HEARTBEAT_SECONDS)
    message(FATAL_ERROR "RIZ_HEARTBEAT_TIMEOUT (${RIZ_HEARTBEAT_TIMEOUT}) must be below "
                        "RIZ_HEARTBEAT_SECONDS (${RIZ_HEARTBEAT_SECONDS})")
endif()

set(riz_dist ${CMAKE_CURRENT_SOURCE_DIR}/dist)

install(FILES ${riz_dist}/rizconfig.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${riz_dist}/org.rizconfig.rizconfig.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${riz_dist}/rizconfig.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${riz_dist}/rizsim.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${riz_dist}/rizconfig.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME rizconfig)
# A template until the board's USB ids are filled in, so it goes beside the documentation and
# not into a rules directory that udev reads.
install(FILES ${riz_dist}/70-rizconfig.rules DESTINATION ${CMAKE_INSTALL_DATADIR}/rizconfig/udev)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/install.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The feeder's sample file; the feeder reads /etc/rizconfig/feed.toml, which the package does
# not lay down, so the unit stays off until the administrator writes one.
install(FILES ${riz_dist}/feed.toml DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# Examples to copy into place by hand: alert rules for Prometheus, and an apt configuration
# that holds the watchdog for a package run (not active by default: it stops the device).
install(FILES ${riz_dist}/rizconfig-alerts.yml DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${riz_dist}/80rizconfig-hold.apt.conf DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        RENAME 80rizconfig-hold)

# PNG icons beside the SVG, for the menus and docks that take no SVG. Rendered from the SVG at
# build time, so that the SVG stays the one source of the picture.
set(RIZ_PNG_ICONS AUTO CACHE STRING "PNG icons rendered with rsvg-convert: AUTO (when it is found), ON or OFF")
set_property(CACHE RIZ_PNG_ICONS PROPERTY STRINGS AUTO ON OFF)
if(NOT RIZ_PNG_ICONS STREQUAL "OFF")
    find_program(RIZ_RSVG_CONVERT rsvg-convert)
    if(NOT RIZ_RSVG_CONVERT AND RIZ_PNG_ICONS STREQUAL "ON")
        message(FATAL_ERROR "RIZ_PNG_ICONS=ON needs rsvg-convert (Debian package librsvg2-bin)")
    endif()
endif()
if(RIZ_RSVG_CONVERT AND NOT RIZ_PNG_ICONS STREQUAL "OFF")
    set(riz_pngs)
    foreach(size 16 24 32 48 64 128 256)
        set(png ${CMAKE_CURRENT_BINARY_DIR}/dist/icons/${size}x${size}/rizconfig.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/dist/icons/${size}x${size}
            COMMAND ${RIZ_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${riz_dist}/rizconfig.svg
            DEPENDS ${riz_dist}/rizconfig.svg
            VERBATIM)
        install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
        list(APPEND riz_pngs ${png})
    endforeach()
    add_custom_target(rizconfig_icons ALL DEPENDS ${riz_pngs})
elseif(NOT RIZ_PNG_ICONS STREQUAL "OFF")
    message(STATUS "rsvg-convert not found: the icon is installed as SVG only")
endif()

# The manual page in the build tree too, for the configured prefix, so that
# `man build/man/man1/rizconfig.1` reads it before anything is installed (and ./test lints it);
# the installed one is written again for the prefix of that install.
function(riz_write_build_manual)
    foreach(dir SYSTEMD_UNIT_DIR SYSTEMD_SLEEP_DIR)
        if(IS_ABSOLUTE "${RIZ_${dir}}")
            set(RIZ_FULL_${dir} "${RIZ_${dir}}")
        else()
            set(RIZ_FULL_${dir} "${CMAKE_INSTALL_PREFIX}/${RIZ_${dir}}")
        endif()
    endforeach()
    set(RIZ_FULL_WINDOW_PROGRAM "${CMAKE_INSTALL_FULL_LIBEXECDIR}/rizconfig/rizconfig-window")
    configure_file(${riz_dist}/rizconfig.1.in ${PROJECT_BINARY_DIR}/man/man1/rizconfig.1 @ONLY)
    configure_file(${riz_dist}/rizsim.1 ${PROJECT_BINARY_DIR}/man/man1/rizsim.1 COPYONLY)
endfunction()
riz_write_build_manual()

configure_file(${riz_dist}/install_configured.cmake.in
               ${CMAKE_CURRENT_BINARY_DIR}/dist/install_configured.cmake @ONLY)
install(SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/dist/install_configured.cmake)
