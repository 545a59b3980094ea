// attach_server.cpp: the listening socket, the watchers, and the page, status and keys
// exchanged with them, all in the kit's wait.
//
// Every descriptor is non-blocking and close-on-exec (a child program inherits none). A
// watcher's bytes that its socket did not take are kept; while any are kept it is sent no
// further changes and is marked behind, and once its socket took them all it is sent the
// status and the whole page afresh. So a watcher that stops reading costs the door one page
// of memory and no time.
#include "sysop/attach_server.h"

#include <fcntl.h>
#include <sys/file.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/kernel_state.h"
#include "gatehouse.h"
#include "log/log.h"
#include "platform/attach_paths.h"
#include "platform/attach_protocol.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/page_mirror.h"
#include "screen/phys.h"
#include "sysop/status.h"

namespace gh::sysop {
namespace {

namespace attach = gh::platform::attach;

constexpr uint64_t kFrameIntervalMs = 30;    // changes are sent at most this often
constexpr std::size_t kMaxWatcherMessage = 64;  // longest message a watcher may send
constexpr int kListenBacklog = 8;
// A watcher that sends keys asking for notices but reads nothing gets no more once this much
// waits for it.
constexpr std::size_t kMaxHeldForWatcher = 16384;
constexpr char kHint[] = "Alt-J (the shell) is not offered on an attached console.";

// What ConsoleSocket and --console said: nothing (the default path), a path, or off.
struct SocketSetting {
    bool given = false;
    bool off = false;
    std::string path;
};
SocketSetting from_config, from_command_line;

bool is_off(std::string_view value) {
    return value.size() == 3 && ::strncasecmp(value.data(), "off", 3) == 0;
}

// A line in the log, when the door keeps one (a door without a log gets none made for this),
// formatted as printf does and cut to the log's width.
[[gnu::format(printf, 1, 2)]] void log_line(const char *format, ...) {
    if (!log_is_open()) return;
    char line[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    gh_log_write(line);
}

attach::Status status_now() {
    const auto &c = gh_control;
    attach::Status s;
    s.shown = c.gh_status_on != 0 && status_line != STATUS_OFF;
    s.page = status_line >= 0 && status_line <= STATUS_OFF ? static_cast<uint8_t>(status_line)
                                                           : static_cast<uint8_t>(STATUS_OFF);
    if (c.gh_chat_active) s.flags |= attach::kChatActive;
    if (c.user_wantchat) s.flags |= attach::kCallerPaged;
    if (c.sysop_next) s.flags |= attach::kSysopNext;
    if (!c.gh_user_keyboard_on) s.flags |= attach::kKeyboardOff;
    if (c.baud == 0) s.flags |= attach::kLocal;
    s.minutes_left = c.user_timelimit;
    s.security = c.user_security;
    return s;
}

attach::Cursor cursor_of(const gh::platform::ScreenImage &image) {
    attach::Cursor c;
    const bool on_page = image.cursor_x >= 0 && image.cursor_x < attach::kCols &&
                         image.cursor_y >= 0 && image.cursor_y < attach::kRows;
    c.x = on_page ? static_cast<uint8_t>(image.cursor_x) : 0;
    c.y = on_page ? static_cast<uint8_t>(image.cursor_y) : 0;
    c.visible = on_page && image.cursor_visible;
    return c;
}

// An exclusive lock on the directory of a path, held while the object lives; none when the
// directory cannot be opened (the bind then fails and says why).
class DirectoryLock {
public:
    explicit DirectoryLock(const std::string &path) {
        const auto slash = path.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~DirectoryLock() {
        if (fd_ >= 0) ::close(fd_);  // and with it the lock
    }
    DirectoryLock(const DirectoryLock &) = delete;
    DirectoryLock &operator=(const DirectoryLock &) = delete;

private:
    int fd_ = -1;
};

struct Watcher {
    int fd = -1;
    int id = 0;
    std::string out;       // bytes its socket has not taken yet
    bool behind = false;   // changes were skipped: send the whole page when out is empty
    bool gone = false;     // to be closed
    attach::Reader in{kMaxWatcherMessage};
};

class AttachServer final : public gh::platform::EventSource, public gh::platform::PageMirror {
public:
    bool open(const SessionIdentity &who);
    void close(std::string_view reason);
    bool is_open() const { return listen_fd_ >= 0; }
    const std::string &path() const { return path_; }

    int next_key(int *watcher);
    void notice(int watcher, std::string_view text);
    void status_changed() { page_changed(false); }
    int watchers() const { return static_cast<int>(watchers_.size()); }

    // PageMirror
    void page_changed(bool force) override;
    void bell() override;

    // EventSource
    int watch(pollfd *fds) override;
    bool pending() override { return !kernal_active && !keys_.empty(); }
    uint64_t deadline() override;
    void dispatch(const pollfd *fds, int n, bool due) override;

private:
    bool bind_socket(const std::string &path);
    void accept_watcher();
    void read_from(Watcher &w);
    void send_out(Watcher &w);
    void queue(Watcher &w, const std::string &bytes);
    void send_page(Watcher &w);
    void send_frame();
    void drop_gone();

    int listen_fd_ = -1;
    std::string path_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    attach::Hello hello_;
    std::vector<std::unique_ptr<Watcher>> watchers_;
    int next_id_ = 1;
    std::deque<std::pair<int, uint16_t>> keys_;

    // What the watchers that are not behind have been sent.
    std::array<uint8_t, attach::kPageBytes> sent_cells_{};
    attach::Cursor sent_cursor_;
    attach::Status sent_status_;
    bool dirty_ = false;
    uint64_t last_frame_ms_ = 0;
};

AttachServer server;

bool AttachServer::bind_socket(const std::string &path) {
    const auto address = gh::platform::socket_address(path);
    if (!address) {
        log_line("Console socket %s: the path is too long for a socket", path.c_str());
        return false;
    }
    const auto *addr = reinterpret_cast<const sockaddr *>(&*address);

    // Two sessions starting at once on one path must not both find a dead session's socket
    // and each remove what the other just made: the look, the removal and the bind are done
    // under a lock on the socket's directory.
    DirectoryLock lock(path);

    // A socket left there is a live session's (it answers) or a dead one's (refused).
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            log_line("Console socket %s is not a socket; left alone", path.c_str());
            return false;
        }
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe < 0) return false;
        const int r = ::connect(probe, addr, sizeof *address);
        const int why = errno;
        ::close(probe);
        if (r == 0) {
            log_line("Console socket %s is in use by a running session", path.c_str());
            return false;
        }
        if (why != ECONNREFUSED && why != ENOENT) {
            log_line("Console socket %s: %s", path.c_str(), std::strerror(why));
            return false;
        }
        ::unlink(path.c_str());  // a dead session's
    }

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log_line("Console socket: %s", std::strerror(errno));
        return false;
    }
    // The socket is made 0600 from the start: no one else may connect even for a moment.
    const mode_t saved_mask = ::umask(0177);
    const int bound = ::bind(fd, addr, sizeof *address);
    const int bind_errno = errno;
    ::umask(saved_mask);
    if (bound != 0 || ::listen(fd, kListenBacklog) != 0 || ::lstat(path.c_str(), &st) != 0) {
        log_line("Console socket %s: %s", path.c_str(), std::strerror(bound != 0 ? bind_errno : errno));
        if (bound == 0) ::unlink(path.c_str());
        ::close(fd);
        return false;
    }
    listen_fd_ = fd;
    path_ = path;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    return true;
}

bool AttachServer::open(const SessionIdentity &who) {
    close("the session started again");
    const SocketSetting &s = from_command_line.given ? from_command_line : from_config;
    if (s.given && s.off) return false;
    std::string path = s.given ? s.path : std::string();
    if (path.empty()) {
        std::string why;
        std::string dir = gh::platform::private_socket_dir(&why);
        if (dir.empty()) {
            log_line("Console socket: %s", why.c_str());
            return false;
        }
        path = dir + "/" + gh::platform::console_socket_name(who.file_name, who.node);
    }
    if (!bind_socket(path)) return false;

    hello_ = {};
    hello_.node = who.node;
    hello_.pid = static_cast<uint32_t>(::getpid());
    hello_.since = who.since;
    hello_.program = who.program;
    hello_.caller = who.caller;
    hello_.hint = kHint;
    keys_.clear();
    dirty_ = false;
    gh::platform::add_event_source(this);
    gh::platform::set_page_mirror(this);
    return true;
}

void AttachServer::close(std::string_view reason) {
    if (!is_open()) return;
    if (dirty_) send_frame();  // the last page, before the reason
    std::string bye;
    attach::put_bye(bye, reason);
    for (auto &w : watchers_) {
        // Best effort: a watcher whose socket is still full misses the reason, never the close.
        send_out(*w);
        if (w->out.empty()) (void)!::send(w->fd, bye.data(), bye.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(w->fd);
    }
    watchers_.clear();
    keys_.clear();
    ::close(listen_fd_);
    listen_fd_ = -1;
    // Removed only while the path still names this socket, never a later session's.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_)
        ::unlink(path_.c_str());
    path_.clear();
    gh::platform::remove_event_source(this);
    if (gh::platform::page_mirror() == this) gh::platform::set_page_mirror(nullptr);
}

void AttachServer::accept_watcher() {
    for (;;) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;  // EAGAIN, or a peer that left before it was taken
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
            (cred.uid != ::geteuid() && cred.uid != 0)) {
            log_line("Console watcher refused: user %u, process %d", static_cast<unsigned>(cred.uid),
                     static_cast<int>(cred.pid));
            ::close(fd);
            continue;
        }
        if (static_cast<int>(watchers_.size()) >= kMaxWatchers) {
            std::string bye;
            attach::put_bye(bye, "too many watchers");
            (void)!::send(fd, bye.data(), bye.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            continue;
        }
        auto w = std::make_unique<Watcher>();
        w->fd = fd;
        w->id = next_id_++;
        log_line("Console attached: user %u, process %d", static_cast<unsigned>(cred.uid),
                 static_cast<int>(cred.pid));
        std::string first;
        attach::put_hello(first, hello_);
        queue(*w, first);
        send_page(*w);
        watchers_.push_back(std::move(w));
    }
}

void AttachServer::queue(Watcher &w, const std::string &bytes) {
    w.out += bytes;
    send_out(w);
}

void AttachServer::send_out(Watcher &w) {
    while (!w.out.empty() && !w.gone) {
        ssize_t n = ::send(w.fd, w.out.data(), w.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            w.out.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        w.gone = true;  // the watcher went away
    }
}

// The status and the whole page, as the watcher is now to see them.
void AttachServer::send_page(Watcher &w) {
    const auto image = phys_screen_image();
    std::string bytes;
    attach::put_status(bytes, status_now());
    attach::put_page(bytes, image.cells, cursor_of(image));
    w.behind = false;
    queue(w, bytes);
}

void AttachServer::send_frame() {
    dirty_ = false;
    last_frame_ms_ = gh::platform::clock().milliseconds();
    const auto image = phys_screen_image();
    const attach::Cursor cursor = cursor_of(image);
    const attach::Status status = status_now();
    // The page first, then the state: a watcher shows what the state says about (the status
    // line's own rows) before it reacts to the state.
    std::string bytes;
    attach::put_changed_rows(bytes, image.cells, sent_cells_.data(), cursor, sent_cursor_);
    if (!(status == sent_status_)) attach::put_status(bytes, status);
    std::memcpy(sent_cells_.data(), image.cells, attach::kPageBytes);
    sent_cursor_ = cursor;
    sent_status_ = status;
    if (bytes.empty()) return;
    for (auto &w : watchers_) {
        if (w->gone) continue;
        if (w->behind || !w->out.empty()) {
            w->behind = true;
            continue;
        }
        queue(*w, bytes);
    }
    drop_gone();
}

void AttachServer::page_changed(bool force) {
    if (watchers_.empty()) return;
    dirty_ = true;
    if (force || gh::platform::clock().milliseconds() >= last_frame_ms_ + kFrameIntervalMs)
        send_frame();
}

void AttachServer::bell() {
    std::string bytes;
    attach::put_bell(bytes);
    for (auto &w : watchers_)
        if (!w->gone && !w->behind && w->out.empty()) queue(*w, bytes);
    drop_gone();
}

void AttachServer::read_from(Watcher &w) {
    char buf[512];
    ssize_t n = ::recv(w.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
        w.gone = true;
        return;
    }
    w.in.feed(buf, static_cast<std::size_t>(n));
    while (auto m = w.in.next()) {
        switch (m->type) {
        case attach::Type::key:
            if (auto key = attach::read_key(m->payload)) keys_.emplace_back(w.id, *key);
            break;
        case attach::Type::detach:
            w.gone = true;
            return;
        default:
            break;  // a message of a later version, or of the door's own kind: skipped
        }
    }
    if (w.in.failed()) w.gone = true;
}

void AttachServer::drop_gone() {
    for (auto it = watchers_.begin(); it != watchers_.end();) {
        if ((*it)->gone) {
            ::close((*it)->fd);
            it = watchers_.erase(it);
        } else {
            ++it;
        }
    }
}

int AttachServer::watch(pollfd *fds) {
    int n = 0;
    fds[n++] = {listen_fd_, POLLIN, 0};
    // While the kernel has keys enough to take, the watchers' next keys wait in their sockets.
    const bool room = keys_.size() < kMaxHeldKeys;
    for (auto &w : watchers_) {
        short events = room ? POLLIN : 0;
        if (!w->out.empty()) events |= POLLOUT;
        fds[n++] = {w->fd, events, 0};
    }
    return n;
}

uint64_t AttachServer::deadline() {
    return dirty_ ? last_frame_ms_ + kFrameIntervalMs : gh::platform::kNoDeadline;
}

void AttachServer::dispatch(const pollfd *fds, int n, bool due) {
    // Watchers first, as watch() listed them: accepting may add to the list.
    for (int i = 1; i < n && i - 1 < static_cast<int>(watchers_.size()); ++i) {
        Watcher &w = *watchers_[static_cast<std::size_t>(i - 1)];
        if (fds[i].fd != w.fd) continue;
        const short re = fds[i].revents;
        if (re & POLLIN) read_from(w);
        if (re & POLLOUT) {
            send_out(w);
            if (w.out.empty() && w.behind && !w.gone) send_page(w);
        }
        if ((re & (POLLERR | POLLNVAL)) || ((re & POLLHUP) && !(re & POLLIN))) w.gone = true;
    }
    drop_gone();
    if (n > 0 && (fds[0].revents & POLLIN)) accept_watcher();
    if (due && dirty_) send_frame();
}

int AttachServer::next_key(int *watcher) {
    if (keys_.empty()) return -1;
    auto [id, key] = keys_.front();
    keys_.pop_front();
    if (watcher) *watcher = id;
    return key;
}

void AttachServer::notice(int watcher, std::string_view text) {
    std::string bytes;
    attach::put_notice(bytes, text);
    for (auto &w : watchers_)
        if (w->id == watcher && !w->gone && w->out.size() < kMaxHeldForWatcher) queue(*w, bytes);
    drop_gone();
}

// The socket goes with the program also when the session end never ran (an exit from a
// door's own code); constructed before main, so it runs after the session's exit handlers.
struct CloseAtExit {
    ~CloseAtExit() { server.close("the door ended"); }
} close_at_exit;

}  // namespace

void set_console_socket(std::string_view value, bool command_line) {
    SocketSetting &s = command_line ? from_command_line : from_config;
    s.given = true;
    s.off = is_off(value);
    s.path = s.off ? std::string() : std::string(value);
    if (!s.off && s.path.empty()) s = {};  // an empty value: the default path
}

void reset_console_socket() { from_config = from_command_line = {}; }

bool attach_open(const SessionIdentity &who) { return server.open(who); }
void attach_close(std::string_view reason) { server.close(reason); }
const std::string &attach_socket_path() { return server.path(); }
int attached_key(int *watcher) { return server.next_key(watcher); }
void attach_notice(int watcher, std::string_view text) { server.notice(watcher, text); }
void attach_status_changed() { server.status_changed(); }
int attached_watchers() { return server.watchers(); }

}  // namespace gh::sysop
