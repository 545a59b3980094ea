// bench_pty.h: programs started on pseudo-terminals for the whole-process benchmarks, and the
// reader loops that take in what they write.
//
// Owns the child process and its ptys: the child is started in a session of its own, dies
// with the benchmark (PR_SET_PDEATHSIG), and is killed and reaped when its PtyChild goes.
// Every wait here is poll()-based and bounded by a timeout; SIGINT, SIGTERM and SIGHUP to
// the benchmark end the waits early (interrupted()), so the destructors still kill the
// children and remove the scratch directories. What the door is and how it is set up is
// bench_tour.h's; the /proc figures are bench_figures.h's.
//
// Set-ups (every pty is 80x25; TERM=xterm-256color, LANG=LC_ALL=C.UTF-8; LINES, COLUMNS,
// RA, QUICK, PCB, BBS and TASK removed):
//   local:    one pty is stdin, stdout, stderr and the controlling terminal.
//   remote:   the caller's pty is stdin and stdout; a second pty, the sysop's console, is
//             the controlling terminal and stderr.
//   headless: the caller's pty is stdin, stdout and stderr; no controlling terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace gh::bench {

using Clock = std::chrono::steady_clock;

enum class Setup { local, remote, headless };

struct ChildOptions {
    std::vector<std::string> argv;  // argv[0]: the program's path
    std::string cwd;                // empty: the benchmark's own
    Setup setup = Setup::headless;
    // The caller's pty in raw mode before exec, as the door puts its line itself; for the
    // baseline programs, so that they get the same byte-for-byte line the door has.
    bool raw_line = false;
};

// True once SIGINT, SIGTERM or SIGHUP reached the benchmark: every wait then gives up.
bool interrupted();

struct StreamGoal;
struct StreamResult;

class PtyChild {
public:
    explicit PtyChild(const ChildOptions &options);
    ~PtyChild();  // kills a child still running and reaps it
    PtyChild(const PtyChild &) = delete;
    PtyChild &operator=(const PtyChild &) = delete;

    bool started() const { return pid_ > 0; }
    const std::string &error() const { return error_; }
    pid_t pid() const { return pid_; }
    // Taken just before fork(): the start of "from exec" timings.
    Clock::time_point start_time() const { return start_; }
    int caller_fd() const { return caller_; }
    int sysop_fd() const { return sysop_; }  // -1 unless Setup::remote

    // Writes bytes to the caller's line (or, sysop true, to the sysop's console).
    bool type(std::string_view bytes, bool sysop = false);

    // Reads on (keeping what the caller's line shows) until `text` has arrived after the last
    // text found, or the time is up. Page prompts ("Continue? [Y/n/=]") met on the way are
    // answered with `prompt_answer` unless it is 0.
    bool expect(std::string_view text, Clock::duration timeout, char prompt_answer = 0);
    // Reads until nothing has arrived for `quiet`, at most for `cap`.
    void settle(Clock::duration quiet, Clock::duration cap);
    // Everything the caller's line showed so far (not what read_stream took in).
    const std::string &output() const { return out_; }
    // Reads whatever is there now, waiting at most timeout_ms; false when nothing came.
    bool pump(int timeout_ms);

    // True while the child has not ended.
    bool running();
    // True when the child has ended (reaped), waiting at most `timeout`; after the time the
    // child is killed and false comes back.
    bool wait_exit(Clock::duration timeout, int *exit_code = nullptr);
    void kill_now();

private:
    friend void drain_all_for(const std::vector<PtyChild *> &, Clock::duration);
    friend StreamResult read_stream(PtyChild &, const StreamGoal &, Clock::duration);
    void spawn(const ChildOptions &options, int caller_slave, int sysop_slave);
    bool read_into_out(int fd, bool keep);

    pid_t pid_ = -1;
    int pidfd_ = -1;
    int caller_ = -1;
    int sysop_ = -1;
    bool caller_open_ = false;
    bool sysop_open_ = false;
    bool reaped_ = false;
    Clock::time_point start_{};
    std::string error_;
    std::string out_;
    size_t seen_ = 0;         // expect() searches from here
    size_t prompt_seen_ = 0;  // and page prompts from here
    int exit_status_ = 0;     // waitpid's status once reaped
};

// Reads every pty of the children for `d`, throwing the bytes away, blocking in one poll()
// between arrivals (idle periods: the children must never stall on a full pty).
void drain_all_for(const std::vector<PtyChild *> &children, Clock::duration d);

// What the fast reader loop stops on: a marker text, or a count of bytes on the caller's line.
struct StreamGoal {
    std::string_view marker{};  // empty: count bytes only
    size_t bytes = 0;         // used when marker is empty
};

struct StreamResult {
    bool ok = false;
    Clock::time_point end{};  // when the goal's last byte arrived
    size_t caller_bytes = 0;  // read from the caller's line
    size_t sysop_bytes = 0;   // read from the sysop's console (drained, not kept)
    int prompts = 0;          // page prompts met and answered with '='
    std::string error;
};

// The throughput reader: poll() on the child's ptys, read() of 64 KiB at a time into a
// discard buffer, until the goal arrives on the caller's line or `timeout` passes. Only the
// last bytes of each read are kept, to find the marker and page prompts across reads; a page
// prompt is answered with '=' (non-stop).
StreamResult read_stream(PtyChild &child, const StreamGoal &goal, Clock::duration timeout);

}  // namespace gh::bench
