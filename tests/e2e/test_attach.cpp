// test_attach.cpp: gh-console attached to the Tourguide door running headless, end to end.
//
// The door is started as a host service starts it for a remote caller: in a session of its
// own with no controlling terminal, the caller's pty on standard input and output, and
// --console naming a socket in the scratch directory. gh-console runs on ptys of its own; both
// screens are read through libvterm. What the sysop does from the tool (chat, the status-line
// pages, the time keys, hang-up, the shell key) acts on the door as from its own keyboard.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "test_tour_fixture.h"

namespace gh::test {
namespace {

using namespace std::chrono_literals;

// John Smith of Springfield on the first port at 38400 bps, ANSI, security 30, 45 minutes.
const std::string kDorinfo =
    "LAKESIDE BBS\r\nJANE\r\nDOE\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJOHN\r\nSMITH\r\n"
    "SPRINGFIELD\r\n1\r\n30\r\n45\r\n";

class AttachE2e : public TourDoor {
protected:
    std::string socket_path() const { return (dir_ / "n1.sock").string(); }
    bool socket_exists() const {
        struct stat st {};
        return ::lstat(socket_path().c_str(), &st) == 0;
    }

    // The door, headless, with its console on socket_path(); waits for its welcome screen.
    PtySession &start_door(const std::string &config = paging_hours("0:00 24:00") +
                                                       "InactivityTimeout 600\r\n") {
        write("DORINFO1.DEF", kDorinfo);
        write("TOUR.CFG", config);
        PtyOptions opt;
        opt.argv = {build_path("door/tour"), "--console=" + socket_path()};
        opt.cwd = dir_.string();
        opt.setup = PtySetup::remote_no_console;
        session_ = std::make_unique<PtySession>(opt);
        EXPECT_TRUE(session_->started()) << session_->error();
        EXPECT_TRUE(session_->wait_for_text(Term::caller, "Press [Enter] to continue..."));
        EXPECT_TRUE(socket_exists());
        return *session_;
    }

    // gh-console attached to the door on an 80x25 pty of its own (prefix: a program that runs
    // it, such as setpriv with its options). Waits for the caller's screen to show there
    // unless told not to.
    std::unique_ptr<PtySession> attach(const std::vector<std::string> &prefix = {}, bool wait = true) {
        PtyOptions opt;
        opt.argv = prefix;
        opt.argv.push_back(build_path("tools/gh-console"));
        opt.argv.push_back(socket_path());
        opt.setup = PtySetup::local;
        auto w = std::make_unique<PtySession>(opt);
        EXPECT_TRUE(w->started()) << w->error();
        if (wait) {
            EXPECT_TRUE(w->wait_for_text(Term::sysop, "Ctrl-] detaches.", kDefaultWait, 24));
        }
        return w;
    }

    PtySession &door() { return *session_; }
    std::string row_of(PtySession &s, int r) { return s.screen(Term::sysop).row_text(r); }
};

TEST_F(AttachE2e, WatcherShowsTheCallersScreenWithTheStatusLine) {
    auto &d = start_door();
    auto w = attach();
    EXPECT_EQ(row_of(*w, 24).rfind("Attached to node 1 (", 0), 0u) << row_of(*w, 24);
    EXPECT_NE(row_of(*w, 24).find("caller John Smith). Ctrl-] detaches."), std::string::npos);
    EXPECT_TRUE(w->wait_for_text(Term::sysop, "Press [Enter] to continue..."));
    EXPECT_TRUE(w->wait_for_text(Term::sysop, "John Smith of Springfield at 38400 BPS", 5s, kStatusRow24));
    // The status line is the sysop's alone.
    EXPECT_EQ(d.screen(Term::caller).text().find("of Springfield at 38400 BPS"), std::string::npos);

    // What the caller does shows on the watcher.
    d.press_enter(Term::caller);
    ASSERT_TRUE(wait_menu(Term::caller));
    ASSERT_TRUE(w->wait_for_text(Term::sysop, "Your Command:"));
    // The notice stands over the status line's second row until the sysop types (F1: the
    // status line's first page, shown already).
    EXPECT_NE(row_of(*w, kStatusRow25).find("Ctrl-] detaches."), std::string::npos);
    w->press_f(Term::sysop, 1);
    ASSERT_TRUE(w->wait_for_text(Term::sysop, "Security:", 5s, kStatusRow25));
    EXPECT_NE(row_of(*w, 1).find("T O U R G U I D E"), std::string::npos);
    EXPECT_EQ(row_of(*w, 17), "(45 mins) Your Command:");

    w->type(Term::sysop, "\x1d");
    EXPECT_EQ(w->wait_exit(5s), 0);
    EXPECT_TRUE(w->wait_for_text(Term::sysop, "Detached from node 1."));
    d.type(Term::caller, "q");
    EXPECT_EQ(d.wait_exit(10s), 0);
}

TEST_F(AttachE2e, ChatKeyFromTheWatcherOpensAChatBothSidesSee) {
    auto &d = start_door();
    d.press_enter(Term::caller);
    ASSERT_TRUE(wait_menu(Term::caller));
    auto w = attach();
    w->press_alt(Term::sysop, 'c');
    ASSERT_TRUE(d.wait_for_text(Term::caller, "The system operator has placed you in chat mode"));
    ASSERT_TRUE(w->wait_for_text(Term::sysop, "The system operator has placed you in chat mode"));
    w->type(Term::sysop, "Hi John");
    ASSERT_TRUE(d.wait_for_text(Term::caller, "Hi John"));
    ASSERT_TRUE(w->wait_for_text(Term::sysop, "Hi John"));
    w->press_enter(Term::sysop);
    ASSERT_TRUE(d.wait_for_raw(Term::caller, "Hi John\n\r"));  // the sysop's Enter first
    d.type(Term::caller, "Hello sysop");
    ASSERT_TRUE(w->wait_for_text(Term::sysop, "Hello sysop"));
    ASSERT_TRUE(d.wait_for_text(Term::caller, "Hello sysop"));
    w->press(Term::sysop, Key::escape);
    ASSERT_TRUE(d.wait_for_text(Term::caller, "Chat mode ended.")) << w->dump();
    ASSERT_TRUE(w->wait_for_text(Term::sysop, "Chat mode ended."));
    ASSERT_TRUE(wait_menu(Term::caller));
    d.type(Term::caller, "q");
    EXPECT_EQ(d.wait_exit(10s), 0);
    EXPECT_EQ(w->wait_exit(5s), 0);
    const auto events = log_events();
    EXPECT_NE(std::find(events.begin(), events.end(), "Entering sysop chat mode"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "Terminating sysop chat mode"), events.end());
}

// The caller pages; the attached sysop hears it, is told, and answers with Alt-C.
TEST_F(AttachE2e, ACallersPageIsAnsweredFromTheWatcher) {
    auto &d = start_door(paging_hours("0:00 24:00") + "PageDuration 30\r\nInactivityTimeout 600\r\n");
    d.press_enter(Term::caller);
    ASSERT_TRUE(wait_menu(Term::caller));
    auto w = attach();
    d.type(Term::caller, "p");
    ASSERT_TRUE(d.wait_for_raw(Term::caller, "Why would you like to chat? (Blank line to cancel)"));
    d.type(Term::caller, "Hello?\r");
    ASSERT_TRUE(d.wait_for_raw(Term::caller, "Paging system operator for chat.\x07"));
    // The tool says so under the page and rings the sysop's terminal.
    ASSERT_TRUE(w->wait_for_text(Term::sysop, "is paging the sysop. Alt-C answers.", kDefaultWait, 24)) << w->dump();
    ASSERT_TRUE(w->wait_for_raw(Term::sysop, "\x07"));
    w->press_alt(Term::sysop, 'c');
    ASSERT_TRUE(d.wait_for_text(Term::caller, "The system operator has placed you in chat mode"));
    ASSERT_TRUE(w->wait_for_text(Term::sysop, "The system operator has placed you in chat mode"));
    w->type(Term::sysop, "Hi John");
    ASSERT_TRUE(d.wait_for_text(Term::caller, "Hi John"));
    w->press(Term::sysop, Key::escape);
    ASSERT_TRUE(d.wait_for_text(Term::caller, "Chat mode ended."));
    const auto events = log_events();
    EXPECT_NE(std::find(events.begin(), events.end(), "Entering sysop chat mode"), events.end());
}

TEST_F(AttachE2e, StatusLinePagesAndTimeKeysFromTheWatcher) {
    auto &d = start_door();
    d.press_enter(Term::caller);
    ASSERT_TRUE(wait_menu(Term::caller));
    auto w = attach();
    const std::string caller_before = d.screen(Term::caller).text();

    w->press_f(Term::sysop, 9);
    ASSERT_TRUE(w->wait_for_text(Term::sysop, "Alt: [C]hat [H]angup [L]ockout [J]Shell", 5s, kStatusRow24));
    w->press_f(Term::sysop, 10);
    ASSERT_TRUE(w->wait_until([&] { return row_of(*w, kStatusRow24).empty() && row_of(*w, kStatusRow25).empty(); },
                              "status rows blank"));
    w->press_f(Term::sysop, 1);
    ASSERT_TRUE(w->wait_for_text(Term::sysop, "John Smith of Springfield", 5s, kStatusRow24));
    ASSERT_TRUE(w->wait_for_text(Term::sysop, "45 mins", 5s, kStatusRow25));

    // Up gives the caller a minute more, down takes one.
    w->press(Term::sysop, Key::up);
    ASSERT_TRUE(w->wait_for_text(Term::sysop, "46 mins", 5s, kStatusRow25));
    w->press(Term::sysop, Key::down);
    w->press(Term::sysop, Key::down);
    ASSERT_TRUE(w->wait_for_text(Term::sysop, "44 mins", 5s, kStatusRow25));
    // None of these keys reached the door's menu or the caller's screen.
    d.pump(200ms);
    EXPECT_EQ(d.screen(Term::caller).text(), caller_before);

    d.type(Term::caller, "q");
    EXPECT_EQ(d.wait_exit(10s), 0);
    EXPECT_EQ(w->wait_exit(5s), 0);
}

TEST_F(AttachE2e, TwoWatchersSeeTheSameAndDetachingLeavesTheDoorRunning) {
    auto &d = start_door();
    auto first = attach();
    auto second = attach();
    d.press_enter(Term::caller);
    ASSERT_TRUE(wait_menu(Term::caller));
    ASSERT_TRUE(first->wait_for_text(Term::sysop, "Your Command:"));
    ASSERT_TRUE(second->wait_for_text(Term::sysop, "Your Command:"));
    for (int r = 0; r < 24; ++r) {
        EXPECT_EQ(row_of(*first, r), row_of(*second, r)) << "row " << r;
    }

    first->type(Term::sysop, "\x1d");
    EXPECT_EQ(first->wait_exit(5s), 0);
    EXPECT_TRUE(first->wait_for_text(Term::sysop, "Detached from node 1."));
    EXPECT_TRUE(d.running());
    EXPECT_TRUE(socket_exists());

    // The caller goes on; the other watcher still follows, and a new one can attach.
    d.type(Term::caller, "3");
    ASSERT_TRUE(d.wait_for_raw(Term::caller, "MESSAGE AREAS, NEAR AND FAR"));
    ASSERT_TRUE(second->wait_for_text(Term::sysop, "MESSAGE AREAS, NEAR AND FAR", kDefaultWait, 1));
    auto third = attach();
    ASSERT_TRUE(third->wait_for_text(Term::sysop, "MESSAGE AREAS, NEAR AND FAR", kDefaultWait, 1));

    // The door's end closes both with its reason.
    d.press_enter(Term::caller);
    ASSERT_TRUE(wait_menu(Term::caller));
    d.type(Term::caller, "q");
    EXPECT_EQ(d.wait_exit(10s), 0);
    for (auto *w : {second.get(), third.get()}) {
        EXPECT_EQ(w->wait_exit(5s), 0);
        EXPECT_TRUE(w->wait_for_text(Term::sysop, "The session on node 1 has ended: the door ended."));
        EXPECT_FALSE(w->screen(Term::sysop).alt_screen());
    }
    EXPECT_FALSE(socket_exists());
}

// Each way a session ends: the door ends, its watcher says why, and the socket is gone.
struct Ending {
    const char *name;
    int exit_code;  // -1: ended by the signal itself (not checked)
    const char *reason;
};

class AttachEnding : public AttachE2e, public ::testing::WithParamInterface<Ending> {};

TEST_P(AttachEnding, SocketIsRemovedAndTheWatcherToldWhy) {
    const Ending &e = GetParam();
    auto &d = start_door();
    d.press_enter(Term::caller);
    ASSERT_TRUE(wait_menu(Term::caller));
    auto w = attach();
    const std::string name = e.name;
    if (name == "Quit") {
        d.type(Term::caller, "q");
    } else if (name == "AltH") {
        w->press_alt(Term::sysop, 'h');
    } else if (name == "Sigterm") {
        ::kill(d.pid(), SIGTERM);
    } else if (name == "Sighup") {
        ::kill(d.pid(), SIGHUP);
    } else if (name == "CarrierLoss") {
        d.hang_up(Term::caller);
    }
    auto status = d.wait_end(10s);
    ASSERT_TRUE(status);
    if (e.exit_code >= 0) {
        EXPECT_TRUE(status->exited);
        EXPECT_EQ(status->code, e.exit_code);
    }
    EXPECT_FALSE(socket_exists());
    EXPECT_EQ(w->wait_exit(5s), 0);
    EXPECT_TRUE(w->wait_for_text(Term::sysop, std::string("The session on node 1 has ended: ") + e.reason + "."));
}

INSTANTIATE_TEST_SUITE_P(Ends, AttachEnding,
                         ::testing::Values(Ending{"Quit", 0, "the door ended"},
                                           Ending{"AltH", 2, "the sysop hung up"},
                                           Ending{"Sigterm", -1, "the host stopped the door"},
                                           Ending{"Sighup", -1, "the host stopped the door"},
                                           Ending{"CarrierLoss", 1, "the caller hung up"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AttachE2e, ShellKeyFromTheWatcherIsAnsweredOnTheWatcherAlone) {
    auto &d = start_door();
    d.press_enter(Term::caller);
    ASSERT_TRUE(wait_menu(Term::caller));
    auto w = attach();
    d.pump(100ms);
    const std::string caller_raw = d.raw(Term::caller);
    w->press_alt(Term::sysop, 'j');
    ASSERT_TRUE(w->wait_for_text(Term::sysop, "not offered", 5s, 24));
    d.pump(300ms);
    EXPECT_EQ(d.raw(Term::caller), caller_raw) << "nothing reached the caller";
    EXPECT_TRUE(d.running());
    // The door goes on as before.
    d.type(Term::caller, "q");
    EXPECT_EQ(d.wait_exit(10s), 0);
    EXPECT_EQ(w->wait_exit(5s), 0);
}

TEST_F(AttachE2e, AnotherUsersWatcherIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "running gh-console as another user needs root";
    auto &d = start_door();
    const std::vector<std::string> nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups"};
    // The socket's mode (0600) keeps another user out already.
    auto w = attach(nobody, false);
    EXPECT_EQ(w->wait_exit(5s), 1);
    EXPECT_TRUE(w->wait_for_text(Term::sysop, "not allowed to connect"));

    // With the file's mode opened, the door itself refuses that user by the peer's credentials.
    ::chmod(dir_.c_str(), 0711);
    ::chmod(socket_path().c_str(), 0666);
    auto again = attach(nobody, false);
    EXPECT_EQ(again->wait_exit(5s), 1);
    EXPECT_TRUE(again->wait_for_text(Term::sysop, "the door closed the connection without"));
    EXPECT_TRUE(again->wait_for_text(Term::sysop, "(it refuses watchers of another user)"));
    EXPECT_TRUE(d.running());
    // The door's own user still attaches.
    auto mine = attach();
    mine->type(Term::sysop, "\x1d");
    EXPECT_EQ(mine->wait_exit(5s), 0);

    d.press_enter(Term::caller);
    ASSERT_TRUE(wait_menu(Term::caller));
    d.type(Term::caller, "q");
    EXPECT_EQ(d.wait_exit(10s), 0);
    bool logged = false;
    for (const auto &line : log_events())
        logged |= line.rfind("Console watcher refused: user 65534", 0) == 0;
    EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace gh::test
