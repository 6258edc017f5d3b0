// The name under which the record keeps what was done to a device (its stops, its starts, its
// hold): the same board by the same name, whichever ttyACM node it came back under after a
// replug. That is the /dev/serial/by-id/ link that points at it when there is one, else the
// node's resolved path. $RIZCONFIG_BY_ID_DIR stands in for /dev/serial/by-id (for tests).
//
// An empty name is a device not known yet (a feeder that scans and has fed nothing).
#pragma once

#include <string>

std::string DeviceRecordName(const std::string& path);
