// connect_back.cpp: resolving HOST:PORT and connecting to it with a deadline. Each address
// the name resolves to is tried in turn within the one deadline. The connection's use as the
// caller's line is descriptor_line's and com.cpp's.
#include "serial/connect_back.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace gh::serial {
namespace {

using Clock = std::chrono::steady_clock;

std::optional<uint16_t> parse_port(std::string_view digits, uint16_t min_port) {
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(ch - '0');
    }
    if (value < min_port || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

// Waits for a non-blocking connect on fd to finish, until deadline. 0 when connected, else
// the errno of the failure (ETIMEDOUT when the deadline passed).
int finish_connect(int fd, Clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return ETIMEDOUT;
        pollfd p{fd, POLLOUT, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r == 0) return ETIMEDOUT;
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
        return err;
    }
}

std::string duration_text(int ms) {
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
    return std::to_string(ms) + " ms";
}

}  // namespace

std::optional<HostPort> parse_host_port(std::string_view text, uint16_t min_port) {
    HostPort hp;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        auto close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return std::nullopt;
        hp.host = std::string(text.substr(1, close - 1));
        port = text.substr(close + 2);
    } else {
        auto colon = text.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        hp.host = std::string(text.substr(0, colon));
        // An IPv6 address without brackets would be ambiguous: "::1:2000".
        if (hp.host.find(':') != std::string::npos) return std::nullopt;
        port = text.substr(colon + 1);
    }
    if (hp.host.empty()) return std::nullopt;
    auto p = parse_port(port, min_port);
    if (!p) return std::nullopt;
    hp.port = *p;
    return hp;
}

int connect_back(const std::string &host, uint16_t port, int timeout_ms, std::string &error) {
    const std::string where = host + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(port);
    if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        error = "Cannot find the host of " + where + ": " + ::gai_strerror(rc) + ".";
        return -1;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    int last_error = ETIMEDOUT;
    int connected = -1;
    for (addrinfo *a = found; a != nullptr && connected < 0; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            last_error = errno;
            continue;
        }
        int err = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0)
            err = errno == EINPROGRESS ? finish_connect(fd, deadline) : errno;
        if (err == 0) {
            connected = fd;
            break;
        }
        last_error = err;
        ::close(fd);
        if (err == ETIMEDOUT) break;  // the one deadline is spent
    }
    ::freeaddrinfo(found);
    if (connected < 0) {
        if (last_error == ETIMEDOUT)
            error = "No connection to " + where + " within " + duration_text(timeout_ms) + ".";
        else
            error = "Cannot connect to " + where + ": " + std::strerror(last_error) + ".";
        return -1;
    }
    // Back to blocking: the line switches it to non-blocking for the session itself and gives
    // the flags back at close, as for any descriptor it is handed.
    ::fcntl(connected, F_SETFL, ::fcntl(connected, F_GETFL) & ~O_NONBLOCK);
    return connected;
}

}  // namespace gh::serial
