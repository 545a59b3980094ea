// kernel.cpp: the kernel, the door kit's heartbeat, its timers in the kit's wait, and gh_sleep.
//
// The kernel has no timer or thread: every output block, every poll for a key and every wait
// of the serial driver runs it. Each run watches the carrier (and the host's SIGHUP and
// SIGTERM), the caller's inactivity and the time limit, deducts elapsed minutes, acts on
// the sysop's keys and the door's hot keys, moves the caller's characters into the input
// ring and redraws the status line when what it shows has changed. A condition that ends the
// call is handed to the session end (exit.cpp), which normally does not return. Between runs
// the kernel's times (the next minute, the inactivity warning and limit) are deadlines in the
// kit's one wait (platform/event_loop.h), so a waiting door wakes when one is due and not
// before.
//
// Left to others: what a status-line page shows (sysop/status.cpp), the input ring
// (terminal/input.cpp), the caller's line (serial/com.cpp), the chat (sysop/chat.cpp), the
// session around the sysop's shell (sysop/shell.cpp), the session end itself (exit.cpp).
#include "session/kernel.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "core/session_state.h"
#include "core/shell_state.h"
#include "gatehouse.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/event_loop.h"
#include "platform/signals.h"
#include "screen/phys.h"
#include "serial/com.h"
#include "session/exit.h"
#include "sysop/attach_server.h"
#include "sysop/shell.h"
#include "sysop/status.h"
#include "terminal/input.h"

namespace {

constexpr uint64_t kTickMs = 55;            // one BIOS tick: how often a door's gh_ker_exec runs
constexpr std::size_t kMessageMax = 256;    // a formatted time warning, NUL included
constexpr int16_t kMaxMinutes = 1440;       // the more-time key stops at a day
constexpr int kStatusPages = 9;             // key_status: pages 0-7 and 8 (off)
constexpr int8_t kStatusOff = 8;
constexpr uint8_t kOpRefresh = 10;          // personality: refresh page n with 10 + n
constexpr uint8_t kOpHotKey = 21;           // personality: a door hot key was pressed
constexpr uint8_t kSourceCaller = 0;
constexpr uint8_t kSourceLocal = 1;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kSfuncChat = 0x01;

int16_t last_inactivity_setting = 0;  // gh_inactivity as the previous run saw it
char warned = FALSE;                  // the inactivity warning has been shown this idle stretch
char last_status = FALSE;             // gh_status_on as the previous run saw it

// The current second of this run, and its monotonic milliseconds, read once at its start;
// re-read after a chat, which may last minutes.
std::time_t run_now = 0;
uint64_t run_ms = 0;

// What the status line shows that a kernel run can change: it is redrawn when one of these
// differs from what it showed last, not on a timer.
struct StatusShown {
    int16_t timelimit;
    uint16_t security;
    char sysop_next, keyboard_on, wantchat, ansi, avatar;
    int8_t page;
    bool operator==(const StatusShown &) const = default;
};
StatusShown status_shown{};

// The attached console (sysop/attach_server.h) whose key is being acted on; 0 for the sysop's
// own terminal.
int key_watcher = 0;
constexpr char kNoShellHere[] =
    "The shell is not offered on an attached console: you have a shell on this machine.";

StatusShown status_now() {
    const auto &c = gh_control;
    return {c.user_timelimit, c.user_security, c.sysop_next, c.gh_user_keyboard_on,
            c.user_wantchat, c.user_ansi, c.user_avatar, status_line};
}

// The session's timers in the kit's wait: the next minute's deduction (and its warning), the
// inactivity warning and limit, and a door's per-tick gh_ker_exec. Input and the line are
// their own sources; this one only wakes the wait when a kernel run has something to do, and
// the waiter's loop runs the kernel.
class KernelTimers final : public gh::platform::EventSource {
public:
    uint64_t deadline() override {
        // While a run is in progress (a door's callback waits inside it) a nested run would
        // return at once: waking for the kernel then would only spin. Its times are acted on
        // when the run is over.
        if (!session_running() || kernal_active) return gh::platform::kNoDeadline;
        auto &clk = gh::platform::clock();
        const auto &c = gh_control;
        std::time_t due = next_minute;
        if (c.gh_inactivity != 0) {
            // The limit passes once its last second has fully gone; the warning once fewer
            // than gh_inactive_warning seconds are left (the kernel's own tests, to the second).
            // A time the last run already saw is not waited for again (a session end that
            // returned leaves it behind): the next run finds the condition anyway.
            std::time_t limit = last_activity + c.gh_inactivity + 1;
            std::time_t warn = last_activity + c.gh_inactivity - c.gh_inactive_warning + 1;
            if (limit > run_now) due = std::min(due, limit);
            if (!warned && warn > run_now) due = std::min(due, warn);
        }
        uint64_t at = clk.milliseconds() + clk.ms_until_second(due);
        if (c.gh_ker_exec) at = std::min(at, last_run_ms + kTickMs);
        return at;
    }

    uint64_t last_run_ms = 0;
};

KernelTimers kernel_timers;

// What the key loop does after a key's action.
enum class After {
    next_key,     // go on with the next waiting key
    refresh_now,  // leave the loop and refresh the status line at once
};

// Shows a time-related message: through the door's callback when it has one.
void show(char *text) {
    if (text == nullptr) return;
    if (gh_control.gh_time_msg_func)
        gh_control.gh_time_msg_func(text);
    else
        gh_disp_str(text);
}

// Notes a stop or pause key entering the input ring (file display reads it).
void note_control_key(uint8_t ch) {
    switch (ch) {
    case 3: case 11: case 24: case 'S': case 's': _last_control_key = 's'; break;
    case 'P': case 'p': _last_control_key = 'p'; break;
    default: break;
    }
}

bool input_ring_full() {
    if (_in_buf_size == 0) return false;  // no ring: add_to_buffer drops, as it would
    return static_cast<uint16_t>((b_head + 1) % _in_buf_size) == b_tail;
}

// ---- Sysop key actions ----

After start_or_end_chat() {
    if (_doing_cs_hook) {
        // A door callback around the chat or shell runs: remember the request (a second
        // press cancels it) and act once the callback is over.
        _sfunc_pending ^= kSfuncChat;
    } else if (gh_control.gh_chat_active) {
        gh_control.gh_chat_active = FALSE;  // the chat loop sees it and ends
    } else {
        kernal_active = FALSE;  // the chat's key polls keep the kernel running
        gh_chat();
        kernal_active = TRUE;
        run_now = gh::platform::clock().seconds();
        run_ms = gh::platform::clock().milliseconds();
    }
    return After::next_key;
}

After hang_up() {
    end_session(Ending::sysop_hangup);
    return After::next_key;
}

After drop_to_bbs() {
    end_session(Ending::drop_to_bbs);
    return After::next_key;
}

bool watch_carrier();

// Takes the run's time again after something that lasted (the shell), so that the steps
// after it compare with now rather than with the moment the run began.
void reread_run_time() {
    run_now = gh::platform::clock().seconds();
    run_ms = gh::platform::clock().milliseconds();
}

After dos_shell() {
    // An attached console is told why not; the caller's screen is left alone. Whoever can
    // attach has a shell on this machine already.
    if (key_watcher != 0) {
        gh::sysop::attach_notice(key_watcher, kNoShellHere);
        return After::next_key;
    }
    // Ignored while a chat or shell callback runs; and a session without a sysop's terminal
    // (headless) has no shell: a key from elsewhere is taken and nothing happens.
    if (_doing_cs_hook || gh::sysop::sysop_terminal() < 0) return After::next_key;
    auto &c = gh_control;
    if (_log_wrt) _log_wrt(6);
    if (c.gh_cbefore_shell) {
        _doing_cs_hook = TRUE;
        c.gh_cbefore_shell();
        _doing_cs_hook = FALSE;
        if (!session_running()) return After::next_key;  // the door ended the session
    }
    if (c.gh_before_shell) gh_disp_str(c.gh_before_shell);
    // No kernel runs while the shell does (it holds kernal_active); the caller's time stands
    // still for it (is_shell) and the inactivity count starts afresh when it returns.
    is_shell = TRUE;
    gh_spawnvpe(0, gh::sysop::shell_program(), nullptr, nullptr);
    is_shell = FALSE;
    reread_run_time();
    if (c.gh_after_shell) gh_disp_str(c.gh_after_shell);
    if (c.gh_cafter_shell) {
        _doing_cs_hook = TRUE;
        c.gh_cafter_shell();
        _doing_cs_hook = FALSE;
    }
    if (_log_wrt) _log_wrt(7);
    _force_update = TRUE;
    // A caller who hung up while the shell ran: the line, opened again, tells at its first
    // look, and the session ends now rather than at the next run.
    gh::platform::poll_events();
    watch_carrier();
    return After::next_key;
}

After toggle_sysop_next() {
    gh_control.sysop_next = !gh_control.sysop_next;
    return After::refresh_now;
}

After end_chat_by_escape() {
    gh_control.gh_chat_active = FALSE;
    return After::next_key;
}

After lock_out() {
    gh_control.user_security = 0;
    end_session(Ending::sysop_hangup);
    return After::next_key;
}

After toggle_keyboard() {
    gh_control.gh_user_keyboard_on = !gh_control.gh_user_keyboard_on;
    return After::refresh_now;
}

After more_time() {
    if (gh_control.user_timelimit < kMaxMinutes) ++gh_control.user_timelimit;
    return After::refresh_now;
}

After less_time() {
    if (gh_control.user_timelimit > 0) --gh_control.user_timelimit;
    return After::refresh_now;
}

// The sysop's fixed keys in the order they are tested; the first match wins. The status
// page keys, the door's hot keys and ordinary keys follow in sysop_key_pressed.
struct SysopKey {
    bool (*matches)(uint16_t key);
    After (*act)();
};

constexpr std::array<SysopKey, 10> kSysopKeys = {{
    {[](uint16_t k) { return k == gh_control.key_hangup; }, hang_up},
    {[](uint16_t k) { return k == gh_control.key_drop2bbs; }, drop_to_bbs},
    {[](uint16_t k) { return k == gh_control.key_dosshell; }, dos_shell},
    {[](uint16_t k) { return k == gh_control.key_chat; }, start_or_end_chat},
    {[](uint16_t k) { return k == gh_control.key_sysopnext; }, toggle_sysop_next},
    {[](uint16_t k) { return (k & 0xFF) == kEsc && gh_control.gh_chat_active != 0; },
     end_chat_by_escape},
    {[](uint16_t k) { return k == gh_control.key_lockout; }, lock_out},
    {[](uint16_t k) { return k == gh_control.key_keyboardoff; }, toggle_keyboard},
    {[](uint16_t k) { return k == gh_control.key_moretime; }, more_time},
    {[](uint16_t k) { return k == gh_control.key_lesstime; }, less_time},
}};

// A local key that is no hot key: the door's callback sees it, then it enters the input ring
// unless the door switched local keystrokes off. A key without a character takes two slots.
void local_key_to_ring(uint16_t key) {
    if (gh_control.gh_local_input) gh_control.gh_local_input(static_cast<int16_t>(key));
    if (gh_control.gh_disable & GH_DISABLE_LOCALKEYS) return;
    uint8_t ch = key & 0xFF;
    if (ch == 0) {
        add_to_buffer(0, kSourceLocal);
        add_to_buffer(static_cast<char>(key >> 8), kSourceLocal);
    } else {
        add_to_buffer(static_cast<char>(ch), kSourceLocal);
        note_control_key(ch);
    }
    sysop_key = TRUE;
}

After sysop_key_pressed(uint16_t key) {
    for (const auto &k : kSysopKeys)
        if (k.matches(key)) return k.act();

    for (int page = 0; page < kStatusPages; ++page) {
        if (key != gh_control.key_status[page]) continue;
        if (page != status_line && gh_control.gh_status_on) gh_set_statusline(static_cast<char>(page));
        return After::next_key;
    }

    int hot_keys = gh_control.gh_num_keys;
    if (hot_keys > GH_HOT_KEYS) hot_keys = GH_HOT_KEYS;  // the tables hold 16
    for (int i = 0; i < hot_keys; ++i) {
        if (key != static_cast<uint16_t>(gh_control.gh_hot_key[i])) continue;
        gh_control.gh_last_hot = static_cast<int16_t>(key);
        if (current_status_function) current_status_function(kOpHotKey);
        if (auto fn = gh_control.gh_hot_function[i]) fn();
        return After::next_key;
    }

    local_key_to_ring(key);
    return After::next_key;
}

// ---- The steps of one run; each returns false when the session has ended ----

bool watch_carrier() {
    // SIGHUP or SIGTERM from the host ends the session like a lost carrier, in a local
    // session too and whatever gh_disable says: the host is about to kill the door.
    bool lost = gh::platform::termination_noted() ||
                (gh_control.baud != 0 && !(gh_control.gh_disable & GH_DISABLE_CARRIER) &&
                 _com_carrier() == 0);
    if (lost) end_session(Ending::carrier_lost);
    return session_running();
}

bool watch_inactivity() {
    auto &c = gh_control;
    if (c.gh_inactivity != last_inactivity_setting) {
        if (last_inactivity_setting == 0) last_activity = run_now;  // switched on: count afresh
        last_inactivity_setting = c.gh_inactivity;
    }
    if (c.gh_inactivity != 0 && last_activity + c.gh_inactivity < run_now) {
        show(c.gh_inactivity_timeout);
        end_session(Ending::inactivity);
        return session_running();
    }
    if (last_activity + c.gh_inactivity < run_now + c.gh_inactive_warning) {
        if (!warned && c.gh_inactivity != 0) {
            show(c.gh_inactivity_warning);
            warned = TRUE;
        }
    } else {
        warned = FALSE;
    }
    return true;
}

void deduct_minutes() {
    auto &c = gh_control;
    if (run_now < next_minute) return;
    next_minute += 60;  // not now + 60: missed minutes are caught up one per run
    _force_update = TRUE;
    --c.user_timelimit;
    if (c.user_timelimit <= 3 && !(c.gh_disable & GH_DISABLE_TIMELIMIT) && c.gh_time_warning) {
        char message[kMessageMax];
        std::snprintf(message, sizeof message, c.gh_time_warning, c.user_timelimit);
        show(message);
    }
}

// The next local key: the sysop's terminal's first, then the attached consoles' (which sets
// key_watcher). -1 when none is waiting.
int next_local_key() {
    key_watcher = 0;
    int key = gh::platform::console().read_key();
    if (key < 0) key = gh::sysop::attached_key(&key_watcher);
    return key;
}

// Reads every waiting local key. Returns false when the session has ended; *refresh_now
// is set when a key asked for the status line to be refreshed at once.
bool read_local_keys(bool *refresh_now) {
    for (;;) {
        if ((_sfunc_pending & kSfuncChat) && !_doing_cs_hook) {
            _sfunc_pending &= ~kSfuncChat;
            start_or_end_chat();
            if (!session_running()) return false;
        }
        int key = next_local_key();
        if (key < 0) return true;
        last_activity = run_now;
        After after = sysop_key_pressed(static_cast<uint16_t>(key));
        if (!session_running()) return false;
        if (after == After::refresh_now) {
            *refresh_now = true;
            return true;
        }
    }
}

void refresh_status_line(bool refresh_now) {
    auto &c = gh_control;
    if (!refresh_now) {
        if (c.gh_status_on != last_status) {
            gh_set_statusline(0);
            last_status = c.gh_status_on;
        }
        if (c.gh_update_status_now) {
            gh_set_statusline(static_cast<char>(status_line));
            c.gh_update_status_now = FALSE;
        }
    }
    const StatusShown shown = status_now();
    if (!(_force_update || refresh_now || !(shown == status_shown))) return;
    const bool changed = !(shown == status_shown);
    status_shown = shown;
    next_statup = run_now + 3;  // kept for what reads it; the redraw no longer waits for it
    _force_update = FALSE;
    if (c.gh_status_on && status_line != kStatusOff && current_status_function) {
        store_cursor();
        phys_window(1, 1, PHYS_COLS, PHYS_ROWS);
        phys_cursor(FALSE);
        current_status_function(static_cast<uint8_t>(kOpRefresh + status_line));
        restore_cursor();
        phys_cursor(TRUE);
    }
    // The attached consoles are told after the redraw, so one frame carries both.
    if (changed) gh::sysop::attach_status_changed();
}

void read_caller_keys() {
    auto &c = gh_control;
    if (c.baud == 0) return;
    while (_com_inbound()) {
        last_activity = run_now;
        // With the ring full the rest waits in the serial ring rather than being dropped.
        if (c.gh_user_keyboard_on && input_ring_full()) return;
        uint8_t ch = _com_getchar();
        if (!c.gh_user_keyboard_on) continue;  // the caller's keyboard is off: discarded
        add_to_buffer(static_cast<char>(ch), kSourceCaller);
        note_control_key(ch);
        sysop_key = FALSE;
    }
}

bool watch_time_limit() {
    auto &c = gh_control;
    if (c.user_timelimit <= 0 && !(c.gh_disable & GH_DISABLE_TIMELIMIT)) {
        show(c.gh_no_time);
        end_session(Ending::time_used);
    }
    return session_running();
}

void end_run() {
    _last_kernel = gh::platform::clock().ticks_at(run_ms);
    kernel_timers.last_run_ms = run_ms;
    kernal_active = FALSE;
}

}  // namespace

void kernel_start(std::time_t now) {
    run_now = now;
    next_statup = now + 3;
    last_activity = now;
    next_minute = now + 60;
    last_status = gh_control.gh_status_on;
    last_inactivity_setting = gh_control.gh_inactivity;
    warned = FALSE;
    _force_update = FALSE;
    _sfunc_pending = 0;
    _doing_cs_hook = FALSE;
    kernal_active = FALSE;
    sysop_key = FALSE;
    _last_control_key = 0;
    _last_kernel = gh::platform::clock().ticks();
    kernel_timers.last_run_ms = gh::platform::clock().milliseconds();
    status_shown = status_now();
    gh::platform::add_event_source(&kernel_timers);
}

void gh_kernel(void) {
    if (!inited) gh_init();
    // While session start or the configuration reader runs there is nothing to watch yet.
    if (!session_running() || kernal_active) return;
    kernal_active = TRUE;

    if (gh_control.gh_ker_exec) {
        gh_control.gh_ker_exec();
        if (!session_running()) return end_run();
    }
    run_now = gh::platform::clock().seconds();
    run_ms = gh::platform::clock().milliseconds();
    // While output streams without a wait, the line and the keyboard are still looked at now
    // and then (a poll() without waiting); a run in between costs no system call.
    gh::platform::poll_events_now_and_then(run_ms);

    if (!watch_carrier() || !watch_inactivity()) return end_run();
    deduct_minutes();
    bool refresh_now = false;
    if (!read_local_keys(&refresh_now)) return end_run();
    refresh_status_line(refresh_now);
    read_caller_keys();
    watch_time_limit();
    // Output that never waits (a long display file on a local session) still reaches the
    // sysop's screen; the presenter paces itself, so this costs nothing between redraws.
    phys_present(false);
    end_run();
}

// A door's own pause: waits that end at the pause's end, with a kernel run after each, so
// keys, the carrier and the time are still watched.
void gh_sleep(uint16_t milliseconds) {
    if (!inited) gh_init();
    auto &clk = gh::platform::clock();
    const uint64_t until = clk.milliseconds() + milliseconds;
    do {
        gh_kernel();
        // The presenter brings the sysop's screen up to date itself before the wait blocks.
        if (!gh::platform::wait_events(until)) break;
    } while (clk.milliseconds() < until);
    gh_kernel();
}
