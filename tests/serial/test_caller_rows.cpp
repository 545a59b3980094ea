// test_caller_rows.cpp: the screen length follows the rows the caller's line reports (a pty's
// window at opening, a telnet window-size report later) only while the session says the drop
// file gave none.
#include <gtest/gtest.h>

#include "gatehouse.h"
#include "serial/line_options.h"
#include "support/test_session.h"

namespace {

TEST(CallerRows, FollowedOnlyWhileTheSessionSaysSo) {
    gh::test::TestSession s;
    gh::serial::reset_line_options();
    gh_control.user_screen_length = 24;

    gh::serial::set_caller_rows(50);  // a report while the drop file's length holds
    EXPECT_EQ(+gh_control.user_screen_length, 24);

    gh::serial::follow_caller_rows(true);  // taken at once: the line knows its rows
    EXPECT_EQ(+gh_control.user_screen_length, 50);
    gh::serial::set_caller_rows(33);  // a later window-size report
    EXPECT_EQ(+gh_control.user_screen_length, 33);
    gh::serial::set_caller_rows(0);  // "cannot tell" changes nothing
    EXPECT_EQ(+gh_control.user_screen_length, 33);

    gh::serial::follow_caller_rows(false);
    gh::serial::set_caller_rows(60);
    EXPECT_EQ(+gh_control.user_screen_length, 33);
    gh::serial::reset_line_options();
}

}  // namespace
