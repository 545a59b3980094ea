// device_line.h: method 2, the kit's own serial driver on a Linux serial device.
//
// Port N (0 = COM1) is /dev/ttyS<N>, unless the environment variable GH_COM<N+1> names another
// device (a USB adapter, or a pty in tests). The device runs in raw mode, 8 data bits, no
// parity, 1 stop bit, no flow control; DTR and carrier detect go through TIOCMBIS, TIOCMBIC
// and TIOCMGET. A device without modem lines (a pty) has carrier until it hangs up.
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "serial/line.h"

namespace gh::serial {

// The device of a port: $GH_COM<port+1> when set and not empty, else /dev/ttyS<port> when it
// exists; nothing for a negative port or a device that is not there.
std::optional<std::string> device_path_for_port(int port);

// The POSIX speed for a rate, only when 115200 divides evenly by it (the UART's divisor rule)
// and a matching speed exists; nothing otherwise, and the device keeps the rate it had.
std::optional<speed_t> device_speed_for_rate(uint32_t baud);

// Opens the port's device. Ends the program with a critical error when no device is known for
// the port ("Serial port address unknown.") or it cannot be opened as a terminal ("No UART at
// specified port address.").
std::unique_ptr<Line> open_device_line(int port, uint32_t baud);

}  // namespace gh::serial
