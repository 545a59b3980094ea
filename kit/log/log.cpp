// log.cpp: the log file: opening it with its session header and entry line, time-stamped
// event lines, the kit's own messages by number, and the closing line by how the session
// ended. The rest of the kit reaches it only through the hooks _log_wrt and _log_close, which
// are set while the log is open.
//
// Lines are appended in DOS form (CR LF). Each line goes to the file in one write on a
// descriptor opened for appending, so lines of several nodes sharing one log never mix
// within a line, and a door killed by its host loses no line it has already logged.
//
// Left to others: when the log is opened (session start calls gh_logfile), why the session
// ends (_exitreason, _preorexit: kernel and session end), the message texts' defaults
// (defaults.cpp) and the clock (platform/clock.h).
#include "log/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "core/session_link.h"
#include "gatehouse.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text_file.h"
#include "core/session_state.h"

int16_t (*_log_wrt)(int16_t n) = nullptr;
void (*_log_close)(int16_t errorlevel) = nullptr;

namespace {

// The kit's shared work buffer holds 256 characters and a NUL: formatted messages are cut
// there.
constexpr std::size_t kWorkStrSize = 257;
// "Reason for chat: " and the first 50 characters of the reason.
constexpr std::size_t kReasonLineChars = 67;

constexpr int kMsgReasonFirst = 0;      // messages 0-4: closing lines by _exitreason 1-5
constexpr int kMsgErrorlevel = 5;
constexpr int kMsgPaging = 8;
constexpr int kMsgEntering = 11;        // the last number _log_write accepts
constexpr int kMsgReason = 12;
constexpr int kMsgExiting = 13;

// The open log: a descriptor opened for appending, closed when the object goes.
class LogFile {
public:
    LogFile() = default;
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;
    ~LogFile() { close(); }

    bool open(const std::string &path) {
        close();
        fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        return fd_ >= 0;
    }
    bool is_open() const { return fd_ >= 0; }
    // Errors are not reported: a line that cannot be written is lost.
    void write(std::string_view bytes) {
        while (fd_ >= 0 && !bytes.empty()) {
            ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

LogFile logfile_pointer;

// A record string member, which may fill its whole width without a NUL.
template <std::size_t N>
std::string record_text(const char (&member)[N]) {
    return std::string(member, ::strnlen(member, N));
}

const char *text_or_empty(const char *text) { return text ? text : ""; }

// Text of a log message; the record's pointers are read one by one (the record is packed).
const char *message(int n) { return gh_control.gh_logfile_messages[n]; }

// The log file's path: the name as found on disk (case-blind, as DOS names are), or as given
// when no such file exists yet.
std::string log_path() {
    std::string name = gh::platform::normalise_path(record_text(gh_control.gh_logfile_name));
    if (auto found = gh::platform::find_file(name)) return *found;
    return name;
}

void write_line(std::string_view text) { logfile_pointer.write(gh::platform::to_dos_text(text)); }

// One event line, time-stamped (defined with gh_log_write below).
void write_event(const char *message);

// Formats a message whose one conversion takes arg, cut to the work buffer's size.
template <typename Arg>
std::string format_message(const char *format, Arg arg) {
    char work[kWorkStrSize];
    std::snprintf(work, sizeof work, text_or_empty(format), arg);
    return work;
}

void write_header() {
    std::tm now = gh::platform::local_time();
    std::string prog = record_text(gh_control.gh_prog_name);
    char line[kWorkStrSize];
    std::snprintf(line, sizeof line, "\n----------  %s %02d %s %02d, %s\n",
                  text_or_empty(gh_control.gh_day[now.tm_wday % 7]), now.tm_mday,
                  text_or_empty(gh_control.gh_month[now.tm_mon % 12]), now.tm_year % 100,
                  prog.c_str());
    write_line(line);
}

}  // namespace

int16_t _log_write(int16_t n) {
    if (n < 0 || n > kMsgEntering) return FALSE;
    gh_log_write(message(n));
    if (n == kMsgPaging) {
        std::string reason = record_text(gh_control.user_reasonforchat);
        std::string line = format_message(message(kMsgReason), reason.c_str());
        if (line.size() > kReasonLineChars) line.resize(kReasonLineChars);
        gh_log_write(line.c_str());
    }
    return TRUE;
}

void _close_logfile(int16_t errorlevel) {
    if (!logfile_pointer.is_open()) return;
    // Logging switched off while the log was open: close it without a closing line, so the
    // descriptor and the hooks do not outlive the session.
    if (!gh_control.gh_logfile_disable) {
        std::string text;
        if (_preorexit)
            text = text_or_empty(message(kMsgExiting));
        else if (_exitreason >= 1 && _exitreason <= 5)
            text = text_or_empty(message(kMsgReasonFirst + _exitreason - 1));
        else
            text = format_message(message(kMsgErrorlevel), static_cast<int>(errorlevel));
        gh_log_write(text.c_str());
    }
    logfile_pointer.close();
    _log_wrt = nullptr;
    _log_close = nullptr;
}

bool log_is_open() { return logfile_pointer.is_open(); }

void log_critical_error(const char *line) {
    // Only a door that keeps a log (its log hook installed) gets one made for this.
    if (gh_control.gh_logfile_disable || !gh_control.gh_logfile || !line) return;
    if (!logfile_pointer.is_open()) {
        if (!logfile_pointer.open(log_path())) return;
        write_header();
    }
    write_event(line);
    logfile_pointer.close();
    _log_wrt = nullptr;
    _log_close = nullptr;
}

int16_t gh_log_open(void) {
    gh::core::ensure_session();
    if (gh_control.gh_logfile_disable) return TRUE;
    // Already open: one log, one header per session; nothing is opened twice.
    if (logfile_pointer.is_open()) return TRUE;
    if (!logfile_pointer.open(log_path())) return FALSE;

    write_header();
    std::string name = record_text(gh_control.user_name);
    std::string entry = format_message(message(kMsgEntering), name.c_str());
    gh_log_write(entry.c_str());

    _log_wrt = _log_write;
    _log_close = _close_logfile;
    return TRUE;
}

int16_t gh_log_write(const char *message) {
    gh::core::ensure_session();
    if (gh_control.gh_logfile_disable) return TRUE;
    if (message == nullptr) {
        gh_control.gh_error = GH_ERR_PARAM;
        return FALSE;
    }
    if (!logfile_pointer.is_open() && !gh_log_open()) return FALSE;

    write_event(message);
    return TRUE;
}

namespace {

// One event line: the time stamp, then the text with its control bytes as stand-ins.
void write_event(const char *message) {
    std::tm now = gh::platform::local_time();
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "> %2d:%02d:%02d  ", now.tm_hour, now.tm_min, now.tm_sec);
    std::string line = stamp;
    // One event, one line: a control byte (a CR or LF in a caller's name from a drop file, an
    // ESC in a page reason) could start a false event line or drive a sysop's terminal, so
    // each is written as a visible stand-in in caret form (^M, ^J, ^[, ^?).
    for (const char *p = message; *p; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        if (b < 0x20 || b == 0x7F) {
            line += '^';
            line += static_cast<char>(b == 0x7F ? '?' : b + 0x40);
        } else {
            line += *p;
        }
    }
    line += '\n';
    write_line(line);
}

}  // namespace

void option_logfile(void) { gh_log_open(); }
