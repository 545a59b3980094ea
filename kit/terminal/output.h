// output.h: the output primitives' internals that other terminal code shares.
#pragma once

#include <cstdint>

// Sends one character to the caller (when remote), then runs the kernel if at least
// KERNEL_THROTTLE_TICKS ticks have passed since it last ran, or the tick count wrapped.
void _remotechar(char ch);

// Character output runs the kernel at most once per this many BIOS ticks (~0.22 s).
inline constexpr uint32_t KERNEL_THROTTLE_TICKS = 4;
