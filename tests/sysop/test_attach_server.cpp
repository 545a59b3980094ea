// test_attach_server.cpp: the console offered on a socket, in a session under the fake clock:
// what a watcher is sent on attach and after, its keys, several watchers, one that never
// reads, the socket's place and modes, a dead session's socket and a live one's, the peers
// refused, and the socket removed at the end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/kernel_state.h"
#include "gatehouse.h"
#include "platform/attach_paths.h"
#include "platform/attach_protocol.h"
#include "platform/event_loop.h"
#include "screen/phys.h"
#include "support/test_session.h"
#include "sysop/attach_server.h"
#include "sysop/status.h"

namespace gh::test {
namespace {

namespace attach = gh::platform::attach;
namespace fs = std::filesystem;

// A watcher: a client of the session's socket that keeps what it read.
class Watcher {
public:
    explicit Watcher(const std::string &path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un addr = *gh::platform::socket_address(path);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    }
    ~Watcher() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return connected_; }
    int fd() const { return fd_; }

    // Reads whatever has arrived, without waiting; false once the door closed the connection.
    bool read_all() {
        char buf[8192];
        for (;;) {
            ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0) return open_ = false;
            if (n < 0) return open_;
            reader_.feed(buf, static_cast<std::size_t>(n));
            while (auto m = reader_.next()) {
                types.push_back(m->type);
                if (m->type == attach::Type::page) {
                    EXPECT_TRUE(attach::apply_page(m->payload, screen));
                }
                if (m->type == attach::Type::rows) {
                    EXPECT_TRUE(attach::apply_rows(m->payload, screen));
                }
                if (m->type == attach::Type::hello) hello = attach::read_hello(m->payload);
                if (m->type == attach::Type::status) status = attach::read_status(m->payload);
                if (m->type == attach::Type::notice || m->type == attach::Type::bye)
                    texts.emplace_back(m->payload);
            }
        }
    }
    void send_raw(const std::string &bytes) {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void send_key(uint16_t key) {
        std::string m;
        attach::put_key(m, key);
        send_raw(m);
    }
    // Row 1-25 of what the watcher shows.
    std::string row(int r) const {
        std::string text;
        for (int col = 0; col < attach::kCols; ++col)
            text += static_cast<char>(screen.cells[(r - 1) * attach::kRowBytes + col * 2]);
        return text;
    }

    std::vector<attach::Type> types;
    std::vector<std::string> texts;
    std::optional<attach::Hello> hello;
    std::optional<attach::Status> status;
    attach::Screen screen;

private:
    int fd_ = -1;
    bool connected_ = false;
    bool open_ = true;
    attach::Reader reader_;
};

std::string page_row(int r) {
    std::string text;
    for (int col = 1; col <= PHYS_COLS; ++col) text += static_cast<char>(TestSession::char_at(r, col));
    return text;
}

class AttachTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/gh-attach-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        dir_ = dir;
        path_ = dir_ + "/node.sock";
        gh::sysop::set_console_socket(path_, false);
        who_.program = "Tourguide";
        who_.file_name = "tour";
        who_.node = 3;
        who_.caller = "Jane Doe";
        who_.since = 1766361000;
    }
    void TearDown() override {
        gh::sysop::attach_close("the test ended");
        gh::sysop::reset_console_socket();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // Lets the session's wait take what is ready (connections, keys, room to write).
    static void pump() {
        for (int i = 0; i < 3; ++i) gh::platform::poll_events();
    }
    std::unique_ptr<Watcher> attach_watcher() {
        auto w = std::make_unique<Watcher>(path_);
        EXPECT_TRUE(w->connected());
        pump();
        w->read_all();
        return w;
    }

    std::string dir_, path_;
    gh::sysop::SessionIdentity who_;
};

TEST_F(AttachTest, AWatcherIsToldWhoTheSessionIsThenSentThePageAndTheChanges) {
    TestSession s({.status_line = true, .timelimit = 42});
    phys_gotoxy(1, 2);
    gh_disp_str("Welcome to the board");
    ASSERT_TRUE(gh::sysop::attach_open(who_));
    auto w = attach_watcher();

    ASSERT_GE(w->types.size(), 3u);
    EXPECT_EQ(w->types[0], attach::Type::hello);
    EXPECT_EQ(w->types[1], attach::Type::status);
    EXPECT_EQ(w->types[2], attach::Type::page);
    ASSERT_TRUE(w->hello);
    EXPECT_EQ(w->hello->node, 3);
    EXPECT_EQ(w->hello->program, "Tourguide");
    EXPECT_EQ(w->hello->caller, "Jane Doe");
    EXPECT_EQ(w->hello->since, 1766361000);
    EXPECT_EQ(w->hello->pid, static_cast<uint32_t>(::getpid()));
    ASSERT_TRUE(w->status);
    EXPECT_EQ(w->status->minutes_left, 42);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(w->row(r), page_row(r)) << "row " << r;

    // A change is sent as the rows it touched, once the pause after the last frame is over.
    w->types.clear();
    phys_gotoxy(1, 10);
    gh_disp_str("Second line");
    s.clock().advance_ms(40);
    pump();
    w->read_all();
    ASSERT_FALSE(w->types.empty());
    EXPECT_EQ(w->types.front(), attach::Type::rows);
    EXPECT_EQ(std::count(w->types.begin(), w->types.end(), attach::Type::page), 0);
    EXPECT_EQ(w->row(10).substr(0, 11), "Second line");
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(w->row(r), page_row(r)) << "row " << r;
    EXPECT_EQ(w->screen.cursor.y, 9);

    // The minutes change without a visible change: the status is sent all the same.
    gh_control.gh_status_on = FALSE;
    gh_control.user_timelimit = 41;
    gh::sysop::attach_status_changed();
    s.clock().advance_ms(40);
    pump();
    w->read_all();
    ASSERT_TRUE(w->status);
    EXPECT_EQ(w->status->minutes_left, 41);

    // The bell rings on the watcher.
    w->types.clear();
    gh_disp_str("\a");
    w->read_all();
    EXPECT_NE(std::find(w->types.begin(), w->types.end(), attach::Type::bell), w->types.end());
}

TEST_F(AttachTest, ChangesWithinThePauseGoOutTogetherWhenItEnds) {
    TestSession s;
    ASSERT_TRUE(gh::sysop::attach_open(who_));
    auto w = attach_watcher();
    phys_gotoxy(1, 5);
    gh_disp_str("one");
    s.clock().advance_ms(40);
    pump();
    w->read_all();
    w->types.clear();
    // Two changes straight after a frame: nothing yet, then one frame with both.
    phys_gotoxy(1, 6);
    gh_disp_str("two");
    phys_gotoxy(1, 7);
    gh_disp_str("three");
    pump();
    w->read_all();
    EXPECT_TRUE(w->types.empty());
    // The wait wakes for the pause's end by itself.
    EXPECT_TRUE(gh::platform::wait_events(s.clock().milliseconds() + 1000));
    w->read_all();
    EXPECT_EQ(w->types, std::vector<attach::Type>{attach::Type::rows});
    EXPECT_EQ(w->row(6).substr(0, 3), "two");
    EXPECT_EQ(w->row(7).substr(0, 5), "three");
}

TEST_F(AttachTest, KeysAreHeldForTheKernelWithTheirWatcherAndAnUnknownMessageIsSkipped) {
    TestSession s;
    ASSERT_TRUE(gh::sysop::attach_open(who_));
    auto a = attach_watcher();
    auto b = attach_watcher();
    a->send_key(0x2E00);
    a->send_raw(std::string("\x90\x00\x01\x00\x7F", 5));  // a later version's message
    b->send_key(0x1C0D);
    pump();
    int from_a = 0, from_b = 0;
    EXPECT_EQ(gh::sysop::attached_key(&from_a), 0x2E00);
    EXPECT_EQ(gh::sysop::attached_key(&from_b), 0x1C0D);
    EXPECT_EQ(gh::sysop::attached_key(nullptr), -1);
    EXPECT_NE(from_a, from_b);

    // A notice reaches its watcher alone.
    gh::sysop::attach_notice(from_b, "for b");
    a->read_all();
    b->read_all();
    EXPECT_TRUE(a->texts.empty());
    EXPECT_EQ(b->texts, std::vector<std::string>{"for b"});
}

TEST_F(AttachTest, HeldKeysEndAWaitButNotWhileTheKernelRuns) {
    TestSession s;
    ASSERT_TRUE(gh::sysop::attach_open(who_));
    auto w = attach_watcher();
    w->send_key(0x3B00);
    pump();
    kernal_active = TRUE;
    const uint64_t before = s.clock().milliseconds();
    EXPECT_FALSE(gh::platform::wait_events(before + 500));
    kernal_active = FALSE;
    EXPECT_TRUE(gh::platform::wait_events(s.clock().milliseconds() + 500));
    EXPECT_EQ(gh::sysop::attached_key(nullptr), 0x3B00);
}

TEST_F(AttachTest, DetachAndAWatcherThatLeftAreDroppedAndABadMessageClosesTheWatcher) {
    TestSession s;
    ASSERT_TRUE(gh::sysop::attach_open(who_));
    auto leaving = attach_watcher();
    auto vanishing = attach_watcher();
    auto babbling = attach_watcher();
    auto staying = attach_watcher();
    EXPECT_EQ(gh::sysop::attached_watchers(), 4);
    std::string detach;
    attach::put_detach(detach);
    leaving->send_raw(detach);
    vanishing.reset();
    babbling->send_raw(std::string("\x81\x00\xFF\x00", 4));  // longer than a watcher may send
    pump();
    EXPECT_EQ(gh::sysop::attached_watchers(), 1);
    EXPECT_FALSE(leaving->read_all());
    EXPECT_FALSE(babbling->read_all());
    EXPECT_TRUE(staying->read_all());
}

TEST_F(AttachTest, ANinthWatcherIsTurnedAway) {
    TestSession s;
    ASSERT_TRUE(gh::sysop::attach_open(who_));
    std::vector<std::unique_ptr<Watcher>> watchers;
    for (int i = 0; i < gh::sysop::kMaxWatchers; ++i) watchers.push_back(attach_watcher());
    auto ninth = attach_watcher();
    EXPECT_EQ(gh::sysop::attached_watchers(), gh::sysop::kMaxWatchers);
    EXPECT_FALSE(ninth->read_all());
    EXPECT_EQ(ninth->texts, std::vector<std::string>{"too many watchers"});
    EXPECT_FALSE(ninth->hello);
}

// A watcher that never reads: the door goes on writing its page at full speed, keeps at most
// about one page for it, and once it reads again it gets the whole page as it is then.
TEST_F(AttachTest, AWatcherThatNeverReadsMissesFramesAndGetsTheWholePageLater) {
    TestSession s;
    ASSERT_TRUE(gh::sysop::attach_open(who_));
    Watcher sleeper(path_);
    ASSERT_TRUE(sleeper.connected());
    int small = 4096;
    ASSERT_EQ(::setsockopt(sleeper.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    pump();
    auto awake = attach_watcher();
    for (int i = 0; i < 3000; ++i) {
        phys_gotoxy(1, 1 + i % 20);
        gh_printf("frame %d", i);
        s.clock().advance_ms(31);
        gh::platform::poll_events();
        if (i % 50 == 0) awake->read_all();
    }
    EXPECT_EQ(gh::sysop::attached_watchers(), 2);
    awake->read_all();
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(awake->row(r), page_row(r)) << "row " << r;

    // The sleeper wakes: it reads what was kept, the door sees the room and sends the page.
    for (int i = 0; i < 200; ++i) {
        sleeper.read_all();
        pump();
    }
    sleeper.read_all();
    ASSERT_FALSE(sleeper.types.empty());
    EXPECT_LT(sleeper.types.size(), awake->types.size()) << "the sleeper missed frames";
    EXPECT_EQ(sleeper.types.back(), attach::Type::page);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(sleeper.row(r), page_row(r)) << "row " << r;
}

TEST_F(AttachTest, TheSocketIsPrivateAndGoneAtTheEndAndTheWatchersAreToldWhy) {
    TestSession s;
    ASSERT_TRUE(gh::sysop::attach_open(who_));
    EXPECT_EQ(gh::sysop::attach_socket_path(), path_);
    struct stat st {};
    ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto w = attach_watcher();
    gh::sysop::attach_close("the caller hung up");
    EXPECT_FALSE(w->read_all());
    ASSERT_FALSE(w->texts.empty());
    EXPECT_EQ(w->texts.back(), "the caller hung up");
    EXPECT_FALSE(fs::exists(fs::symlink_status(path_)));
    EXPECT_TRUE(gh::sysop::attach_socket_path().empty());
}

TEST_F(AttachTest, ADeadSessionsSocketIsReplacedALiveOneNeverAndNoOtherFileIsTouched) {
    TestSession s;
    // A dead session's socket: bound, then its listener gone.
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un addr = *gh::platform::socket_address(path_);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    ASSERT_TRUE(gh::sysop::attach_open(who_));
    auto w = attach_watcher();
    EXPECT_TRUE(w->hello);

    // A live one: another listener answers there.
    gh::sysop::attach_close("");
    struct stat before {};
    int live = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un addr = *gh::platform::socket_address(path_);
    ASSERT_EQ(::bind(live, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(live, 1), 0);
    ::lstat(path_.c_str(), &before);
    EXPECT_FALSE(gh::sysop::attach_open(who_));
    struct stat after {};
    ASSERT_EQ(::lstat(path_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "a live session's socket is never taken";
    ::close(live);
    ::unlink(path_.c_str());

    // A file that is no socket is left alone.
    { std::FILE *f = std::fopen(path_.c_str(), "w"); ASSERT_TRUE(f); std::fclose(f); }
    EXPECT_FALSE(gh::sysop::attach_open(who_));
    EXPECT_TRUE(fs::is_regular_file(path_));
}

// Two sessions started at once on a dead session's socket: one of them offers its console
// there, and the socket on the path is the one that answers; neither removes the other's.
TEST_F(AttachTest, TwoSessionsStartingAtOnceOnADeadSocketLeaveOneThatAnswers) {
    TestSession s;
    const sockaddr_un addr = *gh::platform::socket_address(path_);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ::unlink(path_.c_str());
        int dead = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(dead, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0);
        ::close(dead);

        int go[2], told[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(told), 0);
        pid_t pids[2];
        for (pid_t &pid : pids) {
            pid = ::fork();
            if (pid == 0) {
                char c;
                (void)!::read(go[0], &c, 1);
                const char verdict = gh::sysop::attach_open(who_) ? 'W' : 'L';
                (void)!::write(told[1], &verdict, 1);
                for (;;) {  // serves the watcher until killed
                    gh::platform::poll_events();
                    ::usleep(1000);
                }
            }
        }
        (void)!::write(go[1], "gg", 2);
        std::string verdicts;
        for (int i = 0; i < 2; ++i) {
            char c = 0;
            ASSERT_EQ(::read(told[0], &c, 1), 1);
            verdicts += c;
        }
        std::sort(verdicts.begin(), verdicts.end());
        EXPECT_EQ(verdicts, "LW");
        Watcher w(path_);
        EXPECT_TRUE(w.connected()) << "the socket on the path answers";
        for (int i = 0; i < 500 && !w.hello; ++i) {
            ::usleep(2000);
            w.read_all();
        }
        EXPECT_TRUE(w.hello);
        for (pid_t pid : pids) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        for (int fd : {go[0], go[1], told[0], told[1]}) ::close(fd);
    }
}

TEST_F(AttachTest, ASocketThatIsNoLongerThisSessionsIsNotRemoved) {
    TestSession s;
    ASSERT_TRUE(gh::sysop::attach_open(who_));
    // Someone removed it and a later session made its own there.
    ::unlink(path_.c_str());
    int other = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const sockaddr_un addr = *gh::platform::socket_address(path_);
    ASSERT_EQ(::bind(other, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0);
    gh::sysop::attach_close("done");
    EXPECT_TRUE(fs::exists(fs::symlink_status(path_)));
    ::close(other);
}

TEST_F(AttachTest, OffOffersNothingAndTheCommandLineWinsOverTheConfiguration) {
    TestSession s;
    gh::sysop::set_console_socket("OFF", false);
    EXPECT_FALSE(gh::sysop::attach_open(who_));
    gh::sysop::set_console_socket(path_, true);
    EXPECT_TRUE(gh::sysop::attach_open(who_));
    gh::sysop::attach_close("");
    gh::sysop::set_console_socket(path_, false);
    gh::sysop::set_console_socket("off", true);
    EXPECT_FALSE(gh::sysop::attach_open(who_));
    EXPECT_FALSE(fs::exists(fs::symlink_status(path_)));
}

TEST_F(AttachTest, TheDefaultPathIsInThePerUserDirectoryMadePrivate) {
    TestSession s;
    gh::sysop::reset_console_socket();
    const char *saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved_value = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    who_.file_name = "my door";
    ASSERT_TRUE(gh::sysop::attach_open(who_));
    const std::string dir = dir_ + "/gatehouse";
    EXPECT_EQ(gh::sysop::attach_socket_path(), dir + "/my_door-node3.sock");
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    gh::sysop::attach_close("");

    // A directory others may enter is not used.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    EXPECT_FALSE(gh::sysop::attach_open(who_));
    // Nor a link, wherever it points.
    fs::remove(dir);
    fs::create_directory(dir_ + "/elsewhere");
    ::chmod((dir_ + "/elsewhere").c_str(), 0700);
    fs::create_directory_symlink(dir_ + "/elsewhere", dir);
    EXPECT_FALSE(gh::sysop::attach_open(who_));
    if (saved) ::setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1); else ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(AttachTest, APathTooLongForASocketIsRefused) {
    TestSession s;
    gh::sysop::set_console_socket("/tmp/" + std::string(200, 'x') + ".sock", false);
    EXPECT_FALSE(gh::sysop::attach_open(who_));
}

// A peer of another user is refused: run as root, a child that became user 65534 connects.
TEST_F(AttachTest, APeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    TestSession s;
    ASSERT_TRUE(gh::sysop::attach_open(who_));
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);  // let it reach the socket: the check is the point
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un addr = *gh::platform::socket_address(path_);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) ::_exit(3);
        (void)!::write(ends[1], "c", 1);
        char buf[64];
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 5000);
        ::_exit(::read(fd, buf, sizeof buf) == 0 ? 0 : 4);  // closed without a word
    }
    ::close(ends[1]);
    char c;
    ASSERT_EQ(::read(ends[0], &c, 1), 1);
    pump();
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(ends[0]);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(gh::sysop::attached_watchers(), 0);
}

}  // namespace
}  // namespace gh::test
