// telnet_line.cpp: the telnet decorator of the caller's line (telnet_line.h): libtelnet's
// state machine over the line under it, its events turned into the caller's data, replies and
// the window size, and the kit's output escaped in the caller's terms.
#include "serial/telnet_line.h"

#include <libtelnet.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "serial/caller_terminal.h"
#include "serial/line_decorator.h"

namespace gh::serial {
namespace {

// Bytes read from the line under it per read, and of the kit's output escaped at once, at most.
constexpr size_t kChunk = 4096;
// Reads of the line under it in one read() while all that came was negotiation: enough to get
// past a burst, few enough that a caller sending nothing else cannot hold the door in a read.
constexpr int kReadRounds = 4;
constexpr uint8_t kIac = TELNET_IAC;
constexpr uint8_t kCr = '\r';
constexpr uint8_t kLf = '\n';
constexpr uint8_t kNul = 0;
constexpr size_t kNawsBytes = 4;

// What the door does with each option: the door's side (WILL or WONT) and the caller's side
// it accepts (DO or DONT). An option not listed is refused both ways.
constexpr std::array<telnet_telopt_t, 5> kOptions = {{
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
}};

// What the door offers and asks for at the start, in order.
struct Opening {
    unsigned char command;
    unsigned char option;
};
constexpr std::array<Opening, 5> kOpening = {{
    {TELNET_WILL, TELNET_TELOPT_ECHO},
    {TELNET_WILL, TELNET_TELOPT_SGA},
    {TELNET_WILL, TELNET_TELOPT_BINARY},
    {TELNET_DO, TELNET_TELOPT_BINARY},
    {TELNET_DO, TELNET_TELOPT_NAWS},
}};

class TelnetLine final : public LineDecorator {
public:
    explicit TelnetLine(std::unique_ptr<Line> inner) : LineDecorator(std::move(inner)) {
        start();
        for (const Opening &o : kOpening) telnet_negotiate(telnet_, o.command, o.option);
        flush_owed();
    }
    ~TelnetLine() override { telnet_free(telnet_); }

    long read(uint8_t *buf, size_t n) override;
    long write(const uint8_t *buf, size_t n) override;

private:
    long write_chunk(const uint8_t *buf, size_t n) override;
    static void on_event(telnet_t *, telnet_event_t *ev, void *self) {
        static_cast<TelnetLine *>(self)->event(*ev);
    }
    void start() { telnet_ = telnet_init(kOptions.data(), on_event, 0, this); }
    void event(const telnet_event_t &ev);
    void take_data(const char *bytes, size_t n);
    void take_window(const telnet_event_t &ev);
    // The length of the caller's byte i of buf[0..n) as escaped.
    size_t escaped_length(const uint8_t *buf, size_t n, size_t i) const {
        if (buf[i] == kIac) return 2;
        if (buf[i] == kCr && !binary_out_ && !(i + 1 < n && buf[i + 1] == kLf)) return 2;
        return 1;
    }

    telnet_t *telnet_ = nullptr;
    // Where libtelnet's output goes: the escaped output of write(), or (nullptr) the replies.
    std::string *sending_to_ = nullptr;
    std::string escaped_;
    // The read in progress: where the caller's data goes and how much fits.
    uint8_t *data_ = nullptr;
    size_t data_room_ = 0;
    size_t data_got_ = 0;
    bool after_cr_ = false;        // the caller's last data byte was CR
    bool binary_out_ = false;      // the caller takes the door's output as binary
    bool skipping_sub_ = false;    // inside a subnegotiation too long for libtelnet's buffer
    bool compressed_ = false;      // the caller turned on compression of its own input
};

void TelnetLine::event(const telnet_event_t &ev) {
    switch (ev.type) {
    case TELNET_EV_DATA:
        take_data(ev.data.buffer, ev.data.size);
        break;
    case TELNET_EV_SEND:
        if (sending_to_) {
            sending_to_->append(ev.data.buffer, ev.data.size);
        } else if (owed_size() + ev.data.size <= kMaxOwedReplies) {
            owe(reinterpret_cast<const uint8_t *>(ev.data.buffer), ev.data.size);
        }
        break;
    case TELNET_EV_DO:
        if (ev.neg.telopt == TELNET_TELOPT_BINARY) binary_out_ = true;
        break;
    case TELNET_EV_DONT:
        if (ev.neg.telopt == TELNET_TELOPT_BINARY) binary_out_ = false;
        break;
    case TELNET_EV_SUBNEGOTIATION:
        take_window(ev);
        break;
    case TELNET_EV_WARNING:
        // A subnegotiation its buffer cannot hold: libtelnet gives the rest of it as data, up
        // to IAC SE. (Its events leave errcode unset: the function that failed tells.)
        if (ev.error.func && std::strcmp(ev.error.func, "_buffer_byte") == 0) skipping_sub_ = true;
        break;
    case TELNET_EV_IAC:
        if (ev.iac.cmd == TELNET_SE) skipping_sub_ = false;
        break;
    case TELNET_EV_COMPRESS:
        compressed_ = ev.compress.state != 0;
        break;
    default:
        break;
    }
}

void TelnetLine::take_data(const char *bytes, size_t n) {
    if (skipping_sub_ || compressed_) return;
    for (size_t i = 0; i < n; ++i) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        if (after_cr_ && (b == kNul || b == kLf)) {
            after_cr_ = false;
            continue;
        }
        after_cr_ = b == kCr;
        // Data never outgrows what was read; only a decompressed stream could, and that is
        // dropped above.
        if (data_got_ < data_room_) data_[data_got_++] = b;
    }
}

void TelnetLine::take_window(const telnet_event_t &ev) {
    if (ev.sub.telopt != TELNET_TELOPT_NAWS || ev.sub.size != kNawsBytes) return;
    const auto *b = reinterpret_cast<const uint8_t *>(ev.sub.buffer);
    note_caller_window_size({static_cast<uint16_t>(b[0] << 8 | b[1]),
                             static_cast<uint16_t>(b[2] << 8 | b[3])});
}

long TelnetLine::read(uint8_t *buf, size_t n) {
    flush_owed();
    if (n == 0) return 0;
    data_ = buf;
    data_room_ = n;
    data_got_ = 0;
    std::array<uint8_t, kChunk> raw;
    const size_t want = std::min(n, kChunk);
    long result = 0;
    for (int round = 0; round < kReadRounds && data_got_ == 0; ++round) {
        const long r = inner().read(raw.data(), want);
        if (r < 0) {
            result = -1;
            break;
        }
        if (r == 0) break;
        telnet_recv(telnet_, reinterpret_cast<const char *>(raw.data()), static_cast<size_t>(r));
        if (compressed_) {
            // libtelnet would inflate everything that follows; the caller's input is plain,
            // so the state machine starts afresh (what the caller agreed to stays agreed).
            telnet_free(telnet_);
            start();
            compressed_ = false;
        }
        if (static_cast<size_t>(r) < want) break;
    }
    data_ = nullptr;
    data_room_ = 0;
    flush_owed();
    if (data_got_ > 0) return static_cast<long>(data_got_);
    return result;
}

long TelnetLine::write(const uint8_t *buf, size_t n) { return write_in_chunks(buf, n, kChunk); }

long TelnetLine::write_chunk(const uint8_t *buf, size_t n) {
    escaped_.clear();
    sending_to_ = &escaped_;
    if (binary_out_) {
        telnet_send(telnet_, reinterpret_cast<const char *>(buf), n);
    } else {
        // A CR of its own is CR NUL on a line that is not binary.
        size_t from = 0;
        for (size_t i = 0; i < n; ++i) {
            if (buf[i] != kCr || (i + 1 < n && buf[i + 1] == kLf)) continue;
            telnet_send(telnet_, reinterpret_cast<const char *>(buf + from), i + 1 - from);
            const char nul = static_cast<char>(kNul);
            telnet_send(telnet_, &nul, 1);
            from = i + 1;
        }
        if (from < n) telnet_send(telnet_, reinterpret_cast<const char *>(buf + from), n - from);
    }
    sending_to_ = nullptr;

    const auto *escaped = reinterpret_cast<const uint8_t *>(escaped_.data());
    const long k = inner().write(escaped, escaped_.size());
    if (k <= 0) return k;
    const auto sent = static_cast<size_t>(k);
    if (sent >= escaped_.size()) return static_cast<long>(n);
    // Count the caller's bytes that left whole; one that left in part is taken too, and the
    // rest of its escape is owed.
    size_t at = 0, accepted = 0;
    while (accepted < n) {
        const size_t len = escaped_length(buf, n, accepted);
        if (at + len > sent) {
            if (at < sent) {
                owe(escaped + sent, at + len - sent);
                ++accepted;
            }
            break;
        }
        at += len;
        ++accepted;
    }
    return static_cast<long>(accepted);
}

}  // namespace

std::unique_ptr<Line> wrap_telnet(std::unique_ptr<Line> inner) {
    if (!inner) return inner;
    return std::make_unique<TelnetLine>(std::move(inner));
}

}  // namespace gh::serial
