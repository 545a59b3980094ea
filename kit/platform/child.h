// child.h: child programs: finding them, their limits, starting them and waiting for them.
//
// A door runs a program while its caller waits (the sysop's shell, a door's own tools). This
// file does the process side: which file a name means (".com", then ".exe", then the name as
// it stands; a name with a full stop in its last component only as given), the PATH search
// (directories of at most kPathEntryMax characters), the environment and argument limits, and
// the run itself: fork and exec with the standard descriptors a caller chooses and no other
// descriptor of the door's, Ctrl-C, Ctrl-\ and Ctrl-Z (SIGINT, SIGQUIT, SIGTSTP) ignored by the
// door while the child runs, a blocking wait (nothing else of the door runs meanwhile) and the
// result as a 16-bit value. Failures are -1 with a POSIX errno.
//
// Left to others: what the session does around a child (the screen, the line, the time: the
// sysop layer's shell.cpp), and what is written to a swap file while the child runs (a
// ChildSetup the caller hands in).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gh::platform {

// The environment handed to a child: its strings, a NUL after each and one more NUL.
inline constexpr std::size_t kChildEnvironmentMax = 32766;
// The command tail: a space and each argument after the first.
inline constexpr std::size_t kCommandTailMax = 125;
// A PATH directory longer than this is passed over.
inline constexpr std::size_t kPathEntryMax = 66;

// Where the child's standard input, output and error come from: a descriptor of the door's,
// or -1 for /dev/null. No other descriptor of the door reaches the child.
struct ChildStdio {
    std::array<int, 3> fd{-1, -1, -1};
};

// What runs once the child is found and its limits are checked, just before it starts, and
// after it has ended (or failed to start): the swap file. start() returns 0, or an errno that
// keeps the child from running; finish() runs whenever start() returned 0.
class ChildSetup {
public:
    virtual ~ChildSetup() = default;
    virtual int start() { return 0; }
    virtual void finish() {}
};

struct SpawnRequest {
    ChildStdio stdio;
    ChildSetup *setup = nullptr;  // none: nothing around the child
};

// Runs a program and waits for it. mode must be 0 (wait), else EINVAL. path is the program's
// name (backslashes count as separators, a drive letter is dropped); argv a null-terminated
// list whose element 0 is the program's own name (null: no arguments); envp a
// null-terminated environment (null: the door's own). Returns the child's exit code in the
// low byte and how it ended in the high byte (0 a normal exit, else the number of the signal
// that killed it), or -1 with errno: ENOENT (no such program), E2BIG (environment or command
// tail too long), EINVAL (mode), what the ChildSetup refused with, or why exec failed
// (EACCES, ENOEXEC, ...).
int16_t spawn_ve(int16_t mode, const char *path, char *const argv[], char *const envp[],
                 const SpawnRequest &request);
// spawn_ve, and when the name is not found and has no directory part, each PATH directory in
// turn (colon-separated, empty and over-long entries passed over) until a result that is not
// ENOENT.
int16_t spawn_vpe(int16_t mode, const char *path, char *const argv[], char *const envp[],
                  const SpawnRequest &request);

// The pieces, for the tests and for whoever needs one of them.

// True when the name says where it is: a slash or backslash anywhere, or a drive letter.
bool has_directory_part(std::string_view name);
// The file a program name means: with a full stop in its last component the name itself, if
// it is a regular file; else name.com, name.exe, then the name, the first that is one.
std::optional<std::string> find_program(std::string_view name);
// The names the PATH search tries for name, in order, from a PATH value.
std::vector<std::string> path_candidates(std::string_view name, std::string_view path_value);
// Bytes of the environment block for envp (null: the door's own environment).
std::size_t environment_block_size(char *const envp[]);
// Bytes of the command tail for argv (null: 0).
std::size_t command_tail_size(char *const argv[]);

// Starts file with argv (argv[0] included) and envp and waits for it; the result as
// spawn_ve gives it, -1 with *error when it could not be started. A child whose terminal is
// the one the door is in the foreground of gets that terminal's foreground while it runs (it
// is in a process group of its own); a child without one runs in a session of its own, away
// from any terminal of the door's. A child that is stopped is continued: the door has no job
// control to offer and must not wait for ever.
int16_t run_program(const std::string &file, char *const argv[], char *const envp[],
                    const ChildStdio &stdio, int *error);

// Called in the door once a child has started, before the door waits for it (tests: to move
// a fake clock or act "while the child runs"). nullptr removes it.
void set_child_running_hook(void (*hook)(void *), void *context);

}  // namespace gh::platform
