// init.cpp: session start. (Placeholder until session start lands: marks the session
// started so the kit's operations can run.)
#include "gatehouse.h"
#include "session/session_state.h"

void gh_init(void) {
    if (inited) return;
    inited = TRUE;
}
