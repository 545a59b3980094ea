// host_line.cpp: the host's line on standard input and output (method 1), and on one
// descriptor handed over instead (descriptor_line.h). The descriptor mechanics and raw mode are
// fd_line's; this file decides what DTR means on such a line and sets a socket's TCP_NODELAY.
#include "serial/host_line.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "serial/fd_line.h"

namespace gh::serial {
namespace {

bool is_socket(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// True when both descriptors are the same terminal device (a pty on fd 0 and fd 1).
bool same_device(int a, int b) {
    struct stat sa {}, sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino && sa.st_rdev == sb.st_rdev;
}

class HostLine : public FdLine {
public:
    HostLine(int in_fd, int out_fd) : FdLine(in_fd, out_fd), socket_(is_socket(out_fd)) {
        // Keys echoed and screens drawn leave at once rather than waiting to fill a segment.
        // (A socket that is not TCP refuses the option; it has no such delay to lose.)
        if (socket_) {
            int on = 1;
            ::setsockopt(out_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        in_tty_.make_raw(in_fd);
        if (out_fd != in_fd && !same_device(in_fd, out_fd)) out_tty_.make_raw(out_fd);
    }
    ~HostLine() override { close(); }

    void set_dtr(bool raise) override {
        // No modem lines: raising is a no-op, dropping ends the connection.
        if (raise || hung_up() || closed()) return;
        if (socket_) {
            ::shutdown(out_fd(), SHUT_RDWR);
        } else if (::isatty(out_fd())) {
            // A serial device hangs up its modem; a pty has no modem lines and refuses.
            int bit = TIOCM_DTR;
            ::ioctl(out_fd(), TIOCMBIC, &bit);
        }
        // A pipe or pty cannot be hung up from this side; the caller counts as gone, and the
        // host sees the door end.
        mark_hung_up();
    }

protected:
    void release() override {
        out_tty_.restore();
        in_tty_.restore();
    }

private:
    bool socket_;
    SavedTerminal in_tty_;
    SavedTerminal out_tty_;
};

}  // namespace

std::unique_ptr<Line> open_host_line(int in_fd, int out_fd) {
    if (::fcntl(in_fd, F_GETFD) < 0 || ::fcntl(out_fd, F_GETFD) < 0) return nullptr;
    // A write to a pipe whose reader has gone raises SIGPIPE, which would end the door before
    // it writes the drop file back; ignored, the write fails with EPIPE and reads as a hang-up.
    // (Sockets use MSG_NOSIGNAL.) A handler someone installed is left alone.
    struct sigaction old {};
    if (::sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
        std::signal(SIGPIPE, SIG_IGN);
    return std::make_unique<HostLine>(in_fd, out_fd);
}

}  // namespace gh::serial
