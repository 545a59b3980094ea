// test_kernel_attach.cpp: keys from an attached console are the sysop's keys to the kernel,
// but for the shell, which such a console is told it does not get.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/attach_paths.h"
#include "platform/attach_protocol.h"
#include "platform/event_loop.h"
#include "sysop/attach_server.h"
#include "test_kernel_fixture.h"

namespace gh::test {
namespace {

namespace attach = gh::platform::attach;
namespace fs = std::filesystem;

// Sends keys over a real attach socket and checks what gh_kernel() makes of them. Setup opens the
// server on a socket in a fresh temporary directory and connects to it as a client, all in one
// process, so the event loop has to be polled before the server side sees anything. A key
// therefore travels from press() through the poll to the next gh_kernel() run, and answers come
// back on the same descriptor to notices(). Teardown closes the client, then the server, then
// removes the directory.
class AttachedKeyTest : public SessionTest {
protected:
    void SetUp() override {
        char dir[] = "/tmp/gh-kattach-XXXXXX";
        // mkdtemp() writes the final name into the template itself, so it must be a writable array
        // and is copied only afterwards.
        ASSERT_NE(::mkdtemp(dir), nullptr);
        dir_ = dir;
        gh::sysop::set_console_socket(dir_ + "/s.sock", false);
        gh::sysop::SessionIdentity who;
        who.program = who.file_name = "door";
        ASSERT_TRUE(gh::sysop::attach_open(who));
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un addr = *gh::platform::socket_address(dir_ + "/s.sock");
        ASSERT_EQ(::connect(fd_, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0);
        // connect() can return while the connection is still queued, so one poll lets the server
        // take it up before a test sends keys.
        gh::platform::poll_events();
    }
    void TearDown() override {
        if (fd_ >= 0) ::close(fd_);
        gh::sysop::attach_close("");
        gh::sysop::reset_console_socket();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    void press(uint16_t key) {
        std::string m;
        attach::put_key(m, key);
        // With MSG_NOSIGNAL a closed peer fails this assertion instead of killing the test program
        // with SIGPIPE.
        ASSERT_EQ(::send(fd_, m.data(), m.size(), MSG_NOSIGNAL), static_cast<ssize_t>(m.size()));
        gh::platform::poll_events();
    }
    // The notices the watcher was sent so far.
    std::vector<std::string> notices() {
        char buf[16384];
        // MSG_DONTWAIT makes recv() fail once the socket is drained, which ends the loop instead
        // of blocking the test.
        for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
            reader_.feed(buf, static_cast<std::size_t>(n));
        while (auto m = reader_.next())
            if (m->type == attach::Type::notice) notices_.emplace_back(m->payload);
        // The list is a member and grows, so a second call returns the earlier notices too.
        return notices_;
    }

    std::string dir_;
    int fd_ = -1;
    attach::Reader reader_;
    std::vector<std::string> notices_;
};

TEST_F(AttachedKeyTest, TheSysopsKeysActAsFromTheLocalKeyboard) {
    const int16_t minutes = gh_control.user_timelimit;
    press(key::up);
    gh_kernel();
    EXPECT_EQ(+gh_control.user_timelimit, minutes + 1);
    // From minutes + 1, two downs must give minutes - 1: a limit of 60 goes to 61, then 59.
    press(key::down);
    press(key::down);
    gh_kernel();
    gh_kernel();
    EXPECT_EQ(+gh_control.user_timelimit, minutes - 1);

    const char keyboard = gh_control.gh_user_keyboard_on;
    press(key::alt_k);
    gh_kernel();
    EXPECT_NE(gh_control.gh_user_keyboard_on, keyboard);

    // Typing that is no sysop key enters the ring as the sysop's.
    press(key::a);
    gh_kernel();
    std::string sources;
    EXPECT_EQ(ring_keys(&sources), "a");
    EXPECT_EQ(sources, "1");

    // This key comes last because it ends the session, and a kit call after that can fail the
    // whole program through gh_no_file_func.
    press(key::alt_h);
    gh_kernel();
    ASSERT_TRUE(ended());
    EXPECT_EQ(end_record.reason, 2);
}

// Even where the session has a sysop's terminal (and so a shell), the attached console's
// shell key runs nothing and shows the caller nothing; that console is told why.
TEST_F(AttachedKeyTest, TheShellKeyIsAnsweredOnThatConsoleAlone) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    struct TerminalKeyboard : ScriptedConsole {
        int fd = -1;
        int poll_fd() const override { return fd; }
    } terminal;
    terminal.fd = slave;
    gh::platform::set_console(&terminal);
    const std::string marker = dir_ + "/shell-ran";
    const std::string program = dir_ + "/shell";
    {
        std::ofstream script(program);
        script << "#!/bin/sh\ntouch " << marker << "\n";
    }
    fs::permissions(program, fs::perms::owner_all);
    const char *saved = std::getenv("COMSPEC");
    // Copied because setenv() may invalidate the pointer getenv() returned.
    const std::string saved_value = saved ? saved : "";
    ::setenv("COMSPEC", program.c_str(), 1);

    line_->clear_sent();
    press(key::alt_j);
    gh_kernel();
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(notices(), std::vector<std::string>{
                             "The shell is not offered on an attached console: you have a shell "
                             "on this machine."});
    EXPECT_FALSE(ended());

    if (saved) ::setenv("COMSPEC", saved_value.c_str(), 1); else ::unsetenv("COMSPEC");
    // The terminal is a local object, so the fixture's keyboard must be back in place before it
    // goes out of scope.
    gh::platform::set_console(&keyboard_);
    ::close(master);
    ::close(slave);
}

}  // namespace
}  // namespace gh::test
