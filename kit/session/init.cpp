// init.cpp: session start (gh_init), in its two phases around the configuration reader.
//
// Phase 1 fills the name tables the reader needs, runs the door's gh_mps hook, notes a speed
// or port the door forced, and hands over to the configuration reader, which calls gh_init
// back for phase 2. Phase 2 fills the record's defaults, takes the caller from the drop file
// (or starts a local session), caps the time limit, opens the caller's line and the sysop's
// console, sets up the local screen with the status line below the caller's rows, registers
// the session end for program exit and opens the log.
//
// Left to others: the defaults themselves (defaults.cpp), the drop files and EXITINFO.BBS
// (dropfile.cpp, exitinfo.cpp), the reader (config.cpp), the line (serial/com.cpp), the
// screen (screen/), the status line (sysop/status.cpp) and the log (log/).
#include <cstdlib>
#include <cstring>

#include "gatehouse.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "screen/phys.h"
#include "serial/com.h"
#include "serial/line.h"
#include "core/critical.h"
#include "core/session_link.h"
#include "session/defaults.h"
#include "dropfile/dropfile.h"
#include "session/exit.h"
#include "dropfile/exitinfo.h"
#include "session/kernel.h"
#include "core/session_state.h"
#include "sysop/status.h"
#include "terminal/input.h"

namespace {

// The layers below the session start it and run its kernel through these hooks.
const bool session_hooks_installed =
    (gh::core::set_session_hooks({&gh_init, &gh_kernel}), true);

constexpr char kNoMemory[] = "Not enough memory.";
constexpr char kNoDropFile[] = "Unable to read door information (drop) file.";
constexpr char kUnknownLocation[] = "Unknown Location";
constexpr int16_t kLocalMinutes = 60;
constexpr int16_t kCustomMinutes = 30;      // a custom drop file that gave no time
constexpr uint16_t kMaxDoorMinutes = 1440;  // gh_maxtime above this has no effect
constexpr uint8_t kOpInit = 20;             // personality: set the default keys

// Copies src into a member of N bytes, cut to N - 1 characters.
template <std::size_t N>
void copy_member(char (&dst)[N], const char *src) {
    std::size_t n = std::strlen(src);
    if (n > N - 1) n = N - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// The node number: "TASK" wins, then the configuration's Node, then whatever the door set,
// and 1 when nothing did. "TASK" is read as a decimal number (0 when it has none), 16 bits.
void choose_node() {
    auto &c = gh_control;
    if (const char *task = std::getenv("TASK")) {
        c.gh_node = static_cast<uint16_t>(std::strtol(task, nullptr, 10));
    } else if (_node_number != -1) {
        c.gh_node = static_cast<uint16_t>(_node_number);
    } else if (c.gh_node == 0) {
        c.gh_node = 1;
    }
}

void start_local_session() {
    auto &c = gh_control;
    c.gh_info_type = GH_INFO_LOCAL;
    c.baud = 0;
    c.user_ansi = TRUE;
    c.user_timelimit = kLocalMinutes;
    if (system_name_set)
        copy_member(c.user_location, forced_system_name);
    else if (c.system_name[0] != '\0')
        copy_member(c.user_location, c.system_name);
    else
        copy_member(c.user_location, kUnknownLocation);
}

// Where the caller comes from: a local session, the drop file, or the door's own hook.
void take_caller() {
    auto &c = gh_control;
    if (c.gh_disable & GH_DISABLE_DROPFILE) {
        c.gh_info_type = GH_INFO_LOCAL;  // the door fills the caller in itself
        return;
    }
    if (c.gh_force_local) return start_local_session();
    if (c.gh_info_type == GH_INFO_CUSTOM) return;  // the configuration reader read it
    if (read_dropfile()) return load_exitinfo();

    c.gh_info_type = GH_INFO_LOCAL;
    if (c.gh_no_file_func) c.gh_no_file_func();
    if (c.gh_force_local) return start_local_session();
    if (c.gh_info_type == GH_INFO_LOCAL) gh_critical_error(kNoDropFile);
    load_exitinfo();  // the hook filled the record and named another type
}

// The door may cap the minutes it gives; the session end hands the cut back.
void cap_time_limit() {
    auto &c = gh_control;
    start_remaining = c.user_timelimit;
    c.gh_maxtime_deduction = 0;
    if (c.gh_maxtime >= 1 && c.gh_maxtime <= kMaxDoorMinutes &&
        static_cast<uint16_t>(c.user_timelimit) > c.gh_maxtime) {
        c.gh_maxtime_deduction = static_cast<int16_t>(c.user_timelimit - c.gh_maxtime);
        c.user_timelimit = static_cast<int16_t>(c.gh_maxtime);
    }
}

void open_console() {
    using gh::platform::ConsoleMode;
    gh::serial::Line *line = gh::serial::line();
    ConsoleMode mode = ConsoleMode::local;
    if (gh_control.baud != 0)
        mode = gh_control.gh_com_method == 2 ? ConsoleMode::own_device : ConsoleMode::host_line;
    // Without a terminal for the sysop the console stays headless and the door runs on.
    gh::platform::console_open(mode, line ? line->poll_fd() : -1);
}

void phase2() {
    auto &c = gh_control;
    // The drop-file search, EXITINFO.BBS and the log all look in the same few directories:
    // each is read once.
    gh::platform::ListingScope one_listing_per_directory;
    inited = TRUE;
    _starting = TRUE;
    _multitasker = 0;  // none here: waits give up the processor in poll()
    door_start = gh::platform::clock().seconds();
    if (!allocate_kept_lines()) gh_critical_error(kNoMemory);
    choose_node();

    apply_start_defaults();
    if (c.gh_info_type == GH_INFO_CUSTOM) {
        if (c.user_timelimit == 0) c.user_timelimit = kCustomMinutes;
        if (static_cast<signed char>(c.port) == -1) c.baud = 0;  // char may be unsigned
    }
    if (!input_ring_alloc()) gh_critical_error(kNoMemory);

    take_caller();
    apply_finish_defaults();

    cap_time_limit();
    if (c.gh_force_local && c.user_name[0] == '\0')
        copy_member(c.user_name, sysop_name_set ? forced_sysop_name : c.sysop_name);

    _file_bps = c.baud;
    _com_ini();
    open_console();

    c.gh_status_on = TRUE;
    kernel_start(gh::platform::clock().seconds());
    phys_init();
    phys_window(1, 1, PHYS_COLS, _output_bottom);
    status_line = STATUS_OFF;  // the screen was just cleared: no page is shown yet

    current_status_function =
        c.gh_default_personality ? c.gh_default_personality : pdef_gatehouse;
    current_status_function(kOpInit);
    gh_set_statusline(0);

    if (_preset) {
        std::atexit(_preexit);
        gh::platform::install_session_signals(gh::serial::note_hangup);
        _preset = FALSE;
    }
    _starting = FALSE;

    if (c.gh_logfile) c.gh_logfile();
    if (c.user_rip) gh_clr_scr();
}

}  // namespace

void gh_init(void) {
    if (!_called_from_config) {
        if (_is_callback || inited) return;
        inited = TRUE;
        _starting = TRUE;
        apply_table_defaults();
        auto &c = gh_control;
        if (c.gh_mps) c.gh_mps();
        if (c.baud != 0) _forced_bps = c.baud;
        if (c.port != 0) _forced_port = static_cast<uint8_t>(c.port);
        if (c.gh_config_file) {
            c.gh_config_file();
            // A reader that returned without calling back still gets its session.
            if (inited && _starting) phase2();
            return;
        }
    }
    phase2();
}
