// session_link.cpp: the session's hooks for the layers below it.
#include "core/session_link.h"

#include "core/session_state.h"

namespace gh::core {
namespace {

constinit SessionHooks hooks{};

}  // namespace

SessionHooks set_session_hooks(SessionHooks h) {
    SessionHooks old = hooks;
    hooks = h;
    return old;
}

void ensure_session() {
    if (!inited && hooks.start) hooks.start();
}

void run_kernel() {
    if (hooks.run_kernel) hooks.run_kernel();
}

}  // namespace gh::core
