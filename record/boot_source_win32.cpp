// Which Windows service sent a boot's first heartbeat is not asked: the boot-loop rule weighs no
// Windows boot yet.
#include "record/boot_source.h"

bool HeartbeatSourceStartedWithBoot() {
    return false;
}
