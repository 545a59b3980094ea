// device_line.cpp: the kit's own serial driver (method 2) on a serial device. Which port and
// rate to use, and the ring buffers, are com.cpp's; the descriptor mechanics are fd_line's.
#include "serial/device_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <utility>

#include "serial/fd_line.h"
#include "core/critical.h"

namespace gh::serial {
namespace {

constexpr uint32_t UART_CLOCK_RATE = 115200;  // the divisor rule: 115200 / rate, no remainder

constexpr std::array<std::pair<uint32_t, speed_t>, 15> posix_speeds{{
    {50, B50},       {75, B75},       {150, B150},     {200, B200},     {300, B300},
    {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},   {4800, B4800},
    {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
}};

class DeviceLine : public FdLine {
public:
    DeviceLine(int fd, bool modem_lines) : FdLine(fd, fd), fd_(fd), modem_lines_(modem_lines) {}
    ~DeviceLine() override { close(); }

    bool carrier() override {
        if (!FdLine::carrier()) return false;
        if (!modem_lines_) return true;
        if (!checked_) check_carrier();
        return carrier_detect_;
    }
    // With CLOCAL the device gives no event when carrier drops: the modem lines are looked at
    // once a second while the door waits, and on the first question after opening.
    uint64_t carrier_check_ms() const override { return modem_lines_ ? kCarrierCheckMs : 0; }
    void check_carrier() override {
        if (!modem_lines_ || closed()) return;
        int bits = 0;
        checked_ = true;
        // A device that stops answering the question keeps the last answer; its reads and
        // writes still report a hang-up.
        if (::ioctl(fd_, TIOCMGET, &bits) == 0) carrier_detect_ = (bits & TIOCM_CAR) != 0;
    }

    void set_dtr(bool raise) override {
        if (closed()) return;
        if (modem_lines_) {
            int bit = TIOCM_DTR;
            ::ioctl(fd_, raise ? TIOCMBIS : TIOCMBIC, &bit);
        } else if (!raise) {
            mark_hung_up();  // no modem lines: dropping DTR ends the connection
        }
    }

    SavedTerminal &terminal() { return tty_; }

protected:
    void release() override {
        tty_.restore();
        ::close(fd_);
    }

private:
    static constexpr uint64_t kCarrierCheckMs = 1000;
    int fd_;
    bool modem_lines_;
    bool checked_ = false;
    bool carrier_detect_ = true;
    SavedTerminal tty_;
};

}  // namespace

std::optional<std::string> device_path_for_port(int port) {
    if (port < 0) return std::nullopt;
    std::string var = "GH_COM" + std::to_string(port + 1);
    if (const char *named = std::getenv(var.c_str()); named && *named) return std::string(named);
    std::string dev = "/dev/ttyS" + std::to_string(port);
    struct stat st {};
    if (::stat(dev.c_str(), &st) != 0) return std::nullopt;
    return dev;
}

std::optional<speed_t> device_speed_for_rate(uint32_t baud) {
    if (baud == 0 || baud > UART_CLOCK_RATE || UART_CLOCK_RATE % baud != 0) return std::nullopt;
    for (auto [rate, speed] : posix_speeds)
        if (rate == baud) return speed;
    return std::nullopt;
}

std::unique_ptr<Line> open_device_line(int port, uint32_t baud) {
    auto path = device_path_for_port(port);
    if (!path) gh_critical_error("Serial port address unknown.");
    // O_NOCTTY: the caller's line must never become the door's controlling terminal, or a
    // modem hang-up would signal the door and the line would reach the sysop's keys.
    int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio{};
    if (fd < 0 || !::isatty(fd) || ::tcgetattr(fd, &tio) != 0) {
        if (fd >= 0) ::close(fd);
        gh_critical_error("No UART at specified port address.");
    }
    int bits = 0;
    bool modem_lines = ::ioctl(fd, TIOCMGET, &bits) == 0;
    auto dev = std::make_unique<DeviceLine>(fd, modem_lines);
    dev->terminal().make_raw(fd);

    termios raw{};
    ::tcgetattr(fd, &raw);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    // CLOCAL: carrier is watched through TIOCMGET; the tty must not hang itself up.
    raw.c_cflag |= CS8 | CREAD | CLOCAL;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (auto speed = device_speed_for_rate(baud)) {
        ::cfsetispeed(&raw, *speed);
        ::cfsetospeed(&raw, *speed);
    }
    ::tcsetattr(fd, TCSANOW, &raw);
    return dev;
}

}  // namespace gh::serial
