// web.h: gh-console --web, the attached console in a browser.
//
// Serves one page (HTML, CSS and script built into the tool) that shows a session's screen
// and sends the sysop's keys, over HTTP and a WebSocket; each browser connection is one
// watcher of the session's console socket.
#pragma once

#include <cstdint>
#include <string>

namespace gh::console_tool {

struct WebOptions {
    std::string address = "127.0.0.1";  // where to listen
    uint16_t port = 0;
    std::string socket_path;            // the session's console socket
};

// Asks the session at socket_path for its hello, listens on address and port (0: a port the
// kernel picks), prints "Serving node N on http://ADDR:PORT/?token=T" on standard output,
// and serves until SIGINT or SIGTERM, when every watcher detaches. Returns the exit status:
// 0 after a signal, 1 when no session answers there or the address cannot be listened on
// (with the reason on standard error).
int run_web(const WebOptions &options);

}  // namespace gh::console_tool
