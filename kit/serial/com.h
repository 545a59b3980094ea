// com.h: the serial operations the rest of the kit uses to reach the caller.
//
// They keep a receive ring and a transmit ring over the Line in use (line.h). The line takes
// part in the kit's one wait (platform/event_loop.h), which stands in for the UART's interrupt
// handler: the line is read when the wait finds it readable, only as much as the receive ring
// has room for (nothing the caller typed is dropped: the rest waits in the operating system),
// and written when the wait finds room. Waits block until something is due, never spin.
//
// gh_com_method tells which back end _com_ini chose (1 the host's line on standard input and
// output, 2 the kit's own serial device); both keep the same rings, so the operations below do
// not branch on it.
#pragma once

#include <cstdint>

// Opens the caller's line (nothing for a local session). Ends the program with a critical
// error when the port cannot be used.
void _com_ini();
// Hands what is still queued to the line (bounded like _waitdrain), then closes it. A
// descriptor the door was handed or connected stays open for the next _com_ini (around a
// sysop's shell): the connection is the caller's for the whole session.
void _com_close();
// The session is over: closes the descriptor held for the caller's line, if any, so the host
// carries on with the caller. Nothing for the host's standard input and output.
void _com_release_line();
// 0x80 while the caller is connected, else 0.
uint16_t _com_carrier();
void _com_dtr(uint8_t raise);
// Non-zero while a received byte is waiting.
uint8_t _com_inbound();
// The next received byte; waits for one (0 at once when the line has hung up or is closed).
uint8_t _com_getchar();
// Queues one byte, waiting for room.
void _com_sendchar(uint8_t ch);
// Queues a block, waiting for room as it goes; returns when every byte is queued.
void _com_send_buf(const uint8_t *bytes, uint16_t count);
// Non-zero while queued bytes have not yet been handed to the line.
uint8_t _com_outbound();
void _com_clear_outbound();
void _com_clear_inbound();
// Waits until nothing is queued, at most timeout_ticks BIOS ticks; nothing for baud 0.
void _waitdrain(uint16_t timeout_ticks);
// Hands the line now what it takes of the queued output, without waiting.
void _com_flush();
// An output batch: one operation that sends many pieces (a window, a prompt, a display
// file). Inside it, sends queue their bytes; they leave when the ring is full, when the kit
// waits, and when the outermost batch ends, so the operation costs as few write()s as the
// line takes. Outside a batch each send hands its bytes over at once.
void _com_batch_begin();
void _com_batch_end();

namespace gh::serial {
// Holds the output of one operation together (see _com_batch_begin).
class OutputBatch {
public:
    OutputBatch() { _com_batch_begin(); }
    ~OutputBatch() { _com_batch_end(); }
    OutputBatch(const OutputBatch &) = delete;
    OutputBatch &operator=(const OutputBatch &) = delete;
};
}  // namespace gh::serial

// Ring state (read by tests). Counts and indices as the UART driver keeps them: an index
// that reaches the size wraps to 0; 0 <= chars <= size.
extern uint8_t *rx_queue;
extern uint16_t rx_queue_size, rx_in, rx_out, rx_chars;
extern uint8_t *tx_queue;
extern uint16_t tx_queue_size, tx_in, tx_out, tx_chars;

// Ring sizes used when gh_com_rx_buf / gh_com_tx_buf are 0.
inline constexpr uint16_t COM_DEFAULT_RX_BUF = 256;
inline constexpr uint16_t COM_DEFAULT_TX_BUF = 1024;
