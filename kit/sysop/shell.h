// shell.h: child programs run while the caller waits, and the sysop's shell.
//
// gh_spawnvpe (gatehouse.h) runs a program with the session handled around it: the local
// screen, window, attribute and cursor saved and put back, the sysop's console stepping aside
// for the child and redrawn afterwards, the current directory remembered and restored, the
// caller's line drained and closed for the child and opened again, the caller's time frozen
// (the sysop's shell, or gh_spawn_freeze_time) or the whole minutes spent deducted, the
// inactivity count started afresh and everything the caller typed meanwhile dropped.
// _spawnvpe and _spawnve are the same without the session handling, with and without the
// PATH search; all three write the swap file (swap.h) while the child runs, unless
// SwappingDisable says not to.
//
// A child runs on the sysop's terminal when the console has one, else on the door's own
// standard descriptors that are not the caller's line (/dev/null for those); it never
// inherits a descriptor of the caller's line.
//
// Left to others: the shell key and its texts and log lines (the kernel, kit/session), the
// process itself (platform/child.h), the swap file's rules (swap.h).
#pragma once

#include <cstdint>

// The spawns without the session handling (see above); results as gh_spawnvpe's, with errno.
int16_t _spawnvpe(int16_t mode, const char *path, char *const argv[], char *const envp[]);
int16_t _spawnve(int16_t mode, const char *path, char *const argv[], char *const envp[]);

namespace gh::sysop {

// The sysop's shell: COMSPEC when set, else SHELL, else /bin/sh.
const char *shell_program();
// The terminal the sysop's keys come from, which a child may use; -1 when the console has
// none (headless: then there is no sysop's shell).
int sysop_terminal();

}  // namespace gh::sysop
