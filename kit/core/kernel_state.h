// kernel_state.h: the kernel's state that the layers below the session read and set: the
// output primitives throttle on the last run, the chat and the page ask for a status refresh,
// the file display reads the stop and pause keys. Its meaning is the kernel's
// (kit/session/kernel.cpp); it lives here, below every layer, so none has to reach up for it.
#pragma once

#include <cstdint>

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
