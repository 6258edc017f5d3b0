// An end that comes from elsewhere than a signal or a console event (the Windows service
// manager's stop, on its own thread): the holder's loop ends as it would on `signal`.
// Windows only (holder_loop_win32.cpp).
#pragma once

void RequestEnd(int signal);
