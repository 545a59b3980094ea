// kernel.h: the kernel's internal state and operations (gh_kernel itself is public).
//
// The chat, the file display, the output primitives and session start share this state
// with the kernel; its meaning is the kernel's.
#pragma once

#include <cstdint>
#include <ctime>

// BIOS tick count taken at the end of every kernel run; character output throttles its
// kernel runs on it (gh_putch). Defined with the kernel.
extern uint32_t _last_kernel;
// TRUE while a kernel run is in progress: a nested gh_kernel returns at once. The kernel
// releases it around gh_chat, and the session end holds it while it runs.
extern char kernal_active;
// Refresh the status line on the next run, whatever the time (the chat sets it).
extern char _force_update;
// TRUE while a door callback around the chat or the shell runs; chat-key presses are then
// deferred and shell-key presses ignored.
extern char _doing_cs_hook;
// Bit 0: the chat key was pressed while _doing_cs_hook was TRUE.
extern uint8_t _sfunc_pending;
// 's' after a stop key, 'p' after a pause key entered the input ring; the file display
// reads and resets it.
extern char _last_control_key;
// TRUE if the last key put into the input ring came from the local keyboard.
extern char sysop_key;

// Puts the kernel's timers and flags at their session-start values for the time now
// (next status refresh in 3 s, idle count from now, next minute in 60 s, the status line
// and inactivity setting as they are now). Session start calls it.
void kernel_start(std::time_t now);

// Gives up the processor until something may have happened: blocks in poll() on the caller's
// line and the sysop's console for at most one tick (~55 ms).
void giveup_slice();
