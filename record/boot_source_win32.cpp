// Windows keeps no state record yet, so no boot's first heartbeat is weighed: none is asked.
#include "record/boot_source.h"

bool HeartbeatSourceStartedWithBoot() {
    return false;
}
