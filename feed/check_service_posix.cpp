// service: a Windows service's state. The file's reader refuses the kind on Linux (systemd's
// units are the `unit` check), so no run gets here.
#include "feed/check_kinds.h"

ChildOutcome CheckService(const CheckConfig& check) {
    return {false, check.service + ": a check of Windows: not on this system"};
}
