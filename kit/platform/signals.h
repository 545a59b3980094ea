// signals.h: the host's signals that end a session, SIGHUP and SIGTERM.
//
// A BBS host sends SIGHUP when the caller's connection is gone and SIGTERM when it stops the
// node (and kills the door about 5 seconds later). Neither may end the process on the spot:
// the drop file and the log still have to be written. The handlers installed here only note
// the signal; the kernel's carrier step asks termination_noted() and ends the session through
// the ordinary session end. What a noted hang-up means to the caller's line is the line's
// business: the session layer hands its own async-signal-safe callback to the installer.
#pragma once

namespace gh::platform {

// Installs the SIGHUP and SIGTERM handlers. Each signal also wakes the kit's wait (a byte on
// a pipe the event loop watches), so it is acted on at once, however long the wait. on_hangup,
// when not null, is called from the SIGHUP handler and must be async-signal-safe. Installing
// again replaces the callback.
void install_session_signals(void (*on_hangup)() noexcept);
// Makes SIGWINCH wake the kit's wait too, keeping the handler found (the presenter's terminal
// library turns the signal into a resize key). Called once the presenter is open.
void install_resize_signal();
// True once after each SIGWINCH: the sysop's terminal changed size.
bool take_resize() noexcept;

// True once SIGHUP or SIGTERM has arrived.
bool termination_noted() noexcept;
// The signal that arrived first (SIGHUP or SIGTERM); 0 when none.
int noted_signal() noexcept;
// Forgets noted signals (tests; a session started afresh).
void clear_noted_signals() noexcept;

}  // namespace gh::platform
