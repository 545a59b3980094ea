// attach_protocol.cpp: writing and reading the attached console's messages.
#include "platform/attach_protocol.h"

#include <algorithm>
#include <cstring>

namespace gh::platform::attach {
namespace {

// Appends the low `bytes` bytes of v, little-endian, in one append.
void put_le(std::string &out, uint64_t v, int bytes) {
    // Room for the widest number, so bytes must be 0 to 8. For example, v = 0x1234 with bytes = 2
    // appends 34 then 12.
    char b[8];
    for (int i = 0; i < bytes; ++i) b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    out.append(b, static_cast<std::size_t>(bytes));
}

void put_u8(std::string &out, uint8_t v) { put_le(out, v, 1); }
void put_u16(std::string &out, uint16_t v) { put_le(out, v, 2); }
void put_u32(std::string &out, uint32_t v) { put_le(out, v, 4); }
void put_u64(std::string &out, uint64_t v) { put_le(out, v, 8); }

// A string of at most 255 bytes, cut there.
void put_short_string(std::string &out, std::string_view s) {
    // Without the cut a longer string's size would wrap in the one-byte length, and the reader
    // would take the rest of its text for the next field.
    s = s.substr(0, 255);
    put_u8(out, static_cast<uint8_t>(s.size()));
    out.append(s);
}

// The header of a message whose payload is appended next; finish() fills in the length.
std::size_t begin(std::string &out, Type type) {
    // Returns an offset, not a pointer, because later appends may move the string's storage. A
    // page message starts as 02 00 00 00.
    put_le(out, static_cast<uint8_t>(type), 4);  // type, then the reserved byte and length 0
    return out.size();
}

// payload_at must be what begin() returned for this message, with nothing but its payload appended
// since: the length goes into the two bytes just before it. A page's payload is 3 + 4000 = 4003
// bytes, 0x0FA3, stored as A3 then 0F.
void finish(std::string &out, std::size_t payload_at) {
    const std::size_t n = std::min(out.size() - payload_at, kMaxPayload);
    out.resize(payload_at + n);
    out[payload_at - 2] = static_cast<char>(n & 0xFF);
    out[payload_at - 1] = static_cast<char>(n >> 8);
}

void put_cursor(std::string &out, Cursor c) {
    // Packs the three one-byte fields into one number: column 5, row 2, visible goes out as 05 02
    // 01.
    put_le(out, c.x | (c.y << 8) | ((c.visible ? 1u : 0u) << 16), 3);
}

// Reads numbers and strings from a payload, failing for good at the first short read.
class Cursor8 {
public:
    explicit Cursor8(std::string_view p) : p_(p) {}
    bool ok() const { return ok_; }
    bool at_end() const { return at_ == p_.size(); }
    std::size_t left() const { return p_.size() - at_; }
    // After a short read this and the readers built on it give 0 or empty without moving on, so a
    // caller can read every field and test ok() once at the end.
    uint8_t u8() {
        if (!ok_ || at_ >= p_.size()) {
            ok_ = false;
            return 0;
        }
        return static_cast<uint8_t>(p_[at_++]);
    }
    uint16_t u16() {
        // The low half is read in a statement of its own, since C++ does not fix which operand of
        // | is evaluated first. The wider readers do the same.
        uint16_t lo = u8();
        return static_cast<uint16_t>(lo | (u8() << 8));
    }
    uint32_t u32() {
        uint32_t lo = u16();
        return lo | (static_cast<uint32_t>(u16()) << 16);
    }
    uint64_t u64() {
        uint64_t lo = u32();
        return lo | (static_cast<uint64_t>(u32()) << 32);
    }
    // The result points into the payload and is not a copy. Comparing n with what is left, instead
    // of adding it to at_, cannot overflow.
    std::string_view bytes(std::size_t n) {
        if (!ok_ || left() < n) {
            ok_ = false;
            return {};
        }
        auto s = p_.substr(at_, n);
        at_ += n;
        return s;
    }
    std::string short_string() {
        const std::size_t n = u8();
        return std::string(bytes(n));
    }

private:
    std::string_view p_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

std::optional<Cursor> read_cursor(Cursor8 &in) {
    Cursor c;
    c.x = in.u8();
    c.y = in.u8();
    const uint8_t visible = in.u8();
    // Refusing a cursor outside the 80 by 25 page here means a Screen's cursor set from a payload
    // is always a valid cell.
    if (!in.ok() || c.x >= kCols || c.y >= kRows || visible > 1) return std::nullopt;
    c.visible = visible == 1;
    return c;
}

}  // namespace

void put_hello(std::string &out, const Hello &h) {
    const auto at = begin(out, Type::hello);
    put_u16(out, h.version);
    put_u16(out, h.node);
    put_u32(out, h.pid);
    put_u64(out, static_cast<uint64_t>(h.since));
    put_short_string(out, h.program);
    put_short_string(out, h.caller);
    put_short_string(out, h.hint);
    finish(out, at);
}

void put_page(std::string &out, const uint8_t *cells, Cursor cursor) {
    const auto at = begin(out, Type::page);
    put_cursor(out, cursor);
    out.append(reinterpret_cast<const char *>(cells), kPageBytes);
    finish(out, at);
}

bool put_changed_rows(std::string &out, const uint8_t *cells, const uint8_t *before,
                      Cursor cursor, Cursor cursor_before) {
    // Remembers where this message's header begins, so that finding no change can take it back
    // without touching messages already in out.
    const std::size_t mark = out.size();
    const auto at = begin(out, Type::rows);
    put_cursor(out, cursor);
    // A cursor that moved is enough to send the message, which then has a three-byte payload and
    // no rows.
    bool any = !(cursor == cursor_before);
    for (int row = 0; row < kRows; ++row) {
        const uint8_t *now = cells + row * kRowBytes;
        // A changed row costs 161 bytes. With all 25 changed the payload is 3 + 25 * 161 = 4028
        // bytes, well under kMaxPayload, so finish() never cuts a row.
        if (std::memcmp(now, before + row * kRowBytes, kRowBytes) == 0) continue;
        put_u8(out, static_cast<uint8_t>(row));
        out.append(reinterpret_cast<const char *>(now), kRowBytes);
        any = true;
    }
    if (!any) {
        out.resize(mark);
        return false;
    }
    finish(out, at);
    return true;
}

void put_status(std::string &out, const Status &s) {
    const auto at = begin(out, Type::status);
    put_u8(out, s.shown ? 1 : 0);
    put_u8(out, s.page);
    put_u8(out, s.flags);
    // Negative minutes keep their bits: -1 travels as FF FF, and read_status() casts it back to
    // -1.
    put_u16(out, static_cast<uint16_t>(s.minutes_left));
    put_u16(out, s.security);
    finish(out, at);
}

void put_bell(std::string &out) { finish(out, begin(out, Type::bell)); }

void put_notice(std::string &out, std::string_view text) {
    const auto at = begin(out, Type::notice);
    out.append(text.substr(0, 1024));
    finish(out, at);
}

void put_bye(std::string &out, std::string_view reason) {
    const auto at = begin(out, Type::bye);
    out.append(reason.substr(0, 1024));
    finish(out, at);
}

void put_key(std::string &out, uint16_t key) {
    const auto at = begin(out, Type::key);
    put_u16(out, key);
    finish(out, at);
}

void put_detach(std::string &out) { finish(out, begin(out, Type::detach)); }

void Reader::feed(const void *data, std::size_t n) {
    if (failed_) return;
    // Drop what was read before appending, so the buffer holds at most one message and what
    // came after it.
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(static_cast<const char *>(data), n);
}

std::optional<Message> Reader::next() {
    // Failure is permanent because the stream has no marker to resynchronise on: once a header is
    // wrong, the start of the next message is unknown.
    if (failed_ || buffer_.size() - start_ < kHeaderBytes) return std::nullopt;
    const auto *h = reinterpret_cast<const uint8_t *>(buffer_.data() + start_);
    const std::size_t length = h[2] | (static_cast<std::size_t>(h[3]) << 8);
    // Checked before waiting for the payload, so an over-long message is refused on its header
    // alone and is not buffered first.
    if (h[1] != 0 || length > max_payload_) {
        failed_ = true;
        return std::nullopt;
    }
    // Nothing is consumed yet; the same header is read again when more bytes have been fed.
    if (buffer_.size() - start_ < kHeaderBytes + length) return std::nullopt;
    // An unknown type byte is passed on as it is, which lets the caller skip that message; its
    // length is enough to find the next one.
    Message m{static_cast<Type>(h[0]),
              std::string_view(buffer_).substr(start_ + kHeaderBytes, length)};
    // Only the offset moves. Erasing here would invalidate the payload view about to be returned,
    // so feed() does it later.
    start_ += kHeaderBytes + length;
    return m;
}

std::optional<Hello> read_hello(std::string_view payload) {
    Cursor8 in(payload);
    Hello h;
    h.version = in.u16();
    h.node = in.u16();
    h.pid = in.u32();
    h.since = static_cast<int64_t>(in.u64());
    h.program = in.short_string();
    h.caller = in.short_string();
    h.hint = in.short_string();
    // Bytes after the last string are ignored, so a longer hello still reads, whereas read_key()
    // demands an exact length.
    if (!in.ok()) return std::nullopt;
    return h;
}

std::optional<Status> read_status(std::string_view payload) {
    Cursor8 in(payload);
    Status s;
    const uint8_t shown = in.u8();
    s.page = in.u8();
    s.flags = in.u8();
    s.minutes_left = static_cast<int16_t>(in.u16());
    s.security = in.u16();
    // Page 8 means off and is accepted. The flags are not checked, so bits without a StatusFlag
    // reach the caller.
    if (!in.ok() || shown > 1 || s.page > 8) return std::nullopt;
    s.shown = shown == 1;
    return s;
}

std::optional<uint16_t> read_key(std::string_view payload) {
    Cursor8 in(payload);
    const uint16_t key = in.u16();
    if (!in.ok() || !in.at_end()) return std::nullopt;
    return key;
}

bool apply_page(std::string_view payload, Screen &screen) {
    Cursor8 in(payload);
    auto cursor = read_cursor(in);
    auto cells = in.bytes(kPageBytes);
    // Only a payload of exactly 4003 bytes passes, and the screen is first written after this
    // test.
    if (!cursor || !in.ok() || !in.at_end()) return false;
    screen.cursor = *cursor;
    std::memcpy(screen.cells.data(), cells.data(), kPageBytes);
    return true;
}

bool apply_rows(std::string_view payload, Screen &screen) {
    // Checked whole before anything is applied, so a malformed message changes nothing.
    Cursor8 check(payload);
    auto cursor = read_cursor(check);
    if (!cursor) return false;
    // Starting at -1 lets row 0 come first. Rows must then strictly increase, so a repeated row is
    // refused and at most 25 are accepted.
    int last = -1;
    while (check.ok() && !check.at_end()) {
        const int row = check.u8();
        check.bytes(kRowBytes);
        if (row >= kRows || row <= last) return false;
        last = row;
    }
    if (!check.ok()) return false;

    Cursor8 in(payload);
    // Called only to step over the three cursor bytes, whose value is already held. No read can
    // fail in this pass, since the first one covered the same bytes.
    read_cursor(in);
    while (!in.at_end()) {
        const int row = in.u8();
        auto bytes = in.bytes(kRowBytes);
        std::memcpy(screen.cells.data() + row * kRowBytes, bytes.data(), kRowBytes);
    }
    screen.cursor = *cursor;
    return true;
}

}  // namespace gh::platform::attach
