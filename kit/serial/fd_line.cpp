// fd_line.cpp: non-blocking descriptor I/O and hang-up detection for the host line and the
// kit's own device. Which descriptors, and what DTR means, are the back ends' business.
#include "serial/fd_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace gh::serial {
namespace {

bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

// Sets O_NONBLOCK and returns the flags as they were (-1 when fd is not open).
int set_nonblocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return flags;
}

}  // namespace

uint16_t terminal_rows(int fd) {
    winsize ws{};
    if (!::isatty(fd) || ::ioctl(fd, TIOCGWINSZ, &ws) != 0) return 0;
    return ws.ws_row;
}

void SavedTerminal::make_raw(int fd) {
    termios tio{};
    if (!::isatty(fd) || ::tcgetattr(fd, &tio) != 0) return;
    fd_ = fd;
    saved_ = tio;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    // TCSANOW, not TCSAFLUSH: keys the caller typed ahead are part of the session.
    ::tcsetattr(fd, TCSANOW, &tio);
}

void SavedTerminal::restore() {
    if (!saved_) return;
    ::tcsetattr(fd_, TCSANOW, &*saved_);
    saved_.reset();
}

FdLine::FdLine(int in_fd, int out_fd) : in_(in_fd), out_(out_fd) {
    struct stat st {};
    out_is_socket_ = ::fstat(out_, &st) == 0 && S_ISSOCK(st.st_mode);
    in_flags_ = set_nonblocking(in_);
    out_flags_ = out_ == in_ ? in_flags_ : set_nonblocking(out_);
}

FdLine::~FdLine() { FdLine::close(); }

long FdLine::read(uint8_t *buf, size_t n) {
    if (hung_up_ || closed_) return -1;
    if (n == 0) return 0;
    ssize_t r = ::read(in_, buf, n);
    if (r > 0) return r;
    if (r < 0 && would_block(errno)) return 0;
    // End of file, EIO (a pty whose other side closed) or another error: the caller is gone.
    hung_up_ = true;
    return -1;
}

long FdLine::write(const uint8_t *buf, size_t n) {
    if (hung_up_ || closed_) return -1;
    if (n == 0) return 0;
    // send() with MSG_NOSIGNAL keeps a closed socket from raising SIGPIPE.
    ssize_t r = out_is_socket_ ? ::send(out_, buf, n, MSG_NOSIGNAL | MSG_DONTWAIT)
                               : ::write(out_, buf, n);
    if (r >= 0) return r;
    if (would_block(errno)) return 0;
    hung_up_ = true;
    return -1;
}

bool FdLine::carrier() { return !hung_up_ && !closed_ && !hangup_noted(); }

void FdLine::close() {
    if (closed_) return;
    closed_ = true;
    if (in_flags_ >= 0) ::fcntl(in_, F_SETFL, in_flags_);
    if (out_ != in_ && out_flags_ >= 0) ::fcntl(out_, F_SETFL, out_flags_);
    release();
}

}  // namespace gh::serial
