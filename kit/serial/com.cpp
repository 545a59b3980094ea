// com.cpp: the serial operations (_com_*): the receive and transmit rings, the service routine
// that stands in for the UART's interrupt handler, the waits, and the one place that chooses
// the back end of the caller's line. The back ends themselves are host_line, device_line and
// the tests' fakes; the kernel that senders run while they wait is the session layer's.
//
// The service routine moves bytes between the line and the rings without blocking. It runs on
// every ring operation and in every wait, and reads only as much as the receive ring has room
// for, so nothing the caller typed is dropped. Every wait blocks in poll() for at most one tick;
// a line without a descriptor (a fake) is waited on by letting the tick pass in poll() with no
// descriptor, and only when the last pass moved nothing, so no loop spins.
#include "serial/com.h"

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "gatehouse.h"
#include "platform/clock.h"
#include "screen/phys.h"
#include "serial/device_line.h"
#include "serial/host_line.h"
#include "serial/line.h"
#include "session/critical.h"
#include "session/session_state.h"

uint8_t *rx_queue = nullptr;
uint16_t rx_queue_size = 0, rx_in = 0, rx_out = 0, rx_chars = 0;
uint8_t *tx_queue = nullptr;
uint16_t tx_queue_size = 0, tx_in = 0, tx_out = 0, tx_chars = 0;

namespace {

using gh::serial::Line;

constexpr int TICK_MS = 55;                // one BIOS tick, the longest any wait blocks
constexpr uint16_t CLOSE_DRAIN_TICKS = 192; // what the session end allows _waitdrain
constexpr uint32_t NO_FORCED_BPS = 1;
constexpr uint8_t NO_FORCED_PORT = 0xFF;
constexpr uint16_t DISABLE_LOCKED_RATE_LOCAL = 0x0008;
constexpr uint8_t DEFAULT_FIFO_TRIGGER = 4;

// The rings live from the first opening to the end of the program; a re-opened port reuses
// them when the sizes have not changed.
std::unique_ptr<uint8_t[]> rx_store, tx_store;
bool com_open = false;
bool line_owned = false;  // _com_ini opened the line (a test's line stays installed at close)
bool line_dead = false;   // the line reported a hang-up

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

// The stand-in for the interrupt handler: transmit what the line takes, receive what fits.
void com_service() {
    Line *l = gh::serial::line();
    if (!com_open || !l) return;
    while (tx_chars > 0) {
        size_t run = std::min<size_t>(tx_chars, tx_queue_size - tx_out);
        long n = l->write(tx_queue + tx_out, run);
        if (n < 0) {
            // Hung up: nobody will take these bytes; dropping them lets waiting senders go on
            // to the kernel run that ends the session.
            line_dead = true;
            flush_tx();
            break;
        }
        if (n == 0) break;
        size_t sent = std::min<size_t>(static_cast<size_t>(n), run);
        tx_out = ring_advance(tx_out, sent, tx_queue_size);
        tx_chars = static_cast<uint16_t>(tx_chars - sent);
        if (sent < run) break;
    }
    while (rx_chars < rx_queue_size) {
        size_t room = std::min<size_t>(rx_queue_size - rx_chars, rx_queue_size - rx_in);
        long n = l->read(rx_queue + rx_in, room);
        if (n < 0) line_dead = true;
        if (n <= 0) break;
        size_t got = std::min<size_t>(static_cast<size_t>(n), room);
        rx_in = ring_advance(rx_in, got, rx_queue_size);
        rx_chars = static_cast<uint16_t>(rx_chars + got);
        if (got < room) break;
    }
}

bool line_gone() {
    Line *l = gh::serial::line();
    return !com_open || !l || line_dead;
}

// Blocks for at most timeout_ms until the line may take (POLLOUT) or give (POLLIN) bytes.
void wait_line(short events, int timeout_ms) {
    Line *l = gh::serial::line();
    int fd = !l ? -1 : (events & POLLOUT) ? l->write_fd() : l->poll_fd();
    phys_present(true);  // the sysop's screen is current before the door blocks
    pollfd pfd{fd, events, 0};
    ::poll(fd >= 0 ? &pfd : nullptr, fd >= 0 ? 1 : 0, timeout_ms);
}

// Waits until the transmit ring has room for a byte: services the line, runs the kernel (which
// ends the session when the carrier is gone), and blocks one tick when nothing moved.
void wait_for_room() {
    while (com_open && tx_chars >= tx_queue_size) {
        gh_kernel();
        uint16_t before = tx_chars;
        com_service();
        if (tx_chars < tx_queue_size) return;
        if (tx_chars == before) wait_line(POLLOUT, TICK_MS);
    }
}

// Waits until nothing is queued, at most ticks BIOS ticks by the clock seam. A pass that moves
// nothing blocks a tick and is counted too, so a frozen test clock cannot hold it forever.
void drain(uint16_t ticks) {
    auto &clk = gh::platform::clock();
    uint32_t start = clk.ticks();
    uint64_t end = static_cast<uint64_t>(start) + ticks;
    unsigned idle_passes = 0;
    com_service();
    while (com_open && tx_chars > 0 && !line_gone()) {
        uint32_t now = clk.ticks();
        if (now >= end || now < start) return;  // timed out, or the count restarted at midnight
        uint16_t before = tx_chars;
        com_service();
        if (tx_chars < before) continue;  // the line is taking bytes: no need to wait
        if (idle_passes++ >= ticks) return;
        wait_line(POLLOUT, TICK_MS);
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

    if (gh::serial::line()) {
        // A line is already installed (a test's fake, or the port was never closed): use it.
        gh_control.gh_com_method = gh_control.gh_no_fossil ? 2 : 1;
    } else if (auto host = gh_control.gh_no_fossil ? nullptr : gh::serial::open_host_line()) {
        gh_control.gh_com_method = 1;
        gh::serial::set_line(std::move(host));
        line_owned = true;
    } else {
        gh_control.gh_com_method = 2;
        apply_uart_settings();
        gh::serial::set_line(gh::serial::open_device_line(gh_control.port, gh_control.baud));
        line_owned = true;
    }
    com_open = true;
}

void _com_close() {
    // Tested on the port rather than on baud: the session end puts the drop file's rate back
    // into baud first, which is 0 when a locked rate made a local session remote.
    if (!com_open) return;
    // Queued output is the caller's (a goodbye, the time-out notice): it still goes out, as
    // it would through a FOSSIL driver, within the session end's drain time.
    drain(CLOSE_DRAIN_TICKS);
    if (Line *l = gh::serial::line()) l->close();
    if (line_owned) gh::serial::set_line(nullptr);
    line_owned = false;
    com_open = false;
}

uint16_t _com_carrier() {
    com_service();
    if (line_gone()) return 0;
    return gh::serial::line()->carrier() ? 0x80 : 0;
}

void _com_dtr(uint8_t raise) {
    com_service();
    if (Line *l = gh::serial::line(); l && com_open) l->set_dtr(raise != 0);
}

uint8_t _com_inbound() {
    com_service();
    return rx_chars != 0;
}

uint8_t _com_getchar() {
    com_service();
    while (rx_chars == 0) {
        if (line_gone() || !gh::serial::line()->carrier()) return 0;  // nothing will come
        gh_kernel();
        if (rx_chars != 0) break;
        wait_line(POLLIN, TICK_MS);
        com_service();
    }
    uint8_t ch = rx_queue[rx_out];
    rx_out = ring_advance(rx_out, 1, rx_queue_size);
    --rx_chars;
    return ch;
}

void _com_sendchar(uint8_t ch) {
    if (!com_open) return;
    com_service();
    wait_for_room();
    if (!com_open) return;
    tx_queue[tx_in] = ch;
    tx_in = ring_advance(tx_in, 1, tx_queue_size);
    ++tx_chars;
    com_service();
}

void _com_send_buf(const uint8_t *bytes, uint16_t count) {
    if (count == 0 || !bytes || !com_open) return;
    size_t left = count;
    com_service();
    while (left > 0 && com_open) {
        size_t take = std::min<size_t>(left, tx_queue_size - tx_chars);
        size_t first = std::min<size_t>(take, tx_queue_size - tx_in);
        std::memcpy(tx_queue + tx_in, bytes, first);
        if (take > first) std::memcpy(tx_queue, bytes + first, take - first);
        tx_in = ring_advance(tx_in, take, tx_queue_size);
        tx_chars = static_cast<uint16_t>(tx_chars + take);
        bytes += take;
        left -= take;
        com_service();
        if (left > 0) wait_for_room();
    }
}

uint8_t _com_outbound() {
    com_service();
    return tx_chars != 0;
}

void _com_clear_outbound() {
    com_service();
    flush_tx();
}

void _com_clear_inbound() {
    // What has arrived is first taken in, as the interrupt handler would have, then dropped.
    com_service();
    flush_rx();
}

void _waitdrain(uint16_t timeout_ticks) {
    if (!com_open) return;
    drain(timeout_ticks);
}
