// kernel.h: the kernel's internal operations (gh_kernel itself is public).
#pragma once

// Gives up the processor until something may have happened: blocks in poll() on the caller's
// line and the sysop's console for at most one tick (~55 ms).
void giveup_slice();
