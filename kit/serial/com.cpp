// com.cpp: the serial operations (_com_*): the receive and transmit rings, the line's place in
// the kit's wait (it stands in for the UART's interrupt handler), the waits of the senders and
// of the draining, and the one place that chooses the back end of the caller's line. The back
// ends themselves are host_line, descriptor_line (with connect_back), device_line and the tests'
// fakes, with the decorators (telnet_line, charset_line, enter_line) around every one the kit
// opens; where the line is comes from line_options, set by the session; the kernel that senders
// run while they wait is the session's, reached through its hook.
//
// Bytes move between the line and the rings only when the wait says they can: the line is
// read when poll() finds it readable, and written when output is handed over. Output is handed
// over at the end of each send, or, inside an output batch (one operation that sends many
// pieces: a window, a display file), when the ring is full, when the kit is about to wait, and
// when the batch ends; so what one operation sends leaves in as few write()s as the line takes.
// A line without a descriptor (a test's fake) is read on every ring operation instead.
#include "serial/com.h"

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/critical.h"
#include "core/session_link.h"
#include "core/session_state.h"
#include "gatehouse.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "serial/connect_back.h"
#include "serial/descriptor_line.h"
#include "serial/device_line.h"
#include "serial/charset_line.h"
#include "serial/enter_line.h"
#include "serial/fd_line.h"
#include "serial/host_line.h"
#include "serial/line.h"
#include "serial/line_options.h"
#include "serial/telnet_line.h"

uint8_t *rx_queue = nullptr;
uint16_t rx_queue_size = 0, rx_in = 0, rx_out = 0, rx_chars = 0;
uint8_t *tx_queue = nullptr;
uint16_t tx_queue_size = 0, tx_in = 0, tx_out = 0, tx_chars = 0;

namespace {

using gh::serial::Line;

constexpr uint16_t CLOSE_DRAIN_TICKS = 192; // what the session end allows _waitdrain
constexpr uint32_t NO_FORCED_BPS = 1;
constexpr uint8_t NO_FORCED_PORT = 0xFF;
constexpr uint16_t DISABLE_LOCKED_RATE_LOCAL = 0x0008;
constexpr uint8_t DEFAULT_FIFO_TRIGGER = 4;
constexpr uint64_t kUnwatchedLookMs = 55;   // a tick: how soon a fake's stuck output is retried

// The rings live from the first opening to the end of the program; a re-opened port reuses
// them when the sizes have not changed.
std::unique_ptr<uint8_t[]> rx_store, tx_store;
bool com_open = false;
bool line_owned = false;  // _com_ini opened the line (a test's line stays installed at close)
bool line_dead = false;   // the line reported a hang-up
int batch_depth = 0;      // open output batches
uint64_t next_carrier_check = 0;

void flush_rx() { rx_in = rx_out = rx_chars = 0; }
void flush_tx() { tx_in = tx_out = tx_chars = 0; }

bool ring_alloc(std::unique_ptr<uint8_t[]> &store, uint8_t *&queue, uint16_t &size,
                uint16_t want) {
    if (store && size == want) return true;
    std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[want]);
    if (!fresh) return false;
    store = std::move(fresh);
    queue = store.get();
    size = want;
    return true;
}

// Advances a ring index by n (n never takes it past size).
uint16_t ring_advance(uint16_t index, size_t n, uint16_t size) {
    size_t next = index + n;
    return static_cast<uint16_t>(next >= size ? next - size : next);
}

Line *open_line() { return com_open ? gh::serial::line() : nullptr; }

bool line_gone() { return !open_line() || line_dead; }

bool has_descriptor(const Line *l) { return l->poll_fd() >= 0; }

// Hands the line what it takes now of the transmit ring (at most two write()s, one each side
// of the ring's end).
void write_queued() {
    Line *l = open_line();
    if (!l || line_dead) return;
    while (tx_chars > 0) {
        size_t run = std::min<size_t>(tx_chars, tx_queue_size - tx_out);
        long n = l->write(tx_queue + tx_out, run);
        if (n < 0) {
            // Hung up: nobody will take these bytes; dropping them lets waiting senders go on
            // to the kernel run that ends the session.
            line_dead = true;
            flush_tx();
            return;
        }
        if (n == 0) return;
        size_t sent = std::min<size_t>(static_cast<size_t>(n), run);
        tx_out = ring_advance(tx_out, sent, tx_queue_size);
        tx_chars = static_cast<uint16_t>(tx_chars - sent);
        if (sent < run) return;
    }
    // Emptied: the next bytes start at the ring's beginning, so a ring's worth leaves in one
    // write rather than two either side of its end.
    tx_in = tx_out = 0;
}

// Takes in what is waiting on the line, as much as the receive ring has room for: nothing the
// caller typed is dropped, the rest waits in the operating system.
void read_waiting() {
    Line *l = open_line();
    if (!l || line_dead) return;
    while (rx_chars < rx_queue_size) {
        size_t room = std::min<size_t>(rx_queue_size - rx_chars, rx_queue_size - rx_in);
        long n = l->read(rx_queue + rx_in, room);
        if (n < 0) line_dead = true;
        if (n <= 0) return;
        size_t got = std::min<size_t>(static_cast<size_t>(n), room);
        rx_in = ring_advance(rx_in, got, rx_queue_size);
        rx_chars = static_cast<uint16_t>(rx_chars + got);
        if (got < room) return;
    }
}

// A line without a descriptor (a test's fake) cannot tell the wait when it has bytes or room:
// it is serviced both ways on every ring operation, as the interrupt handler would have been
// meanwhile, and looked at again a tick later while its output is stuck.
void service_unwatched() {
    Line *l = open_line();
    if (!l) return;
    if (!has_descriptor(l)) {
        write_queued();
        read_waiting();
    } else if (l->has_input()) {
        // Bytes a decorator already holds (decoded past what the ring took): no poll() will
        // tell of them, so they are taken in as the fake's are.
        read_waiting();
    }
}

// What ends an operation that sent: the output leaves now, unless a batch holds it.
void hand_over() {
    if (batch_depth == 0) write_queued();
}

// The caller's line in the kit's wait: readable when the receive ring has room, writable when
// output is queued, and the slow carrier look of a device that gives no carrier event.
class LineSource final : public gh::platform::EventSource {
public:
    bool prepare() override {
        Line *l = open_line();
        if (!l || !has_descriptor(l) || tx_chars == 0) return false;
        const uint16_t before = tx_chars;
        write_queued();
        return tx_chars < before;
    }

    int watch(pollfd *fds) override {
        Line *l = open_line();
        if (!l || line_dead || !has_descriptor(l)) return 0;
        const int in = l->poll_fd(), out = l->write_fd();
        const short want_in = rx_chars < rx_queue_size ? POLLIN : 0;
        const short want_out = tx_chars > 0 ? POLLOUT : 0;
        // Watched even with no events wanted, so that a hang-up (always reported) is seen.
        if (in == out) {
            fds[0] = {in, static_cast<short>(want_in | want_out), 0};
            return 1;
        }
        fds[0] = {in, want_in, 0};
        fds[1] = {out, want_out, 0};
        return 2;
    }

    bool pending() override {
        Line *l = open_line();
        return l && !line_dead && l->has_input() && rx_chars < rx_queue_size;
    }

    uint64_t deadline() override {
        Line *l = open_line();
        if (!l || line_dead) return gh::platform::kNoDeadline;
        if (!has_descriptor(l) && tx_chars > 0)
            return gh::platform::clock().milliseconds() + kUnwatchedLookMs;
        if (l->carrier_check_ms() == 0) return gh::platform::kNoDeadline;
        return next_carrier_check;
    }

    void dispatch(const pollfd *fds, int n, bool due) override {
        Line *l = open_line();
        if (!l) return;
        if (!has_descriptor(l)) service_unwatched();
        for (int i = 0; i < n && !line_dead; ++i) {
            const short ev = fds[i].revents;
            const bool input_side = fds[i].fd == l->poll_fd() && i == 0;
            if (ev & POLLNVAL) {
                line_dead = true;
                l->note_hung_up();
                break;
            }
            if (input_side && (ev & (POLLIN | POLLHUP | POLLERR))) {
                // A hang-up with bytes still waiting is read to its end first: the read that
                // finds the end reports the hang-up, so nothing the caller typed last is lost.
                read_waiting();
                if ((ev & (POLLHUP | POLLERR)) && !(ev & POLLIN) && !line_dead) {
                    line_dead = true;
                    l->note_hung_up();
                }
            }
            if (ev & POLLOUT) write_queued();
            if (!input_side && (ev & (POLLHUP | POLLERR)) && !line_dead) {
                line_dead = true;
                l->note_hung_up();
                flush_tx();
            }
        }
        if (due && l->carrier_check_ms() != 0) {
            l->check_carrier();
            next_carrier_check = gh::platform::clock().milliseconds() + l->carrier_check_ms();
        }
    }
};

LineSource line_source;

// Waits until the transmit ring has room for a byte: hands over what the line takes, runs the
// kernel (which ends the session when the carrier is gone), and waits for the line otherwise.
void wait_for_room() {
    while (com_open && tx_chars >= tx_queue_size) {
        write_queued();
        if (tx_chars < tx_queue_size) return;
        gh::core::run_kernel();
        if (!com_open || tx_chars < tx_queue_size) return;
        gh::platform::wait_events();
        service_unwatched();
    }
}

// Waits until nothing is queued, at most ticks BIOS ticks by the clock seam.
void drain(uint16_t ticks) {
    auto &clk = gh::platform::clock();
    const uint32_t start = clk.ticks();
    const uint64_t until = clk.milliseconds() + clk.ms_until_tick(start + ticks);
    write_queued();
    while (com_open && tx_chars > 0 && !line_gone()) {
        const uint32_t now = clk.ticks();
        if (now - start >= ticks || now < start) return;  // timed out, or the count restarted
        if (!gh::platform::wait_events(until)) return;
    }
}

// The choices the kit's own UART driver writes back into the record.
void apply_uart_settings() {
    if (gh_control.gh_com_irq == 0 || gh_control.gh_com_irq > 15)
        gh_control.gh_com_irq = (gh_control.port == 0 || gh_control.port == 2) ? 4 : 3;
    if (!gh_control.gh_com_no_fifo) {
        char t = gh_control.gh_com_fifo_trigger;
        if (t != 1 && t != 4 && t != 8 && t != 14) gh_control.gh_com_fifo_trigger = DEFAULT_FIFO_TRIGGER;
    }
}

// What goes around the back end, innermost first: telnet when it was asked for (the line is
// the caller's raw telnet connection), then the caller's character set, then one Enter for
// each CR (telnet folds its own CR NUL and CR LF; a host that speaks telnet itself may still
// pass the caller's CR LF on).
std::unique_ptr<Line> decorated(std::unique_ptr<Line> l) {
    const gh::serial::LineOptions &options = gh::serial::line_options();
    if (options.telnet) l = gh::serial::wrap_telnet(std::move(l));
    l = gh::serial::wrap_charset(std::move(l), options.charset);
    return gh::serial::one_enter_per_cr(std::move(l));
}

// The back end of the caller's line. A line the command line or the drop file placed (a
// descriptor handed over, a connection to the host) is that line or a critical error; else the
// host's line on standard input and output, unless NoFossil asks for the kit's own device or
// there is no host line. The host holds the connection on every line but the own device
// (method 1). Around the back end: its decorators (decorated()).
std::unique_ptr<Line> open_caller_line() {
    using gh::serial::LinePlace;
    const gh::serial::LineChoice &choice = gh::serial::line_choice();
    std::unique_ptr<Line> l;
    std::string error;
    switch (choice.place) {
    case LinePlace::descriptor:
        l = gh::serial::open_descriptor_line(choice.fd, choice.named_by, error);
        break;
    case LinePlace::connect: {
        // Connected once: a line opened again (after a sysop's shell) takes the same
        // connection, since the host joins only the first one to the caller.
        auto held = gh::serial::held_line_descriptor();
        int fd = held ? *held
                      : gh::serial::connect_back(choice.host, choice.port,
                                                 gh::serial::kConnectBackTimeoutMs, error);
        if (fd >= 0) l = gh::serial::open_descriptor_line(fd, choice.named_by, error);
        break;
    }
    case LinePlace::standard_io:
        if (!gh_control.gh_no_fossil) l = gh::serial::open_host_line();
        break;
    }
    if (!l && choice.place != LinePlace::standard_io) gh_critical_error(error.c_str());
    if (l) {
        gh_control.gh_com_method = 1;
        gh::serial::set_caller_rows(gh::serial::terminal_rows(l->poll_fd()));
    } else {
        gh_control.gh_com_method = 2;
        apply_uart_settings();
        l = gh::serial::open_device_line(gh_control.port, gh_control.baud);
        gh::serial::set_caller_rows(0);
    }
    return decorated(std::move(l));
}

}  // namespace

void _com_ini() {
    if (_forced_bps != NO_FORCED_BPS &&
        ((gh_control.gh_disable & DISABLE_LOCKED_RATE_LOCAL) || gh_control.baud != 0))
        gh_control.baud = _forced_bps;
    if (_forced_port != NO_FORCED_PORT) gh_control.port = static_cast<char>(_forced_port);
    if (gh_control.baud == 0) return;

    if (gh_control.gh_com_rx_buf == 0) gh_control.gh_com_rx_buf = COM_DEFAULT_RX_BUF;
    if (gh_control.gh_com_tx_buf == 0) gh_control.gh_com_tx_buf = COM_DEFAULT_TX_BUF;
    if (!ring_alloc(tx_store, tx_queue, tx_queue_size, gh_control.gh_com_tx_buf) ||
        !ring_alloc(rx_store, rx_queue, rx_queue_size, gh_control.gh_com_rx_buf))
        gh_critical_error("Not enough memory.");
    flush_tx();
    flush_rx();
    line_dead = false;
    batch_depth = 0;

    if (gh::serial::line()) {
        // A line is already installed (a test's fake, or the port was never closed): use it.
        gh_control.gh_com_method = gh_control.gh_no_fossil ? 2 : 1;
    } else {
        gh::serial::set_line(open_caller_line());
        line_owned = true;
    }
    com_open = true;
    next_carrier_check = 0;
    gh::platform::add_event_source(&line_source);
}

void _com_close() {
    // Tested on the port rather than on baud: the session end puts the drop file's rate back
    // into baud first, which is 0 when a locked rate made a local session remote.
    if (!com_open) return;
    // Queued output is the caller's (a goodbye, the time-out notice): it still goes out, as
    // it would through a FOSSIL driver, within the session end's drain time.
    drain(CLOSE_DRAIN_TICKS);
    gh::platform::remove_event_source(&line_source);
    if (Line *l = gh::serial::line()) l->close();
    if (line_owned) gh::serial::set_line(nullptr);
    line_owned = false;
    com_open = false;
    batch_depth = 0;
}

void _com_release_line() {
    if (com_open) _com_close();
    gh::serial::release_line_descriptor();
}

uint16_t _com_carrier() {
    service_unwatched();
    if (line_gone()) return 0;
    return gh::serial::line()->carrier() ? 0x80 : 0;
}

void _com_dtr(uint8_t raise) {
    if (Line *l = open_line()) {
        write_queued();  // what was sent before DTR changes goes first
        l->set_dtr(raise != 0);
    }
}

uint8_t _com_inbound() {
    service_unwatched();
    return rx_chars != 0;
}

uint8_t _com_getchar() {
    service_unwatched();
    while (rx_chars == 0) {
        if (line_gone() || !gh::serial::line()->carrier()) return 0;  // nothing will come
        gh::core::run_kernel();
        if (rx_chars != 0) break;
        gh::platform::wait_events();
        service_unwatched();
    }
    uint8_t ch = rx_queue[rx_out];
    rx_out = ring_advance(rx_out, 1, rx_queue_size);
    --rx_chars;
    return ch;
}

void _com_sendchar(uint8_t ch) {
    if (!com_open) return;
    wait_for_room();
    if (!com_open || line_dead) return;
    tx_queue[tx_in] = ch;
    tx_in = ring_advance(tx_in, 1, tx_queue_size);
    ++tx_chars;
    hand_over();
}

void _com_send_buf(const uint8_t *bytes, uint16_t count) {
    if (count == 0 || !bytes || !com_open) return;
    size_t left = count;
    while (left > 0 && com_open && !line_dead) {
        if (tx_chars >= tx_queue_size) wait_for_room();
        if (!com_open || line_dead) return;
        size_t take = std::min<size_t>(left, tx_queue_size - tx_chars);
        size_t first = std::min<size_t>(take, tx_queue_size - tx_in);
        std::memcpy(tx_queue + tx_in, bytes, first);
        if (take > first) std::memcpy(tx_queue, bytes + first, take - first);
        tx_in = ring_advance(tx_in, take, tx_queue_size);
        tx_chars = static_cast<uint16_t>(tx_chars + take);
        bytes += take;
        left -= take;
    }
    hand_over();
}

uint8_t _com_outbound() {
    service_unwatched();
    return tx_chars != 0;
}

void _com_flush() { write_queued(); }

void _com_batch_begin() { ++batch_depth; }

void _com_batch_end() {
    if (batch_depth > 0 && --batch_depth == 0) write_queued();
}

void _com_clear_outbound() { flush_tx(); }

void _com_clear_inbound() {
    // What has arrived is first taken in, as the interrupt handler would have, then dropped.
    if (Line *l = open_line(); l && has_descriptor(l))
        gh::platform::poll_events();
    else
        service_unwatched();
    flush_rx();
}

void _waitdrain(uint16_t timeout_ticks) {
    if (!com_open) return;
    drain(timeout_ticks);
}
