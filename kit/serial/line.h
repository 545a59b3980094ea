// line.h: the caller's line behind one interface.
//
// A Line is one back end of the connection to the caller: the host's line on standard input
// and output (method 1, host_line.h), the kit's own serial device (method 2, device_line.h),
// or a test's fake. It moves bytes without ever blocking; the _com_ operations (com.h) keep the
// receive and transmit rings on top of it and do all the waiting, in the kit's one wait
// (platform/event_loop.h) on poll_fd() and write_fd(). The choice of back end is made in one
// place, _com_ini (com.cpp).
//
// Carrier is an event: a line learns of a hang-up from a read or write that fails or from the
// wait's POLLHUP (note_hung_up()), and carrier() only reports what it knows. A device whose
// modem lines give no event for carrier loss asks to be looked at now and then instead
// (carrier_check_ms()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace gh::serial {

class Line {
public:
    virtual ~Line() = default;
    // Reads at most n bytes that are waiting. Returns the count (0 when none is waiting), or
    // -1 when the line has hung up.
    virtual long read(uint8_t *buf, size_t n) = 0;
    // Writes at most n bytes without waiting. Returns the count accepted (0 when the line is
    // full for now), or -1 when the line has hung up.
    virtual long write(const uint8_t *buf, size_t n) = 0;
    // True while the caller is connected, as far as the line knows; costs no system call.
    virtual bool carrier() = 0;
    // The wait saw the line hang up (POLLHUP or POLLERR with nothing left to read).
    virtual void note_hung_up() {}
    // How often the line wants check_carrier() while it waits, in milliseconds; 0 for a line
    // whose carrier loss arrives as an event.
    virtual uint64_t carrier_check_ms() const { return 0; }
    // Looks at the modem lines (only for a line with a carrier_check_ms()).
    virtual void check_carrier() {}
    // Raises or drops DTR; dropping it on a line without modem lines ends the connection.
    virtual void set_dtr(bool raise) = 0;
    // Descriptor to poll for reading (and for writing, unless write_fd() differs); -1 for a
    // line that has none (a fake): such a line is read on every ring operation instead, and
    // a wait never blocks on it.
    virtual int poll_fd() const = 0;
    // True while the line holds bytes of its own to give that no poll() of its descriptor
    // would announce (a fake's typing, a decorator's decoded input): a wait then ends at once.
    virtual bool has_input() const { return false; }
    // Descriptor to poll for writing: the host line reads standard input and writes standard
    // output, which may be two descriptors (a pipe pair).
    virtual int write_fd() const { return poll_fd(); }
    // Restores the device and releases it.
    virtual void close() = 0;
};

// The line in use; nullptr when the session has none (a local session).
Line *line();
// Installs the line the _com_ operations use (owned from then on); nullptr removes it.
void set_line(std::unique_ptr<Line> l);

// SIGHUP: the host tells the door that the caller is gone. The signal handler (installed by
// the session layer in kit/platform/signals.cpp) calls note_hangup(), which only stores a
// flag and is async-signal-safe; the host line then reports no carrier, and the next kernel
// run ends the session, so the drop file and the log are still written.
void note_hangup() noexcept;
bool hangup_noted() noexcept;
// Forgets a noted hang-up (tests; a line opened afresh).
void clear_hangup() noexcept;

}  // namespace gh::serial
