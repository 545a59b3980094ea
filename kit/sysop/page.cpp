// page.cpp: the caller paging the sysop.
//
// Decides from the paging hours whether the sysop may be paged, asks for a reason, marks the
// caller as wanting a chat (the status line shows it), logs the request and rings once a
// second for gh_page_len seconds. The kernel keeps running throughout, so the sysop answers
// with the chat key: the chat (chat.cpp) sets `chatted`, which ends the ringing. Texts and
// colours are the record's; the status line, the log and the chat belong to their own files.
#include "sysop/page.h"

#include "core/session_link.h"
#include "gatehouse.h"
#include "platform/event_loop.h"
#include "log/log.h"
#include "platform/clock.h"
#include "core/kernel_state.h"
#include "core/session_state.h"
#include "sysop/chat.h"

namespace {

constexpr int kMinutesPerHour = 60;
// The reason field: 77 characters of codes 32-255, typed inside a frame of the same width.
constexpr int16_t kReasonMax = 77;
constexpr uint8_t kReasonLowest = 32;
constexpr uint8_t kReasonHighest = 255;
constexpr uint8_t kFrameWidth = 77;
constexpr char kFrameLine = static_cast<char>(0xC4);  // ─
constexpr char kFramePlain = '-';
// One ring lasts while the tick count stays within t0 to t0 + 18: 19 ticks, about a second.
constexpr uint32_t kRingTicks = 18;
constexpr char kBell = 7;
constexpr char kStatusLineOff = 8;
constexpr char kNoStatusPage = -1;
constexpr int16_t kLogPaging = 8;

void say(const char *text) {
    if (text != nullptr) gh_disp_str(text);
}

void set_colour(char attribute) { gh_set_attrib(static_cast<uint8_t>(attribute)); }

// "Press [Enter] to continue", answered by carriage return or line feed.
void press_enter() {
    say(gh_control.gh_press_key);
    gh_get_answer("\r\n");
}

// The rest of one ring: the kernel runs (and may start the chat) until the second is up. The
// wait in between ends at the ring's last tick, or sooner for a key or the line.
void wait_out_ring(uint32_t t0) {
    auto &clock = gh::platform::clock();
    for (;;) {
        gh::core::run_kernel();
        const uint32_t now = clock.ticks();
        if (now < t0 || now - t0 > kRingTicks) return;  // a wrapped count ends the ring early
        gh::platform::wait_events(clock.milliseconds() + clock.ms_until_tick(t0 + kRingTicks + 1));
    }
}

}  // namespace

bool page_hours_open(int m, int start, int end) {
    if (start < end) return start <= m && m < end;
    if (start > end) return m >= start || m < end;
    return false;
}

bool sysop_available(int m) {
    if (gh_control.gh_okaytopage == 1) return true;
    if (gh_control.gh_okaytopage == 0) return false;
    return page_hours_open(m, gh_control.gh_pagestartmin, gh_control.gh_pageendmin);
}

void gh_page(void) {
    gh::core::ensure_session();
    const int16_t saved_colour = gh_control.gh_cur_attrib;
    gh_clr_scr();
    set_colour(gh_control.gh_chat_colour1);

    const std::tm now = gh::platform::local_time();
    if (!sysop_available(now.tm_hour * kMinutesPerHour + now.tm_min)) {
        say(gh_control.gh_no_sysop);
        press_enter();
        gh_set_attrib(saved_colour);
        return;
    }

    say(gh_control.gh_chat_reason);
    set_colour(gh_control.gh_chat_colour2);
    gh_putch('[');
    gh_repeat(gh_control.user_ansi || gh_control.user_avatar ? kFrameLine : kFramePlain,
              kFrameWidth);
    gh_disp_str("]\n\r ");
    gh_input_str(gh_control.user_reasonforchat, kReasonMax, kReasonLowest, kReasonHighest);
    if (gh_control.user_reasonforchat[0] == '\0') {
        gh_set_attrib(saved_colour);
        return;
    }

    gh_control.user_wantchat = TRUE;
    _force_update = TRUE;
    gh::core::run_kernel();
    if (_log_wrt) _log_wrt(kLogPaging);

    set_colour(gh_control.gh_chat_colour1);
    say(gh_control.gh_paging);
    if (gh_control.gh_page_statusline != kNoStatusPage &&
        gh_control.gh_current_statusline != kStatusLineOff)
        gh_set_statusline(gh_control.gh_page_statusline);

    ++gh_control.user_numpages;
    chatted = FALSE;
    // Counted as 0-255: a duration of 128 seconds or more must not read as negative.
    const int rings = static_cast<uint8_t>(gh_control.gh_page_len);
    auto &clock = gh::platform::clock();
    for (int ring = 0; ring < rings; ++ring) {
        const uint32_t t0 = clock.ticks();
        gh_putch('.');
        if (chatted) break;
        gh_putch(kBell);
        if (chatted) break;
        wait_out_ring(t0);
    }
    if (!chatted) {
        say(gh_control.gh_no_response);
        press_enter();
        gh_disp_str("\n\r\n\r");
    }
    gh_set_attrib(saved_colour);
}
