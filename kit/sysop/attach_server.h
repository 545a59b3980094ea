// attach_server.h: the sysop's console offered on a Unix-domain socket while the session runs.
//
// A sysop whose nodes run headless under a host service attaches to a session with gh-console
// (from a terminal or a browser). The session listens on a socket of mode 0600, by default in
// the per-user directory (platform/attach_paths.h); peers whose credentials are neither the
// door's user nor root are refused and logged. Each watcher is sent who the session is and the
// whole page, then the changes, paced like the presenter, and sends keys that the kernel takes
// as keys of the local keyboard (platform/attach_protocol.h has the messages). All of it runs
// in the kit's wait and never blocks the door: a watcher that does not read misses changes and
// is sent the whole page once it reads again; one whose connection fails is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gh::sysop {

// How many watchers may be attached at once.
inline constexpr int kMaxWatchers = 8;
// Keys held for the kernel; a watcher's further keys wait in its socket until there is room.
inline constexpr std::size_t kMaxHeldKeys = 64;

// Where the session offers its console: the configuration keyword ConsoleSocket and the
// command line's --console both give a path or "off" (any case); the command line wins.
// Without either, the default path.
void set_console_socket(std::string_view value, bool from_command_line);
// Back to the default path, for both (the tests, between sessions).
void reset_console_socket();

// Who the session is, told to every watcher on attach.
struct SessionIdentity {
    std::string program;  // the door's name
    std::string file_name;  // the program's file name, for the default socket name
    uint16_t node = 0;
    std::string caller;
    int64_t since = 0;  // calendar seconds: when the caller entered the door
};

// Starts offering the console for the session. Every failure (the socket's directory is not
// this user's, the path is too long, a live session already answers there, the socket cannot
// be made) is logged and leaves the session without one; it never stops the door.
// Returns whether the console is offered.
bool attach_open(const SessionIdentity &who);
// Sends every watcher the reason and closes the connections, and removes the socket (when the
// path still names it). Nothing when the console is not offered.
void attach_close(std::string_view reason);
// The socket's path while the console is offered, else empty.
const std::string &attach_socket_path();

// The next key a watcher sent, or -1. *watcher (when not null) is set to that watcher's id.
int attached_key(int *watcher);
// A text for one watcher alone (the answer to a key it may not use).
void attach_notice(int watcher, std::string_view text);
// What the status line shows changed (the minutes, the flags): the watchers are told, at the
// page's pace.
void attach_status_changed();
// How many watchers are attached.
int attached_watchers();

}  // namespace gh::sysop
