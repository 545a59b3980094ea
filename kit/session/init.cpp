// init.cpp: session start (gh_init), in its two phases around the configuration reader.
//
// Phase 1 fills the name tables the reader needs, runs the door's gh_mps hook, notes a speed
// or port the door forced, and hands over to the configuration reader, which calls gh_init
// back for phase 2. Phase 2 fills the record's defaults, takes the caller from the drop file
// (or starts a local session), caps the time limit, chooses where the caller's line is (the
// command line, DOOR32.SYS's handle, standard input and output) and opens it and the sysop's
// console, sets up the local screen with the status line below the caller's rows, registers
// the session end for program exit and opens the log. The command line's options
// (command_line.h) win over the configuration file and the environment where they overlap.
//
// Left to others: the defaults themselves (defaults.cpp), the drop files and EXITINFO.BBS
// (dropfile.cpp, exitinfo.cpp), the reader (config.cpp), the command line (command_line.cpp),
// the line (serial/com.cpp), the
// screen (screen/), the status line (sysop/status.cpp) and the log (log/).
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "gatehouse.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "screen/phys.h"
#include "serial/com.h"
#include "serial/line.h"
#include "serial/line_options.h"
#include "sysop/attach_server.h"
#include "session/command_line.h"
#include "core/critical.h"
#include "core/session_link.h"
#include "session/defaults.h"
#include "dropfile/dropfile.h"
#include "session/exit.h"
#include "dropfile/exitinfo.h"
#include "log/log.h"
#include "session/kernel.h"
#include "core/session_state.h"
#include "sysop/status.h"
#include "terminal/input.h"

namespace {

// The layers below the session start it and run its kernel through these hooks.
const bool session_hooks_installed =
    (gh::core::set_session_hooks({&gh_init, &gh_kernel}),
     gh::core::set_critical_error_log(&log_critical_error), true);

constexpr char kNoMemory[] = "Not enough memory.";
constexpr char kNoDropFile[] = "Unable to read door information (drop) file.";
constexpr char kUnknownLocation[] = "Unknown Location";
constexpr int16_t kLocalMinutes = 60;
constexpr int16_t kCustomMinutes = 30;      // a custom drop file that gave no time
constexpr uint16_t kMaxDoorMinutes = 1440;  // gh_maxtime above this has no effect
constexpr uint8_t kOpInit = 20;             // personality: set the default keys
constexpr uint32_t kUnstatedRate = 38400;   // a caller's line named with no rate to go by

// Copies src into a member of N bytes, cut to N - 1 characters.
template <std::size_t N>
void copy_member(char (&dst)[N], const char *src) {
    std::size_t n = std::strlen(src);
    if (n > N - 1) n = N - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// The node number: the command line's -n wins, then "TASK", then the configuration's Node,
// then whatever the door set, and 1 when nothing did. "TASK" is read as a decimal number (0
// when it has none), 16 bits.
void choose_node() {
    auto &c = gh_control;
    if (auto node = gh::session::node_option()) {
        c.gh_node = *node;
    } else if (const char *task = std::getenv("TASK")) {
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

// DOOR32.SYS's handle as a descriptor: -1 for none, a descriptor number, or nothing for a
// handle that names no descriptor.
struct Door32Handle {
    bool none = false;
    int fd = -1;
};
std::optional<Door32Handle> door32_descriptor(const std::string &text) {
    if (text == "-1") return Door32Handle{.none = true};
    if (text.empty() || text.size() > 10) return std::nullopt;
    long value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        value = value * 10 + (ch - '0');
    }
    if (value > INT_MAX) return std::nullopt;
    return Door32Handle{.fd = static_cast<int>(value)};
}

// Where the caller's line is: the command line's -s or -c first; without either, the handle of
// a DOOR32.SYS of comm type 1 or 2 when it names a descriptor; else standard input and output.
// The comm type never says whether there is a caller (one host writes 2 with no handle and
// puts the caller on standard input and output, another 0 with a live socket), so comm type 0
// and any other keep standard input and output, whatever the handle. A handle of 0, 1 or 2 is
// standard input and output themselves, taken as the host line. A named line makes the
// session remote even when the drop file gave no rate; only a local session has none.
void choose_line() {
    auto &c = gh_control;
    gh::serial::LineChoice choice = gh::serial::line_choice();
    if (choice.place == gh::serial::LinePlace::standard_io &&
        (door32_comm_type == 1 || door32_comm_type == 2)) {
        auto handle = door32_descriptor(door32_handle);
        if (!handle) {
            std::string text = "DOOR32.SYS gives the handle '" + door32_handle +
                               "', which names no descriptor: no line to the caller.";
            gh_critical_error(text.c_str());
        }
        if (!handle->none && handle->fd > STDERR_FILENO) {
            choice.place = gh::serial::LinePlace::descriptor;
            choice.fd = handle->fd;
            choice.named_by = "DOOR32.SYS";
            gh::serial::set_line_choice(choice);
        }
    }
    if (choice.place != gh::serial::LinePlace::standard_io && c.baud == 0 && !c.gh_force_local &&
        c.gh_info_type != GH_INFO_LOCAL)
        c.baud = kUnstatedRate;
}

// Where the drop file gives no screen length (DORINFO, SFDOORS.DAT, the short DOOR.SYS,
// DOOR32.SYS), page pausing follows the rows of the caller's window, when the line knows them.
// A telnet caller's window size arrives after the line opens, and again when the window
// changes: the length follows every report.
void screen_length_from_line() {
    auto &c = gh_control;
    bool follows = false;
    if (c.baud != 0) {
        switch (c.gh_info_type) {
        case GH_INFO_DORINFO:
        case GH_INFO_SFDOORS:
        case GH_INFO_DOORSYS_SHORT:
        case GH_INFO_DOOR32:
            follows = true;
            break;
        default:
            break;
        }
    }
    gh::serial::follow_caller_rows(follows);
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

// The console offered on a socket for gh-console; after the log is open, which is told when
// it cannot be.
void offer_console() {
    const auto &c = gh_control;
    gh::sysop::SessionIdentity who;
    who.file_name = program_invocation_short_name;
    who.program = c.gh_prog_name[0] != '\0'
                      ? std::string(c.gh_prog_name, strnlen(c.gh_prog_name, sizeof c.gh_prog_name))
                      : who.file_name;
    who.node = c.gh_node;
    who.caller = std::string(c.user_name, strnlen(c.user_name, sizeof c.user_name));
    who.since = door_start;
    gh::sysop::attach_open(who);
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

    if (gh::session::local_option()) c.gh_force_local = TRUE;
    take_caller();
    if (auto node = gh::session::node_option()) c.gh_node = *node;  // over the drop file's
    apply_finish_defaults();

    cap_time_limit();
    if (c.gh_force_local && c.user_name[0] == '\0')
        copy_member(c.user_name, sysop_name_set ? forced_sysop_name : c.sysop_name);

    choose_line();
    _file_bps = c.baud;
    _com_ini();
    screen_length_from_line();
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
    offer_console();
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
