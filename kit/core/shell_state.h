// shell_state.h: the one piece of the sysop shell's state that two layers share: is_shell,
// set by the kernel (kit/session) while the sysop's shell runs and read by the session
// handling around a child program (kit/sysop/shell.cpp), which keeps the caller's time
// standing still for it. Kept here, below both, so that neither reaches the other.
#pragma once

// TRUE while the kernel runs the sysop's shell.
extern char is_shell;
