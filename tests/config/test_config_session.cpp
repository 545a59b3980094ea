// test_config_session.cpp: the configuration reader inside a real session start and end: the
// door installs the reader and the log, gh_init runs phase 1, the reader, phase 2 and the late
// settings; gh_exit gives back the time the maximum door time held back, returns to the start
// directory and closes the log. Its own executable, since it starts a whole session.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "config/config.h"
#include "core/session_state.h"
#include "gatehouse.h"
#include "platform/clock.h"

namespace {

namespace fs = std::filesystem;

std::string cwd() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? buf : "";
}

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ConfigSession : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        ::unsetenv("TASK");
        start_dir_ = cwd();
        char tmpl[] = "/tmp/gh_cfgs_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::create_directories(dir_ + "/doors");
        // Standard input a pipe, so a local session never takes the test's terminal as the
        // sysop's console.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        saved_stdin_ = ::dup(STDIN_FILENO);
        ::dup2(fds[0], STDIN_FILENO);
        ::close(fds[0]);
        pipe_write_ = fds[1];
        clock_.set(1766361600 + 10 * 3600);  // Monday 2025-12-22 10:00:00 UTC
        gh::platform::set_clock(&clock_);
        std::memset(&gh_control, 0, sizeof gh_control);
    }
    void TearDown() override {
        gh::platform::set_clock(nullptr);
        ::dup2(saved_stdin_, STDIN_FILENO);
        ::close(saved_stdin_);
        ::close(pipe_write_);
        ASSERT_EQ(::chdir(start_dir_.c_str()), 0);
        fs::remove_all(dir_);
    }

    std::string start_dir_, dir_, cfg_name_;
    int saved_stdin_ = -1, pipe_write_ = -1;
    gh::platform::FakeClock clock_;
};

TEST_F(ConfigSession, ReaderRunsInsideSessionStartAndEnd) {
    {
        std::ofstream cfg(dir_ + "/tour.cfg", std::ios::binary);
        cfg << "; Tourguide on node 2\r\n"
               "LocalMode\r\n"
               "Node 2\r\n"
               "MaximumDoorTime 30\r\n"
               "SysopName Jane Doe\r\n"
               "SystemName Lanternfield BBS\r\n"
               "InactivityTimeout 600\r\n"
               "MondayPagingHours 9:00 21:30\r\n"
               "TuesdayPagingHours 1 2\r\n"
               "PageDuration 20\r\n"
               "DoorDir " << dir_ << "/doors\\\r\n";
    }
    cfg_name_ = dir_ + "/TOUR.CFG";
    auto &c = gh_control;
    std::strcpy(c.gh_prog_name, "Tourguide Door v1.0");
    std::strcpy(c.gh_logfile_name, (dir_ + "/TOUR.LOG").c_str());
    c.gh_config_file = option_config;
    c.gh_config_filename = cfg_name_.data();
    c.gh_logfile = option_logfile;
    c.gh_inactivity = 5;  // a value set before gh_init is replaced

    gh_init();
    c.gh_noexit = TRUE;  // after gh_init, which resets it: so that gh_exit returns to the test

    EXPECT_EQ(inited, TRUE);
    EXPECT_EQ(_is_callback, FALSE);
    EXPECT_EQ(_called_from_config, FALSE);
    EXPECT_EQ(c.gh_info_type, GH_INFO_LOCAL);
    EXPECT_EQ(+c.gh_node, 2);
    EXPECT_EQ(+c.baud, 0u);
    // A local session has 60 minutes; the door's maximum holds back 30 of them.
    EXPECT_EQ(+c.gh_maxtime, 30);
    EXPECT_EQ(+c.user_timelimit, 30);
    EXPECT_EQ(+c.gh_maxtime_deduction, 30);
    // Settings applied after phase 2 win over its defaults.
    EXPECT_EQ(+c.gh_inactivity, 600);
    EXPECT_EQ(+c.gh_pagestartmin, 540);
    EXPECT_EQ(+c.gh_pageendmin, 1290);
    EXPECT_EQ(c.gh_page_len, 20);
    EXPECT_STREQ(c.sysop_name, "Jane Doe");
    EXPECT_STREQ(c.system_name, "Lanternfield BBS");
    EXPECT_STREQ(c.user_name, "Jane Doe");
    EXPECT_STREQ(c.user_location, "Lanternfield BBS");
    EXPECT_EQ(fs::path(cwd()), fs::canonical(dir_ + "/doors"));

    clock_.advance(5 * 60 + 7);
    gh_log_write("Viewed Info #3");
    gh_exit(10, FALSE);

    EXPECT_EQ(inited, FALSE);
    EXPECT_EQ(+c.user_timelimit, 60);  // the held-back minutes are given back
    EXPECT_EQ(cwd(), start_dir_);
    EXPECT_EQ(_final_dir, nullptr);
    EXPECT_EQ(slurp(dir_ + "/TOUR.LOG"),
              "\r\n----------  Mon 22 Dec 25, Tourguide Door v1.0\r\n"
              "> 10:00:00  Jane Doe entering door\r\n"
              "> 10:05:07  Viewed Info #3\r\n"
              "> 10:05:07  Exiting door with errorlevel 10\r\n");
}

}  // namespace
