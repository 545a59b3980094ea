// charset_line.cpp: the character-set decorator of the caller's line (charset_line.h): the
// translations of charset.h on reads and writes, in the caller's terms.
#include "serial/charset_line.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "gatehouse.h"
#include "platform/clock.h"
#include "serial/caller_terminal.h"
#include "serial/charset.h"
#include "serial/charset_probe.h"
#include "serial/line_decorator.h"

namespace gh::serial {
namespace {

// Bytes translated per read or write, at most.
constexpr size_t kChunk = 1024;

class CharsetLine final : public LineDecorator {
public:
    CharsetLine(std::unique_ptr<Line> inner, Charset charset, std::string_view typed)
        : LineDecorator(std::move(inner)), utf8_(charset == Charset::utf8), decoder_(utf8_) {
        set_caller_charset(charset);
        if (!typed.empty()) {
            ready_.resize(typed.size() + Utf8ToCp437::kMaxHeld);
            const size_t n = decoder_.decode(reinterpret_cast<const uint8_t *>(typed.data()),
                                             typed.size(), ready_.data());
            ready_.resize(n);
            note_held();
        }
    }
    ~CharsetLine() override { set_caller_charset(Charset::cp437); }

    long read(uint8_t *buf, size_t n) override;
    long write(const uint8_t *buf, size_t n) override;
    bool has_input() const override {
        return !ready_.empty() || release_due_ || inner().has_input();
    }
    void close() override {
        LineDecorator::close();
        set_caller_charset(Charset::cp437);
    }

protected:
    uint64_t due_at() const override {
        return holding_ && !release_due_ ? held_since_ + kHeldSequenceMs : platform::kNoDeadline;
    }
    void on_due() override { release_due_ = holding_; }

private:
    long write_chunk(const uint8_t *buf, size_t n) override;
    // Hands over decoded bytes kept from an earlier read.
    size_t take_ready(uint8_t *buf, size_t n) {
        const size_t k = std::min(n, ready_.size());
        std::copy_n(ready_.begin(), k, buf);
        ready_.erase(ready_.begin(), ready_.begin() + static_cast<long>(k));
        return k;
    }
    // After bytes were decoded or given up: a sequence still held waits from now.
    void note_held() {
        holding_ = decoder_.held() != 0;
        release_due_ = false;
        if (holding_) held_since_ = platform::clock().milliseconds();
    }
    bool held_too_long() const {
        return holding_ &&
               (release_due_ || platform::clock().milliseconds() >= held_since_ + kHeldSequenceMs);
    }

    bool utf8_;
    Utf8ToCp437 decoder_;
    Cp437ToUtf8 encoder_;
    std::vector<uint8_t> ready_;   // decoded, not yet handed over
    bool holding_ = false;         // a sequence is held
    uint64_t held_since_ = 0;      // since its latest byte
    bool release_due_ = false;     // its time is up: the next read gives it up
    std::vector<uint8_t> encoded_;
    std::vector<size_t> ends_;     // where each caller byte's translation ends in encoded_
};

long CharsetLine::read(uint8_t *buf, size_t n) {
    flush_owed();
    if (n == 0) return 0;
    size_t got = take_ready(buf, n);
    if (got == n) return static_cast<long>(got);

    // Every byte consumed gives at most one byte, the held ones included: reading this many
    // fits. A read of one byte when the held ones fill the room may give more; the rest waits.
    const size_t room = n - got;
    const size_t held = decoder_.held();
    const size_t want = std::min(room > held ? room - held : 1, kChunk);
    std::array<uint8_t, kChunk> raw;
    std::array<uint8_t, kChunk + Utf8ToCp437::kMaxHeld> decoded;
    const long r = inner().read(raw.data(), want);
    if (r < 0) return got > 0 ? static_cast<long>(got) : -1;
    size_t d = 0;
    if (r > 0) {
        d = decoder_.decode(raw.data(), static_cast<size_t>(r), decoded.data());
        note_held();
    } else if (held_too_long()) {
        d = decoder_.release(decoded.data());
        note_held();
    }
    const size_t k = std::min(d, room);
    std::copy_n(decoded.begin(), k, buf + got);
    ready_.insert(ready_.end(), decoded.begin() + static_cast<long>(k),
                  decoded.begin() + static_cast<long>(d));
    return static_cast<long>(got + k);
}

long CharsetLine::write(const uint8_t *buf, size_t n) {
    if (!utf8_) return inner().write(buf, n);
    return write_in_chunks(buf, n, kChunk);
}

long CharsetLine::write_chunk(const uint8_t *buf, size_t n) {
    encoder_.set_avatar(gh_control.user_avatar != 0);
    const Cp437ToUtf8::Place start = encoder_.place();
    encoded_.resize(n * Cp437ToUtf8::kMaxBytesPerByte);
    ends_.resize(n);
    size_t len = 0;
    for (size_t i = 0; i < n; ++i) {
        len += encoder_.put(buf[i], encoded_.data() + len);
        ends_[i] = len;
    }
    const long k = inner().write(encoded_.data(), len);
    if (k <= 0) {
        encoder_.set_place(start);
        return k;
    }
    const auto sent = static_cast<size_t>(k);
    if (sent >= len) return static_cast<long>(n);

    // The first byte whose translation did not leave whole: taken, with the rest owed, when
    // part of it left; else not taken. The translator goes back to where the last byte taken
    // leaves it, so the bytes offered again are read in the same AVATAR state.
    const auto first_short = std::upper_bound(ends_.begin(), ends_.end(), sent);
    const auto i = static_cast<size_t>(first_short - ends_.begin());
    const size_t begins = i == 0 ? 0 : ends_[i - 1];
    size_t accepted = i;
    if (begins < sent) {
        owe(encoded_.data() + sent, ends_[i] - sent);
        accepted = i + 1;
    }
    encoder_.set_place(start);
    std::array<uint8_t, Cp437ToUtf8::kMaxBytesPerByte> scratch{};
    for (size_t j = 0; j < accepted; ++j) encoder_.put(buf[j], scratch.data());
    return static_cast<long>(accepted);
}

}  // namespace

std::unique_ptr<Line> wrap_charset(std::unique_ptr<Line> inner, Charset charset) {
    if (!inner) return inner;
    std::string typed;
    if (charset == Charset::auto_detect) {
        // Asked once a program: a line opened again (after the sysop's shell) keeps the answer
        // rather than drawing the question on the caller's screen in mid-session.
        if (auto known = probed_charset()) {
            charset = *known;
        } else if (!gh_control.user_ansi) {
            // The question is an ANSI cursor-position request: a caller whose terminal the
            // drop file says has no ANSI would see it as text and wait out the deadline.
            charset = Charset::cp437;
            note_probed_charset(charset);
        } else {
            CharsetProbe probe = probe_caller_charset(*inner);
            charset = probe.charset;
            typed = std::move(probe.typed);
            note_probed_charset(charset);
        }
    }
    return std::make_unique<CharsetLine>(std::move(inner), charset, typed);
}

}  // namespace gh::serial
