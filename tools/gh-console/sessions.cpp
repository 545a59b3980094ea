// sessions.cpp: listing the per-user socket directory and connecting to a session.
#include "sessions.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/attach_paths.h"

namespace gh::console_tool {

namespace attach = gh::platform::attach;

namespace {

// Milliseconds on a clock that wall-time changes do not move. The starting point is arbitrary, so
// only differences between two calls mean anything; read_hello builds its deadline on that.
uint64_t monotonic_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace

// On success the caller owns the descriptor and must close it. On each failure fd stays -1 and
// error is set.
Connection connect_socket(const std::string &path) {
    Connection c;
    // Checked first because the address made from the path further down is dereferenced without a
    // test.
    if (path.size() > gh::platform::max_socket_path()) {
        c.error = path + ": the path is too long for a socket";
        return c;
    }
    struct stat st {};
    // stat follows symbolic links, so a link to a socket is accepted here, while list_sessions
    // skips such links.
    if (::stat(path.c_str(), &st) != 0) {
        switch (errno) {
        case ENOENT:
            c.error = path + ": no such socket";
            break;
        case EACCES:
            c.error = path + ": not allowed to connect (its directory is another user's)";
            break;
        default:
            c.error = path + ": " + std::strerror(errno);
        }
        return c;
    }
    // Linux refuses a connect to an ordinary file just as it does to a dead socket, so without
    // this test the sysop would read that a session had ended.
    if (!S_ISSOCK(st.st_mode)) {
        c.error = path + ": not a socket";
        return c;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        c.error = std::string("socket: ") + std::strerror(errno);
        return c;
    }
    const sockaddr_un addr = *gh::platform::socket_address(path);  // a socket is there: not empty
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        switch (errno) {
        // A socket's file outlives the process that bound it, so the file can exist with nobody
        // listening.
        case ECONNREFUSED:
            c.error = path + ": no door answers there (its session has ended)";
            break;
        case EACCES:
        case EPERM:
            c.error = path + ": not allowed to connect (the socket is another user's)";
            break;
        default:
            c.error = path + ": " + std::strerror(errno);
        }
        ::close(fd);
        return c;
    }
    c.fd = fd;
    return c;
}

// The descriptor stays open whatever the result; closing it is left to the caller.
std::optional<attach::Hello> read_hello(int fd, attach::Reader &reader, int timeout_ms,
                                        std::string *why) {
    auto fail = [&](std::string reason) -> std::optional<attach::Hello> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    // One deadline covers the whole wait, so a peer sending a few bytes at a time cannot stretch
    // it.
    const uint64_t until = monotonic_ms() + static_cast<uint64_t>(timeout_ms);
    char buf[4096];
    for (;;) {
        // Tried before polling, since reader may already hold a whole message; after a partial one
        // the loop goes on to read more.
        if (auto m = reader.next()) {
            if (m->type == attach::Type::bye) return fail("the door turned the watcher away: " + std::string(m->payload));
            if (m->type != attach::Type::hello) return fail("the peer does not greet as a door's console does");
            auto hello = attach::read_hello(m->payload);
            if (!hello) return fail("the door's greeting is malformed");
            return hello;
        }
        if (reader.failed()) return fail("the peer does not speak the console protocol");
        const uint64_t now = monotonic_ms();
        pollfd p{fd, POLLIN, 0};
        // With a timeout of 1000 and 300 ms gone, poll gets 700. Past the deadline the unsigned
        // subtraction would wrap, so poll is skipped and 0 counts as a timeout.
        int r = now < until ? ::poll(&p, 1, static_cast<int>(until - now)) : 0;
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return fail(std::strerror(errno));
        if (r == 0) return fail("the door did not greet in time");
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return fail("the door closed the connection without a greeting (it refuses watchers of another user)");
        if (n < 0) return fail(std::strerror(errno));
        reader.feed(buf, static_cast<std::size_t>(n));
    }
}

// Sockets are asked one after another, each silent one holding the list up for as much as a
// second. A directory that cannot be opened gives an empty list.
std::vector<Session> list_sessions(const std::string &dir) {
    std::vector<Session> found;
    DIR *d = ::opendir(dir.c_str());
    if (!d) return found;
    while (dirent *e = ::readdir(d)) {
        std::string name = e->d_name;
        // The length test keeps size() - 5 from wrapping on short names.
        if (name.size() < 5 || name.compare(name.size() - 5, 5, ".sock") != 0) continue;
        std::string path = dir + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        Connection c = connect_socket(path);
        if (c.fd < 0) continue;
        attach::Reader reader;
        if (auto hello = read_hello(c.fd, reader, 1000)) found.push_back({path, *hello});
        std::string bye;
        // Sent even when no hello came; the result is ignored because the connection is closed
        // next anyway.
        attach::put_detach(bye);
        (void)!::send(c.fd, bye.data(), bye.size(), MSG_NOSIGNAL);
        ::close(c.fd);
    }
    ::closedir(d);
    // readdir gives no useful order; the path settles ties between sessions on the same node.
    std::sort(found.begin(), found.end(), [](const Session &a, const Session &b) {
        return a.hello.node != b.hello.node ? a.hello.node < b.hello.node : a.path < b.path;
    });
    return found;
}

std::string resolve_target(const std::string &arg, const std::string &dir, std::string *why) {
    const bool digits = !arg.empty() &&
                        std::all_of(arg.begin(), arg.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    // Returned unchecked, as connect_socket reports a bad path. A socket file named 12 in the
    // current directory must be written ./12, or it is taken as a node.
    if (!digits) return arg;
    // The length is tested first so that stoul cannot throw on a huge number: 123456 fails by
    // length, 70000 by value, and 00012 passes as node 12.
    if (arg.size() > 5 || std::stoul(arg) > 65535) {
        *why = "no node " + arg + " (nodes are 0 to 65535)";
        return {};
    }
    const auto node = static_cast<uint16_t>(std::stoul(arg));
    std::vector<Session> at_node;
    for (auto &s : list_sessions(dir))
        if (s.hello.node == node) at_node.push_back(s);
    if (at_node.empty()) {
        *why = "no session on node " + arg + " in " + dir;
        return {};
    }
    if (at_node.size() > 1) {
        *why = "more than one session on node " + arg + " in " + dir + "; give the socket's path";
        return {};
    }
    return at_node.front().path;
}

}  // namespace gh::console_tool
