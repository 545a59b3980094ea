// fuzz_telnet: what a caller sends through the telnet decorator of the caller's line, handed
// over in pieces of any size, read into rooms of any size, with the line taking the door's
// replies and output a few bytes at a time. Checks the decorator's promises: a read never
// gives more than its room nor more than came in; bytes without IAC arrive as they were sent
// with CR NUL and CR LF as CR; and how the bytes were cut does not change what arrives (but
// for a caller turning on compression of its own input, whose effect ends with the read).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "serial/caller_terminal.h"
#include "serial/line.h"
#include "serial/telnet_line.h"

namespace {

// The line under the decorator: hands out the caller's bytes at most `piece` at a time and
// takes at most `limit` bytes per write (0: full for now).
class ScriptedLine : public gh::serial::Line {
public:
    ScriptedLine(std::string input, size_t piece, size_t limit)
        : input_(std::move(input)), piece_(piece), limit_(limit) {}
    long read(uint8_t *buf, size_t n) override {
        const size_t k = std::min({n, piece_, input_.size() - at_});
        std::memcpy(buf, input_.data() + at_, k);
        at_ += k;
        return static_cast<long>(k);
    }
    long write(const uint8_t *, size_t n) override {
        const size_t k = std::min(n, limit_);
        written_ += k;
        return static_cast<long>(k);
    }
    bool carrier() override { return true; }
    void set_dtr(bool) override {}
    int poll_fd() const override { return -1; }
    bool has_input() const override { return at_ < input_.size(); }
    void close() override {}

private:
    std::string input_;
    size_t at_ = 0;
    size_t piece_;
    size_t limit_;
    size_t written_ = 0;
};

// Everything the decorator gives, read into rooms of `room` bytes.
std::string receive(const std::string &input, size_t piece, size_t room, size_t limit) {
    auto line = gh::serial::wrap_telnet(std::make_unique<ScriptedLine>(input, piece, limit));
    std::string got(room, '\0');
    std::string all;
    const uint8_t door_output[] = {0xFF, '\r', 'x', '\r', '\n', 0xFF};
    for (size_t reads = 0; reads <= input.size() + 2; ++reads) {
        const long n = line->read(reinterpret_cast<uint8_t *>(got.data()), room);
        if (n < 0 || static_cast<size_t>(n) > room) std::abort();
        all.append(got.data(), static_cast<size_t>(n));
        // The door writes meanwhile; what the line takes it says in the door's terms.
        const long w = line->write(door_output, reads % sizeof door_output + 1);
        if (w < 0 || static_cast<size_t>(w) > reads % sizeof door_output + 1) std::abort();
        if (n == 0 && !line->has_input()) break;
    }
    if (all.size() > input.size()) std::abort();
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const size_t piece = in.ConsumeIntegralInRange<size_t>(1, 64);
    const size_t room = in.ConsumeIntegralInRange<size_t>(1, 64);
    const size_t limit = in.ConsumeIntegralInRange<size_t>(0, 8);
    const std::string input = in.ConsumeRemainingBytesAsString();

    const std::string whole = receive(input, input.size() + 1, input.size() + 1, 1 << 16);
    const std::string cut = receive(input, piece, room, limit);

    if (input.find('\xFF') == std::string::npos) {
        // No telnet command: the bytes as sent, each CR's LF or NUL dropped.
        std::string folded;
        bool after_cr = false;
        for (char c : input) {
            if (after_cr && (c == '\0' || c == '\n')) {
                after_cr = false;
                continue;
            }
            after_cr = c == '\r';
            folded += c;
        }
        if (whole != folded || cut != folded) std::abort();
    }
    if (input.find("\xFA\x56") == std::string::npos && whole != cut) std::abort();
    gh::serial::reset_caller_terminal();
    return 0;
}
