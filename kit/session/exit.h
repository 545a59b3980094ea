// exit.h: the session end's internals (gh_exit itself is public): why a session ends, the
// errorlevel and hang-up that go with each reason, and the program-exit handler.
#pragma once

#include <cstdint>

// How a session ends. The first five are the kernel's reasons and the values of _exitreason;
// door_returned is the program-exit handler's (the door's main returned).
enum class Ending : uint8_t {
    carrier_lost = 1,
    sysop_hangup = 2,  // the hang-up key, and the lock-out key after it zeroed the security
    time_used = 3,
    inactivity = 4,
    drop_to_bbs = 5,
    door_returned = 6,
};

// The exit code for an ending: its own number, or gh_errorlevel[2..7] when
// gh_errorlevel[0] is TRUE.
uint8_t ending_errorlevel(Ending ending);
// Whether the ending hangs up on the caller.
bool ending_hangs_up(Ending ending);

// Ends the session for a kernel reason: sets _exitreason, then gh_exit with the reason's
// errorlevel and hang-up. Returns only when gh_exit does (gh_noexit).
void end_session(Ending ending);

// The program-exit handler: ends a running session once when the door's main returns
// (gh_exit with _preorexit TRUE, so the process keeps the exit code it already has).
void _preexit();
