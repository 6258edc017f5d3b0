# Installs what a Linux machine needs beside the programs: the desktop entry and its icon, the
# manual page, the systemd service and timer for the heartbeat start, the udev rule template
# and the installation guide. Included from the top-level CMakeLists.txt.

# N, the seconds between two heartbeats of the timer; keep it well below the device's waiting
# time (a third of it or less). After installing, OnUnitActiveSec in the timer is the place.
set(RIZ_HEARTBEAT_SECONDS 20 CACHE STRING "Seconds between two heartbeats of rizconfig-alive.timer")
# A heartbeat run takes well under a second; a stuck one is ended after this many seconds,
# which must stay below N.
set(RIZ_HEARTBEAT_TIMEOUT 5 CACHE STRING "Start time-out of rizconfig-alive.service, in seconds")
set(RIZ_SERIAL_GROUP dialout CACHE STRING "Group that owns serial ports (uucp on Arch)")
set(RIZ_SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING "Where the systemd units go, under the prefix")
if(NOT RIZ_HEARTBEAT_TIMEOUT LESS RIZ_HEARTBEAT_SECONDS)
    message(FATAL_ERROR "RIZ_HEARTBEAT_TIMEOUT (${RIZ_HEARTBEAT_TIMEOUT}) must be below "
                        "RIZ_HEARTBEAT_SECONDS (${RIZ_HEARTBEAT_SECONDS})")
endif()

set(riz_dist ${CMAKE_CURRENT_SOURCE_DIR}/dist)
configure_file(${riz_dist}/rizconfig-alive.service.in
               ${CMAKE_CURRENT_BINARY_DIR}/dist/rizconfig-alive.service @ONLY)
configure_file(${riz_dist}/rizconfig-alive.timer.in
               ${CMAKE_CURRENT_BINARY_DIR}/dist/rizconfig-alive.timer @ONLY)

install(FILES ${riz_dist}/rizconfig.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${riz_dist}/rizconfig.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${riz_dist}/rizconfig.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dist/rizconfig-alive.service
              ${CMAKE_CURRENT_BINARY_DIR}/dist/rizconfig-alive.timer
        DESTINATION ${RIZ_SYSTEMD_UNIT_DIR})
# A template until the board's USB ids are filled in, so it goes beside the documentation and
# not into a rules directory that udev reads.
install(FILES ${riz_dist}/70-rizconfig.rules DESTINATION ${CMAKE_INSTALL_DATADIR}/rizconfig/udev)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/install.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
