// fuzz_utf8: a caller's bytes through the UTF-8 decoding of the caller's line, in both
// settings, and the kit's bytes through the translation to UTF-8. Checks the promises of the
// translations and of the decorator around them: decoding cut anywhere gives what decoding
// whole gives, never more bytes than came in; the decorator read into any room gives the same;
// every byte the kit sends as UTF-8 comes back as itself; and the decorator's output, taken a
// few bytes at a time by the line, is the translation of what the kit wrote.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gatehouse.h"
#include "platform/clock.h"
#include "serial/caller_terminal.h"
#include "serial/charset.h"
#include "serial/charset_line.h"
#include "serial/line.h"

namespace {

using gh::serial::Cp437ToUtf8;
using gh::serial::Utf8ToCp437;

gh::platform::FakeClock frozen;  // held sequences are never given up on time here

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
    long write(const uint8_t *buf, size_t n) override {
        const size_t k = std::min(n, limit_);
        sent_.append(reinterpret_cast<const char *>(buf), k);
        return static_cast<long>(k);
    }
    bool carrier() override { return true; }
    void set_dtr(bool) override {}
    int poll_fd() const override { return -1; }
    bool has_input() const override { return at_ < input_.size(); }
    void close() override {}
    const std::string &sent() const { return sent_; }

private:
    std::string input_;
    size_t at_ = 0;
    size_t piece_;
    size_t limit_;
    std::string sent_;
};

std::string decode(bool strict, const std::string &in, size_t piece) {
    Utf8ToCp437 dec(strict);
    std::string out;
    std::vector<uint8_t> buf(piece + Utf8ToCp437::kMaxHeld);
    for (size_t at = 0; at < in.size(); at += piece) {
        const size_t k = std::min(piece, in.size() - at);
        const size_t n = dec.decode(reinterpret_cast<const uint8_t *>(in.data()) + at, k, buf.data());
        if (n > k + Utf8ToCp437::kMaxHeld) std::abort();
        out.append(reinterpret_cast<char *>(buf.data()), n);
    }
    return out;
}

std::string encode(bool avatar, const std::string &in) {
    Cp437ToUtf8 enc(avatar);
    std::string out;
    uint8_t buf[Cp437ToUtf8::kMaxBytesPerByte];
    for (char c : in) out.append(reinterpret_cast<char *>(buf), enc.put(static_cast<uint8_t>(c), buf));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool started = (gh::platform::set_clock(&frozen), true);
    (void)started;
    FuzzedDataProvider in(data, size);
    const bool strict = in.ConsumeBool();
    const bool avatar = in.ConsumeBool();
    const size_t piece = in.ConsumeIntegralInRange<size_t>(1, 16);
    const size_t room = in.ConsumeIntegralInRange<size_t>(1, 16);
    const size_t limit = in.ConsumeIntegralInRange<size_t>(1, 8);
    const std::string bytes = in.ConsumeRemainingBytesAsString();

    // Decoding cut anywhere is decoding whole.
    const std::string whole = decode(strict, bytes, bytes.size() + 1);
    if (whole.size() > bytes.size()) std::abort();
    if (decode(strict, bytes, piece) != whole) std::abort();

    // The kit's bytes as UTF-8 come back as themselves.
    if (decode(true, encode(false, bytes), piece) != bytes) std::abort();

    // The decorator: the same bytes, whatever the room; what the kit writes leaves translated.
    const auto charset = strict ? gh::serial::Charset::utf8 : gh::serial::Charset::cp437;
    auto scripted = std::make_unique<ScriptedLine>(bytes, piece, limit);
    ScriptedLine *under = scripted.get();
    auto line = gh::serial::wrap_charset(std::move(scripted), charset);
    gh_control.user_avatar = avatar;
    std::string got(room, '\0');
    std::string all;
    size_t written = 0;
    for (size_t reads = 0; reads <= 2 * bytes.size() + 2; ++reads) {
        const long n = line->read(reinterpret_cast<uint8_t *>(got.data()), room);
        if (n < 0 || static_cast<size_t>(n) > room) std::abort();
        all.append(got.data(), static_cast<size_t>(n));
        if (written < bytes.size()) {
            const long w = line->write(reinterpret_cast<const uint8_t *>(bytes.data()) + written,
                                       bytes.size() - written);
            if (w < 0 || static_cast<size_t>(w) > bytes.size() - written) std::abort();
            written += static_cast<size_t>(w);
        }
        if (n == 0 && !line->has_input() && written == bytes.size()) break;
    }
    for (int i = 0; i < 8; ++i) line->write(nullptr, 0);
    if (written != bytes.size()) std::abort();
    // A sequence still held at the end waits for the rest in both.
    if (all != whole) std::abort();
    if (under->sent() != (strict ? encode(avatar, bytes) : bytes)) std::abort();
    line.reset();
    gh_control.user_avatar = 0;
    return 0;
}
