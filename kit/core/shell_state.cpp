// shell_state.cpp: is_shell (shell_state.h), FALSE until the kernel runs the sysop's shell.
#include "core/shell_state.h"

#include "gatehouse.h"

char is_shell = FALSE;
