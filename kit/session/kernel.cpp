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

#include <poll.h>

#include "platform/console.h"
#include "screen/phys.h"
#include "serial/line.h"
#include "session/kernel.h"

void giveup_slice() {
    phys_present(true);
    pollfd fds[2];
    int n = 0;
    if (auto *l = gh::serial::line(); l && l->poll_fd() >= 0) fds[n++] = {l->poll_fd(), POLLIN, 0};
    if (int fd = gh::platform::console().poll_fd(); fd >= 0) fds[n++] = {fd, POLLIN, 0};
    ::poll(fds, static_cast<nfds_t>(n), 55);
}
