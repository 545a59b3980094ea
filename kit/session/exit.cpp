// exit.cpp: the session end (gh_exit), the program-exit handler (_preexit) and the table of
// how each reason for ending maps to an errorlevel and a hang-up.
//
// gh_exit settles the caller's time, lets the door run its last hook, shows the sysop that
// the call is being ended, writes the drop file and EXITINFO.BBS back, closes the log,
// hangs up when asked to, restores the local screen, closes the caller's line and the
// sysop's console, and ends the process with the errorlevel.
//
// Left to others: detecting why a session ends (kernel.cpp), the files written back
// (dropfile.cpp, exitinfo.cpp), the closing log line (log/), the line (serial/com.cpp).
#include "session/exit.h"


#include <array>
#include <cstdlib>
#include <cstring>

#include "gatehouse.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "screen/phys.h"
#include "serial/com.h"
#include "serial/line_options.h"
#include "config/config.h"
#include "dropfile/dropfile.h"
#include "session/kernel.h"
#include "core/session_state.h"
#include "sysop/attach_server.h"
#include "sysop/status.h"

namespace {

constexpr uint16_t kDrainTicks = 192;    // about 10.5 s for the output to leave
constexpr std::time_t kCarrierWait = 5;  // seconds for the carrier to go after DTR drops
constexpr int kTickMs = 55;
// A frozen clock (tests) must not hold the carrier wait forever: at most this many ticks.
constexpr int kCarrierWaitTicks = static_cast<int>(kCarrierWait * 1000 / kTickMs) + 1;

// The notice shown to the sysop while the call is being ended.
constexpr int16_t kNoticeTop = 10, kNoticeBottom = 14, kNoticeRow = 12;
constexpr uint8_t kNoticeFrame = 0x19;
constexpr uint8_t kAttrNormal = 0x07;

// How each ending ends the call, indexed by its number (1-6).
struct EndingRule {
    uint8_t errorlevel;       // the built-in exit code
    uint8_t errorlevel_slot;  // gh_errorlevel entry used when gh_errorlevel[0] is TRUE
    bool hang_up;
};

constexpr std::array<EndingRule, 7> kEndings = {{
    {0, 0, false},  // unused
    {1, 2, false},  // carrier lost
    {2, 3, true},   // sysop hang-up or lock-out
    {3, 4, false},  // time used up
    {4, 5, true},   // inactivity
    {5, 6, false},  // sysop returned the caller to the BBS
    {6, 7, false},  // the door's main returned
}};

const EndingRule &rule(Ending e) { return kEndings[static_cast<std::size_t>(e)]; }

bool ending = false;  // gh_exit is running

// Time used in the door, settled for the drop file and EXITINFO.BBS.
void settle_time() {
    auto &c = gh_control;
    c.user_timelimit = static_cast<int16_t>(c.user_timelimit + c.gh_maxtime_deduction);
    auto elapsed = static_cast<uint32_t>(gh::platform::clock().seconds() - door_start);
    auto door_minutes = static_cast<uint16_t>(elapsed / 60);
    c.user_time_used = static_cast<uint16_t>(c.user_time_used + start_remaining -
                                             c.user_timelimit - door_minutes);
    c.baud = _file_bps;
}

// The "Terminating Call" window on the local screen; returns what it covers (or null).
struct Notice {
    uint8_t *block = nullptr;
    int16_t left = 0, right = 0;
};

Notice show_notice() {
    Notice n;
    const char *text = gh_control.gh_hanging_up;
    if (text == nullptr) return n;
    auto width = static_cast<int16_t>(std::strlen(text) + 4);
    n.left = static_cast<int16_t>(40 - width / 2);
    n.right = static_cast<int16_t>(n.left + width - 1);
    store_cursor();
    n.block = phys_createwin(n.left, kNoticeTop, n.right, kNoticeBottom, kNoticeFrame, "",
                             kNoticeFrame);
    if (n.block) {
        phys_gotoxy(static_cast<uint8_t>(42 - width / 2), kNoticeRow);
        phys_cputs(text);
        restore_cursor();
        phys_present(true);
    }
    return n;
}

// Sends what is queued, drops DTR until the carrier goes (at most 5 s), raises it again.
void hang_up_line() {
    _waitdrain(kDrainTicks);
    _com_dtr(FALSE);
    auto &clk = gh::platform::clock();
    std::time_t start = clk.seconds();
    for (int ticks = 0; ticks < kCarrierWaitTicks && _com_carrier(); ++ticks) {
        if (clk.seconds() - start >= kCarrierWait) break;
        if (gh::platform::termination_noted()) break;  // the host is about to kill the door
        // A modem's carrier is looked at on the line's own slow tick; a line without modem
        // lines has no carrier from the moment DTR dropped.
        gh::platform::wait_events(clk.milliseconds() + kTickMs);
    }
    _com_dtr(TRUE);
}

void restore_local_screen() {
    phys_window(1, 1, PHYS_COLS, PHYS_ROWS);
    phys_setattrib(kAttrNormal);
    if (gh_control.gh_clear_on_exit)
        phys_clrscr();
    else
        phys_gotoxy(1, 1);
    phys_present(true);
}

// Why the session ended, for the attached consoles.
const char *ending_text(bool by_signal) {
    if (by_signal) return "the host stopped the door";
    switch (static_cast<Ending>(_exitreason)) {
    case Ending::carrier_lost: return "the caller hung up";
    case Ending::sysop_hangup: return "the sysop hung up";
    case Ending::time_used: return "the caller's time is used up";
    case Ending::inactivity: return "the caller was inactive too long";
    case Ending::drop_to_bbs: return "the sysop sent the caller back to the BBS";
    default: return "the door ended";
    }
}

}  // namespace

uint8_t ending_errorlevel(Ending e) {
    const auto &r = rule(e);
    return gh_control.gh_errorlevel[0] ? gh_control.gh_errorlevel[r.errorlevel_slot]
                                       : r.errorlevel;
}

bool ending_hangs_up(Ending e) { return rule(e).hang_up; }

void end_session(Ending e) {
    if (e != Ending::door_returned) _exitreason = static_cast<uint8_t>(e);
    gh_exit(ending_errorlevel(e), ending_hangs_up(e) ? TRUE : FALSE);
}

void _preexit() {
    if (!session_running()) return;
    _preorexit = TRUE;
    gh_exit(ending_errorlevel(Ending::door_returned), FALSE);
    _preorexit = FALSE;
}

void gh_exit(int16_t errorlevel, char hang_up) {
    if (!inited) gh_init();
    // A door hook that calls gh_exit while the session is ending gets its answer from the
    // session end already under way.
    if (ending) return;
    if (!session_running()) {
        // Session start has not finished (a hook of the configuration reader): there is
        // nothing to write back or restore yet.
        if (!gh_control.gh_noexit && !_preorexit) std::exit(static_cast<uint8_t>(errorlevel));
        return;
    }
    ending = true;
    // Output made while the session ends (the door's last hook) runs no kernel: the session
    // is not to be ended a second time from inside its own end.
    char saved_active = kernal_active;
    kernal_active = TRUE;
    bool by_signal = gh::platform::termination_noted();

    settle_time();
    if (gh_control.gh_before_exit) gh_control.gh_before_exit();
    Notice notice = hang_up ? show_notice() : Notice{};
    restore_final_dir();
    write_dropfile();
    if (_log_close) _log_close(errorlevel);
    if (gh_control.baud != 0 && hang_up) hang_up_line();
    if (notice.block) phys_delwin(notice.left, kNoticeTop, notice.right, kNoticeBottom, notice.block);
    restore_local_screen();
    // The host that sent SIGHUP or SIGTERM kills the door shortly: what is still queued for
    // a caller who is gone is not waited for.
    if (by_signal) _com_clear_outbound();
    _com_close();
    _com_release_line();
    gh::serial::follow_caller_rows(false);  // the record is the drop file's again
    gh::sysop::attach_close(ending_text(by_signal));
    gh::platform::console_close();

    inited = FALSE;
    kernal_active = saved_active;
    ending = false;
    if (!gh_control.gh_noexit && !_preorexit) std::exit(static_cast<uint8_t>(errorlevel));
}
