// attach_tty.cpp: the attached view: the door's messages onto the presenter, the sysop's keys
// back to the door.
//
// One loop in the kit's wait (platform/event_loop.h), which blocks until the door's socket or
// the terminal is readable, a signal arrives (SIGWINCH for the presenter, SIGHUP or SIGTERM
// to leave), or a deadline of the presenter's comes (a redraw it held back, the rest of an
// ESC sequence). Nothing wakes it otherwise. The page is kept here as the door sends it
// (attach::Screen) and handed whole to the presenter, which draws the rows that changed.
#include "attach_tty.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/console_curses.h"
#include "platform/event_loop.h"
#include "platform/signals.h"

namespace gh::console_tool {
namespace {

namespace attach = gh::platform::attach;
using gh::platform::Console;
using gh::platform::EventSource;
using gh::platform::kNoDeadline;

// The door's socket in the wait: noted readable (or hung up) for the loop to read.
class DoorSource final : public EventSource {
public:
    explicit DoorSource(int fd) : fd_(fd) {}
    int watch(pollfd *fds) override {
        fds[0] = {fd_, POLLIN, 0};
        return 1;
    }
    void dispatch(const pollfd *fds, int n, bool) override {
        if (n > 0 && fds[0].revents != 0) readable = true;
    }
    bool readable = false;

private:
    int fd_;
};

// The redraw the presenter held back, in the wait: the loop presents again when it is due.
// (The terminal's keys are the kit's console source's, as for a door.)
class RedrawSource final : public EventSource {
public:
    uint64_t deadline() override { return redraw_at; }
    // When a redraw the presenter held back may be made; kNoDeadline when none is owed.
    uint64_t redraw_at = kNoDeadline;
};

// Keeps a source in the wait for as long as it lives.
class Registered {
public:
    explicit Registered(EventSource &s) : s_(s) { gh::platform::add_event_source(&s_); }
    ~Registered() { gh::platform::remove_event_source(&s_); }
    Registered(const Registered &) = delete;
    Registered &operator=(const Registered &) = delete;

private:
    EventSource &s_;
};

// Text from the door for the sysop's terminal: printable ASCII, anything else as '?'.
std::string printable(std::string_view text) {
    std::string out;
    for (char ch : text) out += (ch >= 0x20 && ch < 0x7F) ? ch : '?';
    return out;
}

void send_all(int fd, const std::string &bytes) {
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the door is gone: its end of the connection says so next
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

enum class Outcome { running, detached, ended, closed, broken };

class AttachedView {
public:
    AttachedView(int fd, attach::Reader &reader, const attach::Hello &hello, Console &console)
        : fd_(fd), reader_(reader), hello_(hello), console_(console), door_(fd) {}

    Outcome run();
    const std::string &bye_reason() const { return bye_reason_; }

private:
    void take_door_bytes();
    void handle(const attach::Message &m);
    void present(bool force);
    void take_keys();
    std::string attached_text() const;

    int fd_;
    attach::Reader &reader_;
    const attach::Hello &hello_;
    Console &console_;
    DoorSource door_;
    RedrawSource redraw_;
    attach::Screen screen_;
    attach::Status status_;
    bool have_page_ = false;
    bool dirty_ = false;
    Outcome outcome_ = Outcome::running;
    std::string bye_reason_;
};

std::string AttachedView::attached_text() const {
    std::string text = "Attached to node " + std::to_string(hello_.node) + " (" + hello_.program;
    if (!hello_.caller.empty()) text += ", caller " + hello_.caller;
    text += "). Ctrl-] detaches.";
    if (!hello_.hint.empty()) text += " " + hello_.hint;
    return text;
}

void AttachedView::take_door_bytes() {
    door_.readable = false;
    char buf[16384];
    ssize_t n;
    do {
        n = ::read(fd_, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        reader_.feed(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        outcome_ = Outcome::closed;
    }
}

void AttachedView::present(bool force) {
    if (!dirty_) return;
    const gh::platform::ScreenImage image{screen_.cells.data(), screen_.cursor.x, screen_.cursor.y,
                                          screen_.cursor.visible};
    if (console_.present(image, force)) {
        dirty_ = false;
        redraw_.redraw_at = kNoDeadline;
    } else {
        redraw_.redraw_at = console_.redraw_due_ms();
    }
}

void AttachedView::handle(const attach::Message &m) {
    switch (m.type) {
    case attach::Type::page:
    case attach::Type::rows: {
        const bool ok = m.type == attach::Type::page ? attach::apply_page(m.payload, screen_)
                                                     : have_page_ && attach::apply_rows(m.payload, screen_);
        if (!ok) {
            outcome_ = Outcome::broken;
            return;
        }
        dirty_ = true;
        if (!have_page_) {
            // The first page at once, and how to leave again below it.
            have_page_ = true;
            present(true);
            console_.notice(attached_text());
        }
        break;
    }
    case attach::Type::status: {
        auto status = attach::read_status(m.payload);
        if (!status) {
            outcome_ = Outcome::broken;
            return;
        }
        const bool paged_now = (status->flags & attach::kCallerPaged) && !(status_.flags & attach::kCallerPaged);
        status_ = *status;
        if (paged_now && have_page_) {
            present(true);
            console_.notice("The caller on node " + std::to_string(hello_.node) +
                            " is paging the sysop. Alt-C answers.");
        }
        break;
    }
    case attach::Type::bell:
        console_.bell();
        break;
    case attach::Type::notice:
        present(true);  // the notice belongs under the page as it stands now
        console_.notice(printable(m.payload));
        break;
    case attach::Type::bye:
        bye_reason_ = printable(m.payload);
        outcome_ = Outcome::ended;
        break;
    default:
        break;  // a later version's message: skipped
    }
}

void AttachedView::take_keys() {
    int key;
    while (outcome_ == Outcome::running && (key = console_.read_key()) >= 0) {
        if ((key & 0xFF) == kDetachChar) {
            outcome_ = Outcome::detached;
            return;
        }
        std::string out;
        attach::put_key(out, static_cast<uint16_t>(key));
        send_all(fd_, out);
    }
}

Outcome AttachedView::run() {
    Registered door_in_wait(door_);
    Registered redraw_in_wait(redraw_);
    for (;;) {
        if (door_.readable) take_door_bytes();
        // What the door said is shown even when it closed straight after (its bye).
        while (outcome_ == Outcome::running || outcome_ == Outcome::closed) {
            auto m = reader_.next();
            if (!m) break;
            handle(*m);
        }
        if (reader_.failed() && outcome_ == Outcome::running) outcome_ = Outcome::broken;
        if (outcome_ != Outcome::running) return outcome_;
        present(false);
        take_keys();
        if (outcome_ != Outcome::running) return outcome_;
        // The sysop's terminal went away, or the sysop's system asks this program to stop:
        // the session goes on without this watcher.
        if (gh::platform::console_hung_up() || gh::platform::termination_noted())
            return Outcome::detached;
        gh::platform::wait_events();
    }
}

}  // namespace

int attach_tty(int fd, attach::Reader &reader, const attach::Hello &hello) {
    auto leave = [fd] {
        std::string out;
        attach::put_detach(out);
        send_all(fd, out);
        ::close(fd);
    };
    if (hello.version != attach::kVersion) {
        std::fprintf(stderr,
                     "gh-console: node %u speaks version %u of the console protocol; this gh-console "
                     "speaks version %u\n",
                     hello.node, hello.version, attach::kVersion);
        leave();
        return 1;
    }
    std::unique_ptr<Console> console = gh::platform::open_curses_console(STDIN_FILENO, STDOUT_FILENO);
    if (!console) {
        std::fputs("gh-console: standard input and output must be a terminal to attach "
                   "(or use --web)\n",
                   stderr);
        leave();
        return 1;
    }
    gh::platform::install_session_signals(nullptr);

    // The console in use, as a door's is: the kit's wait watches its terminal.
    gh::platform::set_console(console.get());
    AttachedView view(fd, reader, hello, *console);
    const Outcome outcome = view.run();
    gh::platform::set_console(nullptr);
    console->close();
    switch (outcome) {
    case Outcome::detached:
        leave();
        std::printf("Detached from node %u.\n", hello.node);
        return 0;
    case Outcome::ended: {
        std::string reason = view.bye_reason();
        while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
        if (reason.empty()) reason = "no reason given";
        ::close(fd);
        std::printf("The session on node %u has ended: %s.\n", hello.node, reason.c_str());
        return 0;
    }
    case Outcome::closed:
        ::close(fd);
        std::printf("The session on node %u has ended: the connection closed.\n", hello.node);
        return 0;
    case Outcome::broken:
    case Outcome::running:
        break;
    }
    leave();
    std::fprintf(stderr, "gh-console: node %u sent a malformed message; detached\n", hello.node);
    return 1;
}

}  // namespace gh::console_tool
