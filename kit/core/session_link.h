// session_link.h: what the layers below the session need of it, reached through hooks the
// session installs, so that no lower layer calls up into it.
//
// The output and input primitives, the caller's line and the sysop's tools run the kernel
// while they send or wait, and every public operation starts the session when it has not
// been started. The session layer installs both hooks before main (kit/session/init.cpp);
// a program that links no session (a tool that only uses the interpreter) has none, and the
// calls then do nothing.
#pragma once

namespace gh::core {

struct SessionHooks {
    void (*start)() = nullptr;       // session start (gh_init)
    void (*run_kernel)() = nullptr;  // one kernel run (gh_kernel)
};

// Installs the hooks (the session layer; tests may install their own). Returns the previous.
SessionHooks set_session_hooks(SessionHooks hooks);

// Starts the session when it has not been started yet.
void ensure_session();
// One kernel run: carrier, time, inactivity, the sysop's keys, the caller's characters.
void run_kernel();

}  // namespace gh::core
