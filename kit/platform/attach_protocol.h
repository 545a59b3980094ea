// attach_protocol.h: the messages between a door and the consoles attached to it.
//
// A running session offers its console on a Unix-domain stream socket (sysop/attach_server.h);
// a watcher (tools/gh-console, or its browser view) connects, is sent who the session is and
// the whole page, then the changes, and sends the sysop's keys back. docs/attach-protocol.md
// describes the protocol for other clients; this file is its one implementation, used by
// both ends.
//
// Every message is a 4-byte header, then its payload:
//   byte 0     the message type (below)
//   byte 1     0 (reserved)
//   bytes 2-3  the payload's length, little-endian, 0 to 65535
// Numbers in payloads are little-endian. A reader skips a message of a type it does not know,
// so later versions may add messages without breaking older watchers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gh::platform::attach {

// The protocol's version, sent in the hello. A watcher that does not know it detaches.
inline constexpr uint16_t kVersion = 1;

inline constexpr int kCols = 80;
inline constexpr int kRows = 25;
inline constexpr std::size_t kRowBytes = kCols * 2;          // character byte, attribute byte
inline constexpr std::size_t kPageBytes = kRowBytes * kRows;  // 4000
inline constexpr std::size_t kHeaderBytes = 4;
inline constexpr std::size_t kMaxPayload = 65535;

enum class Type : uint8_t {
    // Door to watcher.
    hello = 0x01,   // who the session is: always the first message
    page = 0x02,    // the whole page: every row, and the cursor
    rows = 0x03,    // rows that changed since the last page or rows, and the cursor
    status = 0x04,  // the status-line state
    bell = 0x05,    // the local bell rang (no payload)
    notice = 0x06,  // a text for this watcher alone (not on the page)
    bye = 0x07,     // the session ended, with why; the door closes the connection
    // Watcher to door.
    key = 0x81,     // one PC key code (u16: scan code high byte, character low byte)
    detach = 0x82,  // the watcher leaves; the door closes the connection (no payload)
};

// hello: u16 version, u16 node, u32 door's process id, i64 since (calendar seconds: when the
// caller entered the door), then three strings, each a u8 length and its bytes: the program,
// the caller's name, the detach hint the door has for its watchers (may be empty).
struct Hello {
    uint16_t version = kVersion;
    uint16_t node = 0;
    uint32_t pid = 0;
    int64_t since = 0;
    std::string program;
    std::string caller;
    std::string hint;
};

// The cursor, at the start of page and rows: u8 column (0-79), u8 row (0-24), u8 visible.
struct Cursor {
    uint8_t x = 0;
    uint8_t y = 0;
    bool visible = true;
    bool operator==(const Cursor &) const = default;
};

// page: the cursor, then 25 rows of 160 bytes.
// rows: the cursor, then any number of (u8 row index, 160 bytes), rows in increasing order.
struct Screen {
    Cursor cursor;
    std::array<uint8_t, kPageBytes> cells{};
};

// status: u8 status line shown (0/1), u8 status page (0-7; 8 off), u8 flags, i16 minutes
// left, u16 security.
enum StatusFlag : uint8_t {
    kChatActive = 0x01,  // a sysop chat is on
    kCallerPaged = 0x02, // the caller asked for a chat and waits for the sysop
    kSysopNext = 0x04,   // the sysop wants the line next
    kKeyboardOff = 0x08, // the caller's keyboard is off
    kLocal = 0x10,       // a local session (no caller's line)
};
struct Status {
    bool shown = false;
    uint8_t page = 8;
    uint8_t flags = 0;
    int16_t minutes_left = 0;
    uint16_t security = 0;
    bool operator==(const Status &) const = default;
};

// One message as read: its type and payload.
struct Message {
    Type type;
    std::string_view payload;
};

// ---- Writing: each appends one whole message to out ----

void put_hello(std::string &out, const Hello &hello);
// The whole page from 4000 bytes of cells.
void put_page(std::string &out, const uint8_t *cells, Cursor cursor);
// The rows of cells that differ from before (both 4000 bytes); nothing is appended when no
// row and not the cursor changed. Returns whether a message was appended.
bool put_changed_rows(std::string &out, const uint8_t *cells, const uint8_t *before,
                      Cursor cursor, Cursor cursor_before);
void put_status(std::string &out, const Status &status);
void put_bell(std::string &out);
void put_notice(std::string &out, std::string_view text);
void put_bye(std::string &out, std::string_view reason);
void put_key(std::string &out, uint16_t key);
void put_detach(std::string &out);

// ---- Reading ----

// Cuts a byte stream into messages. Bytes are fed as they arrive; next() gives each whole
// message in turn. A message longer than the reader's limit is a protocol error: the reader
// stops (failed()) and the connection should be closed.
class Reader {
public:
    explicit Reader(std::size_t max_payload = kMaxPayload) : max_payload_(max_payload) {}
    void feed(const void *data, std::size_t n);
    // The next whole message, valid until the next feed() or next(); nothing when none is
    // complete yet or the reader failed.
    std::optional<Message> next();
    bool failed() const { return failed_; }
    // Bytes held that are not yet a whole message.
    std::size_t buffered() const { return buffer_.size() - start_; }

private:
    std::string buffer_;
    std::size_t start_ = 0;
    std::size_t max_payload_;
    bool failed_ = false;
};

// Payload readers: nothing when the payload is malformed (too short, out of range).
std::optional<Hello> read_hello(std::string_view payload);
std::optional<Status> read_status(std::string_view payload);
std::optional<uint16_t> read_key(std::string_view payload);
// Applies a page or rows payload to a screen; false (the screen unchanged) when malformed.
bool apply_page(std::string_view payload, Screen &screen);
bool apply_rows(std::string_view payload, Screen &screen);

}  // namespace gh::platform::attach
