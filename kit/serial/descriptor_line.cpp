// descriptor_line.cpp: checking a descriptor before it becomes the caller's line, and holding
// it for the session. What runs on it is the host line's (host_line.cpp): the same rules on
// one descriptor instead of standard input and output.
#include "serial/descriptor_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "serial/host_line.h"

namespace gh::serial {
namespace {

int held = -1;

}  // namespace

std::unique_ptr<Line> open_descriptor_line(int fd, const std::string &named_by, std::string &error) {
    const std::string what = "Descriptor " + std::to_string(fd) + " (" + named_by + ")";
    struct stat st {};
    if (fd < 0 || ::fcntl(fd, F_GETFD) < 0 || ::fstat(fd, &st) != 0) {
        error = what + " is not open: no line to the caller.";
        return nullptr;
    }
    // Both directions go through the one descriptor: a socket, or a terminal (a serial device
    // or a pty). A file or a pipe cannot carry a caller.
    if (!S_ISSOCK(st.st_mode) && !(S_ISCHR(st.st_mode) && ::isatty(fd))) {
        error = what + " is not a socket or a terminal.";
        return nullptr;
    }
    auto line = open_host_line(fd, fd);
    if (!line) {
        error = what + " cannot be used.";
        return nullptr;
    }
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    held = fd;
    return line;
}

std::optional<int> held_line_descriptor() {
    if (held < 0) return std::nullopt;
    return held;
}

void release_line_descriptor() {
    if (held < 0) return;
    ::close(held);
    held = -1;
}

}  // namespace gh::serial
