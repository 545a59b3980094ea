// attach_paths.h: where the sessions' console sockets live.
//
// By default every session of a user puts its socket in one directory of that user's:
// $XDG_RUNTIME_DIR/gatehouse, else /tmp/gatehouse-<uid>, mode 0700, named
// <program>-node<N>.sock. The door makes the directory; gh-console lists it.
#pragma once

#include <sys/un.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gh::platform {

// The per-user directory, not created.
std::string console_socket_dir();

// The directory made when missing (mode 0700) and checked: a directory of its own (no
// link), owned by this user, that no one else may enter. Empty with *why set otherwise.
std::string private_socket_dir(std::string *why);

// "<program>-node<N>.sock", the program's name kept to letters, digits, '.', '_' and '-'.
std::string console_socket_name(std::string_view program, uint16_t node);

// The longest path a Unix-domain socket can have, without the terminating NUL.
std::size_t max_socket_path();

// The address of the Unix-domain socket at path (for bind and connect, with sizeof the
// result as its length); nothing when the path is empty or too long for a socket.
std::optional<sockaddr_un> socket_address(const std::string &path);

}  // namespace gh::platform
