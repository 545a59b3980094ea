// connect_back.h: the TCP connection a "socket" door opens to its host (-c HOST:PORT).
//
// Some hosts listen on a port of their own before they start the door and join the first
// connection to the caller (the stream carries plain data). The door connects once, at session
// start, within a bounded time; what then runs on the connection is descriptor_line's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gh::serial {

// How long a connect-back may take before the door gives up.
inline constexpr int kConnectBackTimeoutMs = 5000;

// HOST:PORT as the command line gives it: a name or address, or a bracketed IPv6 address
// ("[::1]:2000"), a colon and a port from min_port to 65535 (a listener may take 0: any free
// port). Nothing when it is not of that form.
struct HostPort {
    std::string host;
    uint16_t port = 0;
};
std::optional<HostPort> parse_host_port(std::string_view text, uint16_t min_port = 1);

// Connects to host:port within timeout_ms and returns the connected descriptor (blocking mode,
// close-on-exec), or -1 with error telling why (no such host, refused, no answer in time).
int connect_back(const std::string &host, uint16_t port, int timeout_ms, std::string &error);

}  // namespace gh::serial
