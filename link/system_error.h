// The system's own words for a Windows error code (GetLastError, WSAGetLastError), without the
// line end and full stop it ends them with; "error N" where it has none.
#pragma once

#include <string>

std::string SystemError(unsigned long code);
