// line.h: the caller's line behind one interface.
//
// A Line is one back end of the connection to the caller: the host's line on standard input
// and output (method 1, host_line.h), the kit's own serial device (method 2, device_line.h),
// or a test's fake. It moves bytes without ever blocking; the _com_ operations (com.h) keep the
// receive and transmit rings on top of it and do all the waiting, in poll() on poll_fd() and
// write_fd(). The choice of back end is made in one place, _com_ini (com.cpp).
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
    // True while the caller is connected.
    virtual bool carrier() = 0;
    // Raises or drops DTR; dropping it on a line without modem lines ends the connection.
    virtual void set_dtr(bool raise) = 0;
    // Descriptor to poll for reading (and for writing, unless write_fd() differs); -1 for a
    // line that has none (a fake): such a line is serviced but never waited on.
    virtual int poll_fd() const = 0;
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
