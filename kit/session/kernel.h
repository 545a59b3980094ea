// kernel.h: the kernel's internal state and operations (gh_kernel itself is public).
//
// The chat, the file display, the output primitives and session start share this state
// with the kernel; its meaning is the kernel's.
#pragma once

#include <cstdint>
#include <ctime>

#include "core/kernel_state.h"

// Puts the kernel's timers and flags at their session-start values for the time now (idle
// count from now, next minute in 60 s, the status line, what it shows and the inactivity
// setting as they are now) and enters its timers in the kit's wait. Session start calls it.
void kernel_start(std::time_t now);

