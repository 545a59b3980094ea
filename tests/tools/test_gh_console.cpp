// test_gh_console.cpp: gh-console against a fake door: the list of sessions, finding a node
// or a path, its errors and usage, and the attached view on a pty read through libvterm (the
// page, the keys as PC codes, the notice line, detaching, the session's end).
//
// The fake door is a listening Unix-domain socket in a scratch directory, served by a thread
// that speaks the console protocol with attach_protocol's own writers: each watcher is sent
// hello, status and page, and what it sends back is recorded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/attach_paths.h"
#include "platform/attach_protocol.h"
#include "support/pty_harness.h"
#include "support/vterm_screen.h"

namespace {

namespace attach = gh::platform::attach;
using namespace std::chrono_literals;
using gh::test::PtyOptions;
using gh::test::PtySession;
using gh::test::PtySetup;
using gh::test::Term;
using Clock = std::chrono::steady_clock;

// The path of the built tool comes from the build as a macro and is handed to execv() as it
// stands.
const std::string kTool = GH_CONSOLE_PATH;

// A page of grey-on-black blanks with the given rows' texts (CP437 bytes).
std::array<uint8_t, attach::kPageBytes> page_of(const std::map<int, std::string> &rows) {
    // A cell is two bytes, the character and then its attribute, which is why the loop goes up in
    // twos.
    std::array<uint8_t, attach::kPageBytes> cells{};
    for (std::size_t i = 0; i < cells.size(); i += 2) {
        cells[i] = ' ';
        cells[i + 1] = 0x07;
    }
    // Rows and columns count from 0, so column 5 of row 2 is at 2 * kRowBytes + 10. Text past
    // column 80 is dropped, or it would run on into the next row.
    for (const auto &[row, text] : rows)
        for (std::size_t col = 0; col < text.size() && col < 80; ++col)
            cells[static_cast<std::size_t>(row) * attach::kRowBytes + col * 2] = static_cast<uint8_t>(text[col]);
    return cells;
}

// A since of 0 stands for now, which makes the session seconds old. The protocol version keeps the
// default of Hello, which one test overrides.
attach::Hello hello_of(uint16_t node, std::string program, std::string caller, std::string hint = "",
                       int64_t since = 0) {
    attach::Hello h;
    h.node = node;
    h.pid = static_cast<uint32_t>(::getpid());
    h.since = since ? since : static_cast<int64_t>(std::time(nullptr));
    h.program = std::move(program);
    h.caller = std::move(caller);
    h.hint = std::move(hint);
    return h;
}

// A listening console socket answered by a thread, as a door's would be.
class FakeDoor {
public:
    // With whole a watcher is greeted and kept; with none it is accepted and closed at once,
    // without a byte sent.
    enum class Greeting { whole, none };

    // The socket already listens when the constructor returns, so a test can start the tool
    // straight away: a connection waits in the backlog until the thread takes it.
    FakeDoor(std::string path, attach::Hello hello, Greeting greeting = Greeting::whole,
             std::map<int, std::string> rows = {{2, "Welcome to the fake door"}})
        : path_(std::move(path)), hello_(std::move(hello)), greeting_(greeting), page_(page_of(rows)) {
        // Close-on-exec keeps the door's descriptors out of the tools that the tests start, which
        // would otherwise hold the socket open too.
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The address is used without a check, so the path must fit a socket address; the short
        // scratch directory under /tmp sees to that.
        const sockaddr_un addr = *gh::platform::socket_address(path_);
        ::unlink(path_.c_str());
        EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0) << std::strerror(errno);
        EXPECT_EQ(::listen(listener_, 8), 0);
        // The pipe is non-blocking because serve() reads it until it is empty, and a blocking read
        // would hang there.
        EXPECT_EQ(::pipe2(wake_, O_CLOEXEC | O_NONBLOCK), 0);
        // Started last: serve() uses the listener, the pipe and the members declared after
        // thread_, and by now they are set up.
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeDoor() {
        {
            // The flag is set before the wake-up, so the thread finds it when it looks. The join
            // comes before the closes, because the thread polls these descriptors until it
            // returns.
            std::lock_guard<std::mutex> lock(mu_);
            stop_ = true;
        }
        wake();
        thread_.join();
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
        ::unlink(path_.c_str());
    }

    // Sends bytes (whole messages) to every watcher connected now.
    void broadcast(const std::string &bytes) {
        {
            // The bytes are queued here and sent by serve(), so the test's thread does not write
            // to a watcher's socket. If no watcher is connected when serve() gets to them, they
            // are dropped.
            std::lock_guard<std::mutex> lock(mu_);
            outbox_ += bytes;
        }
        wake();
    }
    // Closes every watcher's connection.
    void drop_watchers() {
        {
            // Bytes from an earlier broadcast() still go out first, since serve() empties the
            // outbox before it looks at this flag.
            std::lock_guard<std::mutex> lock(mu_);
            drop_ = true;
        }
        wake();
    }

    // Returns a copy made under the lock, so a test can compare it while the thread goes on
    // recording.
    std::vector<uint16_t> keys() const {
        std::lock_guard<std::mutex> lock(mu_);
        return keys_;
    }
    // Counts detach messages received. A watcher that just closes its connection adds nothing.
    int detaches() const {
        std::lock_guard<std::mutex> lock(mu_);
        return detaches_;
    }
    int watchers() const {
        std::lock_guard<std::mutex> lock(mu_);
        return static_cast<int>(clients_.size());
    }
    // Counts connections taken, including those closed without a greeting.
    int accepted() const {
        std::lock_guard<std::mutex> lock(mu_);
        return accepted_;
    }

private:
    // The reader belongs to the connection because a message may arrive in pieces: what one read
    // leaves unfinished waits here for the next.
    struct Client {
        int fd;
        attach::Reader reader{64};
    };

    // The result can be ignored: if the pipe is full, unread bytes are in it and the thread will
    // wake anyway.
    void wake() { (void)!::write(wake_[1], "x", 1); }

    // Sends hello, status and page in one go. The cursor is given as column 5, row 2, which the
    // attached-view test looks for on the tool's screen. serve() calls this with mu_ held, so it
    // must not lock it again.
    void greet(int fd) {
        std::string out;
        attach::put_hello(out, hello_);
        attach::Status st;
        st.shown = true;
        st.page = 0;
        st.minutes_left = 42;
        st.security = 10;
        attach::put_status(out, st);
        attach::put_page(out, page_.data(), attach::Cursor{5, 2, true});
        (void)!::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
    }

    // Reads what a watcher sent; false when its connection is to be closed.
    bool read_client(Client &c) {
        char buf[512];
        const ssize_t n = ::read(c.fd, buf, sizeof buf);
        // Zero means that the watcher closed its end. An error is treated the same way.
        if (n <= 0) return false;
        c.reader.feed(buf, static_cast<std::size_t>(n));
        // One read can hold several messages or part of one, so messages are taken until none is
        // complete. The lock is taken for each message, because the tests read keys_ and detaches_
        // from their own thread.
        while (auto m = c.reader.next()) {
            std::lock_guard<std::mutex> lock(mu_);
            if (m->type == attach::Type::key) {
                // A key message whose payload does not decode is passed over, and the connection
                // stays open.
                if (auto key = attach::read_key(m->payload)) keys_.push_back(*key);
            } else if (m->type == attach::Type::detach) {
                // Counted before the connection is given up; messages after the detach in the same
                // read are ignored.
                ++detaches_;
                return false;
            }
        }
        // Bytes that the reader could not parse end the connection as well.
        return !c.reader.failed();
    }

    // Runs on the door's thread until stop_ is seen. Each round rebuilds the poll list: the
    // listener at 0, the pipe at 1 and the watchers from 2 on. Requests from the test come first,
    // then what watchers sent, then new connections. No other thread changes clients_.
    void serve() {
        for (;;) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            {
                std::lock_guard<std::mutex> lock(mu_);
                for (const auto &c : clients_) fds.push_back({c.fd, POLLIN, 0});
            }
            // An interrupted poll leaves the revents at their initial 0, so the round does nothing
            // and the loop polls again.
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
            if (fds[1].revents) {
                char buf[64];
                while (::read(wake_[0], buf, sizeof buf) > 0) {
                }
                std::lock_guard<std::mutex> lock(mu_);
                // Stopping comes before the outbox, so bytes still queued at that moment are not
                // sent.
                if (stop_) {
                    for (auto &c : clients_) ::close(c.fd);
                    clients_.clear();
                    return;
                }
                // Sent before drop_ is looked at, so a bye followed by drop_watchers() reaches the
                // watcher ahead of the close.
                for (auto &c : clients_)
                    if (!outbox_.empty()) (void)!::send(c.fd, outbox_.data(), outbox_.size(), MSG_NOSIGNAL);
                outbox_.clear();
                if (drop_) {
                    for (auto &c : clients_) ::close(c.fd);
                    clients_.clear();
                    drop_ = false;
                }
            }
            // The list dates from before the wake-up was handled. A watcher dropped above is still
            // in it but no longer in clients_, so the lookup finds nothing and the entry is
            // skipped.
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                // The pointer stays good after the lock is released, because clients_ changes on
                // this thread alone.
                Client *c = nullptr;
                {
                    std::lock_guard<std::mutex> lock(mu_);
                    for (auto &k : clients_)
                        if (k.fd == fds[i].fd) c = &k;
                }
                if (!c || read_client(*c)) continue;
                std::lock_guard<std::mutex> lock(mu_);
                ::close(c->fd);
                // Compares with the polled descriptor and not with c->fd: c points into the
                // vector, whose elements move while it is being erased from.
                std::erase_if(clients_, [&](const Client &k) { return k.fd == fds[i].fd; });
            }
            // A new watcher is added after the loop over the old ones and is polled from the next
            // round on.
            if (fds[0].revents) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) continue;
                std::lock_guard<std::mutex> lock(mu_);
                // Counted before the greeting is decided, so refused connections show in
                // accepted() too.
                ++accepted_;
                if (greeting_ == Greeting::none) {
                    ::close(fd);  // as a door refuses a watcher of another user
                    continue;
                }
                // The greeting goes out before the watcher joins clients_, and broadcasts go to
                // members of clients_, so hello is the first message it gets.
                greet(fd);
                clients_.push_back(Client{fd});
            }
        }
    }

    std::string path_;
    attach::Hello hello_;
    Greeting greeting_;
    // Fixed when the door is made. Rows sent with broadcast() do not change it, so a later watcher
    // is greeted with the original page.
    std::array<uint8_t, attach::kPageBytes> page_;
    int listener_ = -1;
    // serve() reads from the first end; wake() writes to the second.
    int wake_[2] = {-1, -1};
    std::thread thread_;
    // Guards the members below, which the test's thread and serve() share. It is mutable so that
    // the const readers can lock it.
    mutable std::mutex mu_;
    std::vector<Client> clients_;
    std::string outbox_;
    bool drop_ = false;
    bool stop_ = false;
    std::vector<uint16_t> keys_;
    int detaches_ = 0;
    int accepted_ = 0;
};

// The status is the tool's exit code, or -1 when a signal ended it.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, so a missing output looks like no output.
std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// A scratch XDG_RUNTIME_DIR whose gatehouse/ folder is the tool's socket directory.
class GhConsole : public ::testing::Test {
protected:
    GhConsole() {
        // mkdtemp() writes the generated name into its argument, so the template must be an array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/gh-console-XXXXXX";
        // A directory of its own per test keeps sessions of real doors, and of other tests, out of
        // the list.
        runtime_ = ::mkdtemp(tmpl);
        dir_ = runtime_ + "/gatehouse";
        ::mkdir(dir_.c_str(), 0700);
    }
    ~GhConsole() override {
        // The overload with an error code reports failure without throwing, which a destructor
        // must not do.
        std::error_code ec;
        std::filesystem::remove_all(runtime_, ec);
    }

    std::string sock(const std::string &name) const { return dir_ + "/" + name; }

    // Runs the tool with standard input from /dev/null, both outputs captured.
    RunResult run(const std::vector<std::string> &args) {
        // Outputs go to files and not to pipes, so the tool cannot block on a full pipe while this
        // process waits for it. They lie beside the gatehouse folder, not in it, so the tool does
        // not meet them when it lists sessions.
        const std::string out_path = runtime_ + "/out", err_path = runtime_ + "/err";
        std::vector<std::string> argv_s{kTool};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        // These pointers lead into argv_s, which must not change from here until the exec.
        std::vector<char *> argv;
        for (auto &a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        // The child points the tool at the scratch directory, swaps its three standard streams and
        // starts it. If the exec fails it leaves with 127 through _exit(), which skips the exit
        // handlers and stream flushing it shares with the parent.
        if (pid == 0) {
            ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::setsid();  // no controlling terminal either
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        RunResult r;
        int st = 0;
        ::waitpid(pid, &st, 0);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = slurp(out_path);
        r.err = slurp(err_path);
        return r;
    }

    // A socket file no one listens on any more: what a door that died leaves.
    void stale_socket(const std::string &path) {
        // Closing a bound socket leaves its file behind. Connecting to that file is then refused,
        // since no one listens.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un addr = *gh::platform::socket_address(path);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0);
        ::close(fd);
    }

    // The tool attached on an 80x25 pty.
    std::unique_ptr<PtySession> attach_on_pty(const std::string &target) {
        // The target is a node number or a path, as on the command line. The scratch directory is
        // passed in the environment, so a number is looked up among this test's doors.
        PtyOptions opt;
        opt.argv = {kTool, target};
        opt.env = {{"XDG_RUNTIME_DIR", runtime_}};
        opt.setup = PtySetup::local;
        auto s = std::make_unique<PtySession>(opt);
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function with a
        // result does not allow.
        EXPECT_TRUE(s->started()) << s->error();
        return s;
    }

    // Waits for something only the fake door sees, reading the tool's screen meanwhile.
    testing::AssertionResult wait_door(PtySession &s, const std::function<bool()> &done, const char *what) {
        // The condition is tested before each pump of 10 ms, so one that holds already returns at
        // once. Pumping also takes the tool's output off the pty, which might otherwise fill and
        // stall it.
        const auto deadline = Clock::now() + 10s;
        while (Clock::now() < deadline) {
            if (done()) return testing::AssertionSuccess();
            s.pump(10ms);
        }
        return testing::AssertionFailure() << "timed out waiting for " << what << "\n" << s.dump();
    }

    std::string runtime_;
    std::string dir_;
};

// The newline that ends the last line does not add an empty entry, so the size is the number of
// printed lines.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// ---- The list, and what a command line names ----

TEST_F(GhConsole, ListsLiveSessionsByNodeAndPassesOverDeadSocketsAndOtherFiles) {
    // 3725 seconds are 1:02:05. The check below also takes 1:02:06, as the clock may tick before
    // the tool reads it.
    const int64_t an_hour_ago = static_cast<int64_t>(std::time(nullptr)) - 3725;
    // Node 2 is made first, so the order expected below cannot come from the order of creation.
    FakeDoor two(sock("tour-node2.sock"), hello_of(2, "Tourguide", "Jane Doe", "", an_hour_ago));
    FakeDoor one(sock("other-node1.sock"), hello_of(1, "Other", "John Smith"));
    stale_socket(sock("tour-node3.sock"));
    // A plain file and a directory with names like those of sockets: the name alone must not get
    // them listed.
    std::ofstream(sock("junk-node4.sock")) << "not a socket";
    std::filesystem::create_directory(sock("dir-node5.sock"));

    const RunResult r = run({});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto lines = lines_of(r.out);
    // The heading and the two live sessions.
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_NE(lines[0].find("Node"), std::string::npos);
    EXPECT_NE(lines[0].find("Caller"), std::string::npos);
    // Node 1 first, then node 2; the dead socket and the other files are not listed.
    EXPECT_NE(lines[1].find("1  Other"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("John Smith"), std::string::npos);
    // The last digit is left open, so the session may be up to nine seconds old by the time it is
    // listed.
    EXPECT_NE(lines[1].find("0:00:0"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(sock("other-node1.sock")), std::string::npos);
    EXPECT_NE(lines[2].find("2  Tourguide"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("Jane Doe"), std::string::npos);
    EXPECT_TRUE(lines[2].find("1:02:05") != std::string::npos || lines[2].find("1:02:06") != std::string::npos)
        << lines[2];
    EXPECT_NE(lines[2].find(sock("tour-node2.sock")), std::string::npos);
    EXPECT_EQ(r.out.find("node3"), std::string::npos);
    EXPECT_EQ(r.out.find("junk"), std::string::npos);
    EXPECT_EQ(r.out.find("dir-node5"), std::string::npos);
    // Listing looked and left again: each door was greeted once and told of the detach.
    EXPECT_EQ(one.accepted(), 1);
    EXPECT_EQ(two.accepted(), 1);
    EXPECT_EQ(one.detaches(), 1);
    EXPECT_EQ(two.detaches(), 1);
}

// An empty list is not an error: the status is 0 and the message goes to standard output. A dead
// socket does not count as a session.
TEST_F(GhConsole, SaysSoWhenThereAreNoSessions) {
    stale_socket(sock("tour-node1.sock"));
    RunResult r = run({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "No sessions in " + dir_ + ".\n");
    std::filesystem::remove_all(dir_);  // the directory not made yet: no door ever ran
    r = run({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "No sessions in " + dir_ + ".\n");
}

TEST_F(GhConsole, TargetsThatCannotBeAttachedFailWithAReason) {
    FakeDoor refuser(sock("tour-node6.sock"), hello_of(6, "Tourguide", "Jane Doe"), FakeDoor::Greeting::none);
    // Two programs can both have a node 8, so the number alone does not pick a session.
    FakeDoor twin_a(sock("a-node8.sock"), hello_of(8, "A", "Ann"));
    FakeDoor twin_b(sock("b-node8.sock"), hello_of(8, "B", "Bob"));
    stale_socket(sock("tour-node3.sock"));
    std::ofstream(sock("plain")) << "text";
    // A target made of digits is taken as a node, anything else as a path. 70000 is more than the
    // 16-bit node number can hold, so it gets a message of its own and not "no session".
    const struct {
        std::string target;
        std::string message;
    } cases[] = {
        {"7", "no session on node 7 in " + dir_},
        {"70000", "no node 70000"},
        {"8", "more than one session on node 8"},
        {sock("tour-node3.sock"), sock("tour-node3.sock") + ": no door answers there"},
        {sock("plain"), sock("plain") + ": not a socket"},
        {"/nonexistent/tour-node1.sock", "/nonexistent/tour-node1.sock: no such socket"},
        {sock("tour-node6.sock"), "closed the connection without a greeting"},
        {"no-such-file.sock", "no-such-file.sock: no such socket"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        const RunResult r = run({c.target});
        EXPECT_EQ(r.status, 1);
        // The program's name and the reason are checked separately, since other words may stand
        // between them.
        EXPECT_NE(r.err.find("gh-console: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(GhConsole, AttachingNeedsATerminalAndTheSameProtocolVersion) {
    FakeDoor door(sock("tour-node1.sock"), hello_of(1, "Tourguide", "Jane Doe"));
    attach::Hello future = hello_of(2, "Tourguide", "Jane Doe");
    // One above the version the tool was built with; the message expected below names them as 2
    // and 1.
    future.version = attach::kVersion + 1;
    FakeDoor newer(sock("tour-node2.sock"), future);

    // Standard input is /dev/null here.
    RunResult r = run({sock("tour-node1.sock")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("must be a terminal"), std::string::npos) << r.err;
    // Standard input is no terminal in this run either, yet the version is what must be reported.
    r = run({sock("tour-node2.sock")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("node 2 speaks version 2 of the console protocol; this gh-console speaks version 1"),
              std::string::npos)
        << r.err;
    // Both times the door was told the watcher left.
    EXPECT_EQ(door.detaches(), 1);
    EXPECT_EQ(newer.detaches(), 1);
}

TEST_F(GhConsole, CommandLineUsage) {
    // Status 2 is for a command line that cannot be understood, 1 for a sound one that cannot be
    // carried out. Port 0 is accepted and fails later for want of a session, while 70000 is above
    // the highest port, 65535. An IPv6 address needs both brackets before the port.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;  // a part of standard output
        std::string err;  // a part of standard error
    } cases[] = {
        {{"--help"}, 0, "usage: gh-console", ""},
        {{"--version"}, 0, "console protocol version 1", ""},
        {{"--bogus"}, 2, "", "unknown option '--bogus'"},
        {{"1", "2"}, 2, "", "one NODE or PATH only"},
        {{"--web"}, 2, "", "--web needs [ADDR:]PORT"},
        {{"--web", "localhost:x"}, 2, "", "'localhost:x' is not [ADDR:]PORT"},
        {{"--web", "127.0.0.1:0"}, 1, "", "no sessions in " + dir_},  // 0: any free port
        {{"--web", "70000"}, 2, "", "'70000' is not [ADDR:]PORT"},
        {{"--web", "127.0.0.1:"}, 2, "", "is not [ADDR:]PORT"},
        {{"--web", "[::1:8080"}, 2, "", "is not [ADDR:]PORT"},
        {{"--web", "8080", "1", "2"}, 2, "", "at most one NODE or PATH"},
        {{"--web", "8080", "--x"}, 2, "", "unknown option '--x'"},
        {{"--web", "8080"}, 1, "", "no sessions in " + dir_},
        {{"--web", "[::1]:8080", "5"}, 1, "", "no session on node 5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunResult r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // The pointer to --help belongs to usage errors, so it is looked for with status 2 alone.
        if (c.status == 2) {
            EXPECT_NE(r.err.find("Try 'gh-console --help'"), std::string::npos);
        }
    }
}

// With two sessions the tool does not choose. It exits with 1 and names both callers on standard
// error, so that the sysop can pick one.
TEST_F(GhConsole, WebWithoutATargetNamesTheSessionsWhenThereAreSeveral) {
    FakeDoor one(sock("tour-node1.sock"), hello_of(1, "Tourguide", "Jane Doe"));
    FakeDoor two(sock("tour-node2.sock"), hello_of(2, "Tourguide", "John Smith"));
    const RunResult r = run({"--web", "8080"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("more than one session runs"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Jane Doe"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("John Smith"), std::string::npos) << r.err;
}

// ---- The attached view ----

TEST_F(GhConsole, AttachedViewShowsThePageAndSendsTheSysopsKeys) {
    // Row 24 is the last of the page's 25 rows. It has text of its own so that the test can see
    // the notice cover it and go away again.
    FakeDoor door(sock("tour-node3.sock"), hello_of(3, "Tourguide", "Jane Doe", "Alt-J has no shell here."),
                  FakeDoor::Greeting::whole,
                  {{2, "Welcome to the fake door"}, {4, "\xC9\xCD\xBB box"}, {24, "status line"}});
    auto s = attach_on_pty("3");  // by node number: the list is looked at first
    ASSERT_TRUE(s->wait_for_text(Term::sysop, "Welcome to the fake door", 10s, 2));
    // One connection was made to list the sessions and find node 3, and a second to attach.
    EXPECT_EQ(door.accepted(), 2);
    // The listing has already sent a detach of its own, so the final check counts from here.
    const int listed = door.detaches();
    auto &screen = s->screen(Term::sysop);
    EXPECT_EQ(screen.row_text(4), "\u2554\u2550\u2557 box");  // CP437 box corners as Unicode
    EXPECT_EQ(screen.cursor_row(), 2);
    EXPECT_EQ(screen.cursor_col(), 5);
    // On an 80x25 terminal, how to detach stands over the bottom row, with as many of the
    // door's hint's words as fit.
    ASSERT_TRUE(s->wait_for_text(Term::sysop, "Ctrl-] detaches.", 5s, 24));
    // The text stops at 78 columns: the next word, "shell", with its space would need 84 of the
    // 80.
    EXPECT_EQ(s->screen(Term::sysop).row_text(24),
              "Attached to node 3 (Tourguide, caller Jane Doe). Ctrl-] detaches. Alt-J has no");

    // Keys arrive as the PC codes a door's own console reads.
    s->press_alt(Term::sysop, 'c');
    s->press_f(Term::sysop, 1);
    s->press_enter(Term::sysop);
    s->type(Term::sysop, "a");
    s->press(Term::sysop, gh::test::Key::up);
    // The high byte is the key's scan code and the low byte its character: Enter is 0x1C with
    // 0x0D, and a is 0x1E with 0x61. Alt-C, F1 and the up arrow have no character, so their low
    // byte is 0.
    const std::vector<uint16_t> expected{0x2E00, 0x3B00, 0x1C0D, 0x1E61, 0x4800};
    // Waits for at least five, so that a surplus key shows up in the comparison that follows.
    ASSERT_TRUE(wait_door(*s, [&] { return door.keys().size() >= expected.size(); }, "five keys"));
    EXPECT_EQ(door.keys(), expected);
    // Once the sysop types, the notice over the bottom row has been seen: the row is back.
    ASSERT_TRUE(s->wait_until([&] { return s->screen(Term::sysop).row_text(24) == "status line"; },
                              "the bottom row back"));

    // Rows, a bell and a notice from the door.
    std::string out;
    auto changed = page_of({{2, "Welcome to the fake door"}, {4, "\xC9\xCD\xBB box"}, {7, "A new row"},
                            {24, "status line"}});
    // This must match the page the tool has now, as the update is built from the difference
    // between the two pages. The cursors are handed over the same way, the new one first: row 8
    // after row 2.
    auto before = page_of({{2, "Welcome to the fake door"}, {4, "\xC9\xCD\xBB box"}, {24, "status line"}});
    attach::put_changed_rows(out, changed.data(), before.data(), {0, 8, true}, {5, 2, true});
    attach::put_bell(out);
    door.broadcast(out);
    ASSERT_TRUE(s->wait_for_text(Term::sysop, "A new row", 5s, 7));
    ASSERT_TRUE(s->wait_until([&] { return s->screen(Term::sysop).bells() >= 1; }, "the bell"));
    EXPECT_EQ(s->screen(Term::sysop).cursor_row(), 8);
    // The put_ functions append to the string, so it is emptied first, or the earlier messages
    // would go out again.
    out.clear();
    attach::put_notice(out, "The sysop's shell is not offered to watchers.");
    door.broadcast(out);
    ASSERT_TRUE(s->wait_for_text(Term::sysop, "The sysop's shell is not offered to watchers.", 5s, 24));
    // The new notice takes the place of the greeting text and is not added to it.
    EXPECT_EQ(s->screen(Term::sysop).row_text(24).find("Attached to node"), std::string::npos);
    // The bottom row's next change takes the notice away.
    out.clear();
    auto status_changed = page_of({{2, "Welcome to the fake door"}, {4, "\xC9\xCD\xBB box"}, {7, "A new row"},
                                   {24, "status 2"}});
    // The cursor is the same before and after; row 24 is the one row that differs.
    attach::put_changed_rows(out, status_changed.data(), changed.data(), {0, 8, true}, {0, 8, true});
    door.broadcast(out);
    ASSERT_TRUE(s->wait_for_text(Term::sysop, "status 2", 5s, 24));
    EXPECT_EQ(s->screen(Term::sysop).row_text(24), "status 2");
    // The caller pages the sysop: the attached sysop is told how to answer.
    out.clear();
    attach::Status paged;
    paged.shown = true;
    paged.page = 0;
    // The page is not sent again: a status message with this flag is enough to bring up the
    // notice.
    paged.flags = attach::kCallerPaged;
    attach::put_status(out, paged);
    door.broadcast(out);
    ASSERT_TRUE(s->wait_for_text(Term::sysop, "The caller on node 3 is paging the sysop. Alt-C answers.", 5s, 24));

    // Ctrl-] detaches: the door is told, the key itself is not sent, the terminal is back.
    s->type(Term::sysop, "\x1d");
    // 0x1D is the character that Ctrl-] types. One detach more than after the listing means that
    // the attached connection sent it.
    ASSERT_TRUE(wait_door(*s, [&] { return door.detaches() == listed + 1; }, "the detach"));
    EXPECT_EQ(s->wait_exit(5s), 0);
    EXPECT_EQ(door.keys(), expected);
    EXPECT_TRUE(s->wait_for_text(Term::sysop, "Detached from node 3."));
    // Back on the normal screen, so the farewell line stays readable after the tool has gone.
    EXPECT_FALSE(s->screen(Term::sysop).alt_screen());
}

TEST_F(GhConsole, AttachedViewEndsWithTheSession) {
    // A bye gives the door's reason and a plain close a general one, both with status 0. A message
    // that breaks the protocol is a failure, with status 1.
    const struct {
        const char *what;
        std::function<void(FakeDoor &)> end;
        int status;
        std::string message;
    } cases[] = {
        {"bye",
         [](FakeDoor &d) {
             std::string out;
             // Encoded properly first and then changed in one byte, so the message arrives whole
             // and only a value in it is wrong.
             attach::put_bye(out, "the caller hung up.");
             d.broadcast(out);
             d.drop_watchers();
         },
         0, "The session on node 4 has ended: the caller hung up."},
        {"closed", [](FakeDoor &d) { d.drop_watchers(); }, 0,
         "The session on node 4 has ended: the connection closed."},
        {"malformed",
         [](FakeDoor &d) {
             std::string out;
             attach::put_status(out, attach::Status{});
             out[5] = 9;  // status page 9 does not exist
             d.broadcast(out);
         },
         1, "gh-console: node 4 sent a malformed message; detached"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case on the same path. The tool's session is declared after it and so
        // is ended first, before the door removes the socket.
        FakeDoor door(sock("tour-node4.sock"), hello_of(4, "Tourguide", "Jane Doe"));
        auto s = attach_on_pty(sock("tour-node4.sock"));  // by path
        ASSERT_TRUE(s->wait_for_text(Term::sysop, "Welcome to the fake door", 10s, 2));
        c.end(door);
        EXPECT_EQ(s->wait_exit(5s), c.status);
        EXPECT_TRUE(s->wait_for_text(Term::sysop, c.message));
        EXPECT_FALSE(s->screen(Term::sysop).alt_screen());
    }
}

TEST_F(GhConsole, SignalsDetachAndGiveTheTerminalBack) {
    // A signal ends the tool, so each of the two gets a fresh door and a fresh tool, and one
    // detach is the right count.
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        FakeDoor door(sock("tour-node1.sock"), hello_of(1, "Tourguide", "Jane Doe"));
        auto s = attach_on_pty(sock("tour-node1.sock"));
        ASSERT_TRUE(s->wait_for_text(Term::sysop, "Welcome to the fake door", 10s, 2));
        ::kill(s->pid(), sig);
        // Status 0 shows that the tool caught the signal and left by itself. The door's thread may
        // record the detach a moment later, hence the wait that follows.
        EXPECT_EQ(s->wait_exit(5s), 0);
        ASSERT_TRUE(wait_door(*s, [&] { return door.detaches() == 1; }, "the detach"));
        EXPECT_FALSE(s->screen(Term::sysop).alt_screen());
        EXPECT_TRUE(s->wait_for_text(Term::sysop, "Detached from node 1."));
    }
}

// The tool on a terminal taller than the page, which the harness's 80x25 ptys are not.
class TallTerminal {
public:
    // The screen model must have the size set on the pty below, or the tool's output would land on
    // other rows than the test reads.
    TallTerminal(const std::vector<std::string> &args, const std::string &runtime) : screen_(30, 80) {
        winsize ws{};
        ws.ws_row = 30;
        ws.ws_col = 80;
        int slave = -1;
        EXPECT_EQ(::openpty(&master_, &slave, nullptr, nullptr, &ws), 0);
        std::vector<std::string> argv_s{kTool};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &a : argv_s) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        // The child must lead a new session before it can take the pty as its controlling
        // terminal. LINES and COLUMNS are removed because values inherited from the test's
        // environment could contradict the 30 by 80 set on the pty.
        if (pid_ == 0) {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            ::dup2(slave, 0);
            ::dup2(slave, 1);
            ::dup2(slave, 2);
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            ::setenv("TERM", "xterm-256color", 1);
            ::setenv("LC_ALL", "C.UTF-8", 1);
            ::unsetenv("LINES");
            ::unsetenv("COLUMNS");
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(slave);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~TallTerminal() {
        // Ends a tool that is still running when a check failed early. After wait_exit() the
        // process id is no longer ours and may belong to another process, so it is left alone.
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(master_);
    }
    // Looks at the screen before the clock, so text that is already there succeeds at once.
    // Failure shows the whole screen.
    testing::AssertionResult wait_for_text(const std::string &text, int row) {
        const auto deadline = Clock::now() + 10s;
        for (;;) {
            if (screen_.row_text(row).find(text) != std::string::npos) return testing::AssertionSuccess();
            // Worked out again in each round, so that steady output cannot stretch the wait beyond
            // ten seconds in all.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return testing::AssertionFailure() << "no \"" << text << "\" on row " << row
                                                                      << ":\n" << screen_.text();
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) > 0) drain();
        }
    }
    void type(std::string_view bytes) { (void)!::write(master_, bytes.data(), bytes.size()); }
    int wait_exit() {
        int st = 0;
        ::waitpid(pid_, &st, 0);
        // Marks the process as reaped for the destructor. The drain after it picks up what the
        // tool wrote while leaving, such as the return to the normal screen.
        exited_ = true;
        drain();
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    gh::test::VtScreen &screen() { return screen_; }

private:
    // The master is non-blocking, so this takes what is there and stops. Once the tool is gone the
    // read fails, which ends the loop as well.
    void drain() {
        char buf[8192];
        ssize_t n;
        while ((n = ::read(master_, buf, sizeof buf)) > 0) screen_.feed({buf, static_cast<std::size_t>(n)});
    }
    gh::test::VtScreen screen_;
    int master_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
};

// The page takes rows 0 to 24, which leaves rows 25 to 29 for notices, so nothing of the page has
// to be covered.
TEST_F(GhConsole, OnATallerTerminalTheNoticeLineIsBelowThePage) {
    FakeDoor door(sock("tour-node1.sock"),
                  hello_of(1, "Tourguide", "Jane Doe", "Alt-J (the shell) is not offered on an attached console."),
                  FakeDoor::Greeting::whole, {{2, "Welcome to the fake door"}, {24, "status line"}});
    TallTerminal t({sock("tour-node1.sock")}, runtime_);
    // Below the page there is room for the whole text: cut at a space into two lines.
    ASSERT_TRUE(t.wait_for_text("shell) is not offered on an attached console.", 26));
    // The first line breaks at 76 columns, since "shell)" would take it to 83; the rest of the
    // hint goes on row 26.
    EXPECT_EQ(t.screen().row_text(25), "Attached to node 1 (Tourguide, caller Jane Doe). Ctrl-] detaches. Alt-J (the");
    EXPECT_EQ(t.screen().row_text(24), "status line");
    EXPECT_EQ(t.screen().row_text(2), "Welcome to the fake door");
    std::string out;
    attach::put_notice(out, "A notice for this watcher.");
    door.broadcast(out);
    ASSERT_TRUE(t.wait_for_text("A notice for this watcher.", 25));
    EXPECT_EQ(t.screen().row_text(25), "A notice for this watcher.");  // the old one gone whole
    // The shorter notice needs one row, so the second row of the old one must have been wiped.
    EXPECT_EQ(t.screen().row_text(26), "");
    // The page's bottom row changes; the notice stays below it.
    out.clear();
    auto before = page_of({{2, "Welcome to the fake door"}, {24, "status line"}});
    auto after = page_of({{2, "Welcome to the fake door"}, {24, "status line 2"}});
    // Row 24 alone differs and the cursor stays. On an 80x25 terminal such a change takes the
    // notice away; here the two do not share a row.
    attach::put_changed_rows(out, after.data(), before.data(), {5, 2, true}, {5, 2, true});
    door.broadcast(out);
    ASSERT_TRUE(t.wait_for_text("status line 2", 24));
    EXPECT_EQ(t.screen().row_text(25), "A notice for this watcher.");
    t.type("\x1d");
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_EQ(door.detaches(), 1);
}

}  // namespace
