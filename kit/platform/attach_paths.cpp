// attach_paths.cpp: the per-user directory of console sockets and the sockets' names.
#include "platform/attach_paths.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace gh::platform {

std::string console_socket_dir() {
    // An empty or relative value counts as unset. A relative one would name a different directory
    // for each process's working directory.
    if (const char *run = std::getenv("XDG_RUNTIME_DIR"); run && run[0] == '/')
        return std::string(run) + "/gatehouse";
    return "/tmp/gatehouse-" + std::to_string(::geteuid());
}

std::string private_socket_dir(std::string *why) {
    std::string dir = console_socket_dir();
    // EEXIST is the normal case once a first session has run, so it goes on to the checks below
    // instead of failing.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = "cannot make " + dir + ": " + std::strerror(errno);
        return {};
    }
    // In /tmp anyone may have made it first: use it only when it is this user's alone.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        *why = "cannot read " + dir + ": " + std::strerror(errno);
        return {};
    }
    // lstat() reports a symbolic link as itself, so a link to a good directory fails S_ISDIR. Mode
    // 0700 & 077 is 0 and passes; 0750 & 077 is 050 and is refused.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        *why = dir + " is not a directory of this user's alone (mode 0700)";
        return {};
    }
    return dir;
}

std::string console_socket_name(std::string_view program, uint16_t node) {
    std::string name;
    for (char ch : program) {
        const bool kept = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                          (ch >= '0' && ch <= '9') || ch == '.' || ch == '_' || ch == '-';
        // A slash becomes '_' too, so the result stays one path component: "a/b" on node 3 gives
        // "a_b-node3.sock".
        name += kept ? ch : '_';
    }
    // An empty name becomes "door" and ".x" becomes "door.x", so no socket is a hidden file.
    if (name.empty() || name[0] == '.') name.insert(0, "door");
    return name + "-node" + std::to_string(node) + ".sock";
}

std::size_t max_socket_path() { return sizeof(sockaddr_un::sun_path) - 1; }

std::optional<sockaddr_un> socket_address(const std::string &path) {
    if (path.empty() || path.size() > max_socket_path()) return std::nullopt;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The size check above leaves room for the NUL that the + 1 copies.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

}  // namespace gh::platform
