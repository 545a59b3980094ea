// sessions.h: finding the sessions gh-console can reach and connecting to one.
//
// Sessions put their console sockets in the per-user directory (platform/attach_paths.h)
// unless the sysop named another path; gh-console lists that directory, and takes a node
// number (looked up there) or a socket path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/attach_protocol.h"

namespace gh::console_tool {

// A session that answered: its socket and what its hello said.
struct Session {
    std::string path;
    gh::platform::attach::Hello hello;
};

// A connected socket: the descriptor (close-on-exec, blocking) or why there is none.
struct Connection {
    int fd = -1;
    std::string error;
};

// Connects to a console socket. The error names the path and says what is wrong in a
// sysop's words (no such file, not a socket, no door answers there, not allowed).
Connection connect_socket(const std::string &path);

// Reads messages until the hello, waiting at most timeout_ms; nothing, with *why set when
// given, when the peer sent something else first, closed (a door refuses a watcher of
// another user that way), or was too slow. Bytes after the hello stay in reader.
std::optional<gh::platform::attach::Hello> read_hello(int fd, gh::platform::attach::Reader &reader,
                                                      int timeout_ms, std::string *why = nullptr);

// Every session in the directory whose socket answers with a hello, by node. Sockets of
// doors that died and files that are not sockets are passed over.
std::vector<Session> list_sessions(const std::string &dir);

// The socket a command-line argument means: a node number (digits only) looked up among the
// sessions in dir, or else a path. Empty with *why set when the node has no session there
// (or more than one).
std::string resolve_target(const std::string &arg, const std::string &dir, std::string *why);

}  // namespace gh::console_tool
