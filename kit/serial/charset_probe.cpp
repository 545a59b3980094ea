// charset_probe.cpp: the cursor-position question that tells a UTF-8 terminal from a code-page
// one (charset_probe.h): sending it, reading the two reports out of whatever the caller sends
// meanwhile, and erasing the test character.
#include "serial/charset_probe.h"

#include <poll.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <system_error>

#include "platform/clock.h"
#include "platform/event_loop.h"

namespace gh::serial {
namespace {

// Report, the test character U+2820, report.
constexpr std::string_view kQuestion = "\x1B[6n\xE2\xA0\xA0\x1B[6n";
// How long erasing the test character may wait for room on a line that answered.
constexpr uint64_t kEraseMs = 200;
// Typing kept while the terminal is asked; a caller sending more than this is not waited for.
constexpr size_t kMaxTyped = 256;
// Digits of a row or column, and of one report's body with its separator ("65535;65535").
constexpr size_t kMaxNumberDigits = 5;
constexpr size_t kMaxReportBody = 2 * kMaxNumberDigits + 1;

constexpr uint8_t kEsc = 0x1B;

struct Position {
    int row = 0;
    int column = 0;
};

// Cursor-position reports (ESC [ row ; column R) picked out of the caller's bytes; every other
// byte, and a sequence that turns out to be no report, is typing.
class ReportReader {
public:
    void feed(const uint8_t *bytes, size_t n) {
        for (size_t i = 0; i < n; ++i) take(bytes[i]);
    }
    // The bytes of a report begun but not finished are typing too.
    void finish() {
        typed_ += partial_;
        partial_.clear();
    }
    int count() const { return count_; }
    const std::array<Position, 2> &reports() const { return reports_; }
    std::string &typed() { return typed_; }

private:
    void take(uint8_t b) {
        if (partial_.empty()) {
            if (b == kEsc) partial_ += static_cast<char>(b);
            else typed_ += static_cast<char>(b);
            return;
        }
        if (partial_.size() == 1) {
            if (b == '[') {
                partial_ += '[';
                return;
            }
            give_up(b);
            return;
        }
        if (b == 'R' && parse()) {
            partial_.clear();
            return;
        }
        if (((b >= '0' && b <= '9') || b == ';') && partial_.size() - 2 < kMaxReportBody) {
            partial_ += static_cast<char>(b);
            return;
        }
        give_up(b);
    }

    // The partial sequence was none: it is typing, and b starts afresh.
    void give_up(uint8_t b) {
        typed_ += partial_;
        partial_.clear();
        take(b);
    }

    // The partial sequence's body as row ; column, each one to five digits.
    bool parse() {
        const std::string_view body = std::string_view(partial_).substr(2);
        const size_t semicolon = body.find(';');
        if (semicolon == std::string_view::npos) return false;
        Position at;
        if (!number(body.substr(0, semicolon), at.row) ||
            !number(body.substr(semicolon + 1), at.column))
            return false;
        if (count_ < 2) reports_[count_] = at;
        ++count_;
        return true;
    }
    static bool number(std::string_view digits, int &value) {
        if (digits.empty() || digits.size() > kMaxNumberDigits) return false;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return ec == std::errc() && end == digits.data() + digits.size();
    }

    std::string partial_;
    std::string typed_;
    std::array<Position, 2> reports_{};
    int count_ = 0;
};

// The line in the kit's wait while the question is out: readable, writable while part of the
// question waits for room, and the deadline.
class ProbeWait final : public platform::EventSource {
public:
    ProbeWait(Line &line, uint64_t until) : line_(line), until_(until) {
        platform::add_event_source(this);
    }
    ~ProbeWait() override { platform::remove_event_source(this); }
    ProbeWait(const ProbeWait &) = delete;
    ProbeWait &operator=(const ProbeWait &) = delete;

    void set_until(uint64_t until) { until_ = until; }
    void set_sending(bool on) { sending_ = on; }

    int watch(pollfd *fds) override {
        const int in = line_.poll_fd(), out = line_.write_fd();
        if (in < 0) return 0;
        const short want_out = sending_ ? POLLOUT : 0;
        if (in == out) {
            fds[0] = {in, static_cast<short>(POLLIN | want_out), 0};
            return 1;
        }
        fds[0] = {in, POLLIN, 0};
        fds[1] = {out, want_out, 0};
        return 2;
    }
    bool pending() override { return line_.has_input(); }
    uint64_t deadline() override { return until_; }

private:
    Line &line_;
    uint64_t until_;
    bool sending_ = false;
};

// Writes all of bytes by until; false when the line hung up or stayed full.
bool send_all(Line &line, ProbeWait &wait, std::string_view bytes, uint64_t until) {
    auto &clk = platform::clock();
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.data());
    size_t left = bytes.size();
    wait.set_until(until);
    wait.set_sending(true);
    while (left > 0) {
        const long n = line.write(p, left);
        if (n < 0) break;
        p += n;
        left -= static_cast<size_t>(n);
        if (left == 0 || clk.milliseconds() >= until) break;
        if (n == 0) platform::wait_events(until);
    }
    wait.set_sending(false);
    return left == 0;
}

bool looks_like_utf8(const std::array<Position, 2> &r) {
    const int moved = r[1].column - r[0].column;
    return r[0].row == r[1].row && (moved == 1 || moved == 2);
}

}  // namespace

CharsetProbe probe_caller_charset(Line &line, uint64_t timeout_ms) {
    auto &clk = platform::clock();
    const uint64_t until = clk.milliseconds() + timeout_ms;
    ProbeWait wait(line, until);
    ReportReader reader;
    bool hung_up = !send_all(line, wait, kQuestion, until) && !line.carrier();

    while (!hung_up && reader.count() < 2 && reader.typed().size() < kMaxTyped) {
        std::array<uint8_t, 64> buf{};
        const long n = line.read(buf.data(), buf.size());
        if (n < 0) break;
        if (n > 0) {
            reader.feed(buf.data(), static_cast<size_t>(n));
            continue;
        }
        if (clk.milliseconds() >= until) break;
        wait.set_until(until);
        platform::wait_events(until);
    }
    reader.finish();

    CharsetProbe result;
    if (reader.count() >= 2 && looks_like_utf8(reader.reports())) result.charset = Charset::utf8;
    if (reader.count() >= 1 && line.carrier()) {
        const Position at = reader.reports()[0];
        std::array<char, 32> erase{};
        const int len =
            std::snprintf(erase.data(), erase.size(), "\x1B[%d;%dH\x1B[K", at.row, at.column);
        send_all(line, wait, std::string_view(erase.data(), static_cast<size_t>(len)),
                 clk.milliseconds() + kEraseMs);
    }
    result.typed = std::move(reader.typed());
    return result;
}

}  // namespace gh::serial
