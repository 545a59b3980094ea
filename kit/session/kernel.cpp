// kernel.cpp: the kernel. (Placeholder until the kernel lands: it only moves characters
// waiting on the caller's line into the input ring.)
#include "gatehouse.h"
#include "serial/com.h"
#include "session/session_state.h"
#include "terminal/input.h"

void gh_kernel(void) {
    if (!inited) gh_init();
    if (gh_control.baud == 0) return;
    while (_com_inbound()) add_to_buffer(static_cast<char>(_com_getchar()), 0);
}
