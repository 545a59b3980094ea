// gh-console: the sysop's console of a running door session.
//
//   gh-console                          the sessions that can be reached, one line each
//   gh-console NODE | PATH              attach on this terminal (Ctrl-] detaches)
//   gh-console --web [ADDR:]PORT [NODE | PATH]
//                                       the same in a browser, served on ADDR:PORT
//
// A node number is looked up in the per-user socket directory (platform/attach_paths.h); a
// session whose door was given another socket path (--console=PATH) is named by that path.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "attach_tty.h"
#include "platform/attach_paths.h"
#include "serial/connect_back.h"
#include "sessions.h"
#include "web.h"

namespace {

using gh::console_tool::Session;
namespace attach = gh::platform::attach;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "usage: gh-console                       list the sessions that can be reached\n"
    "       gh-console NODE|PATH             attach to a session's console (Ctrl-] detaches)\n"
    "       gh-console --web [ADDR:]PORT [NODE|PATH]\n"
    "                                        serve it to a browser on ADDR:PORT\n"
    "                                        (ADDR 127.0.0.1 unless given; [::1] for IPv6)\n"
    "       gh-console --help | --version\n"
    "NODE is looked up among the sockets in %s;\n"
    "a door given --console=PATH is reached by that PATH.\n";

int usage_error(const std::string &why) {
    std::fprintf(stderr, "gh-console: %s\nTry 'gh-console --help'.\n", why.c_str());
    return kExitUsage;
}

int failure(const std::string &why) {
    std::fprintf(stderr, "gh-console: %s\n", why.c_str());
    return kExitFailure;
}

// How long the caller has been in the door, as H:MM:SS.
std::string time_in_door(int64_t since) {
    int64_t s = static_cast<int64_t>(std::time(nullptr)) - since;
    if (s < 0) s = 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    return buf;
}

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// The sessions as a table: node, program, caller, time in the door, socket.
void print_sessions(const std::vector<Session> &sessions, std::FILE *out) {
    std::size_t program_w = 7, caller_w = 6;
    for (const auto &s : sessions) {
        program_w = std::max(program_w, s.hello.program.size());
        caller_w = std::max(caller_w, s.hello.caller.size());
    }
    std::fprintf(out, "%5s  %s  %s  %8s  %s\n", "Node", padded("Program", program_w).c_str(),
                 padded("Caller", caller_w).c_str(), "In door", "Socket");
    for (const auto &s : sessions)
        std::fprintf(out, "%5u  %s  %s  %8s  %s\n", s.hello.node,
                     padded(s.hello.program, program_w).c_str(), padded(s.hello.caller, caller_w).c_str(),
                     time_in_door(s.hello.since).c_str(), s.path.c_str());
}

int list(const std::string &dir) {
    const auto sessions = gh::console_tool::list_sessions(dir);
    if (sessions.empty()) {
        std::printf("No sessions in %s.\n", dir.c_str());
        return 0;
    }
    print_sessions(sessions, stdout);
    return 0;
}

int attach_to(const std::string &target, const std::string &dir) {
    std::string why;
    const std::string path = gh::console_tool::resolve_target(target, dir, &why);
    if (path.empty()) return failure(why);
    auto connection = gh::console_tool::connect_socket(path);
    if (connection.fd < 0) return failure(connection.error);
    attach::Reader reader;
    auto hello = gh::console_tool::read_hello(connection.fd, reader, 5000, &why);
    if (!hello) {
        ::close(connection.fd);
        return failure(path + ": " + why);
    }
    return gh::console_tool::attach_tty(connection.fd, reader, *hello);
}

// [ADDR:]PORT: a port alone, or an address (bracketed for IPv6) and a port.
bool parse_listen_address(std::string_view text, gh::console_tool::WebOptions &options) {
    const bool digits_only = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    if (digits_only) {
        if (text.size() > 5) return false;
        const unsigned long port = std::stoul(std::string(text));
        if (port > 65535) return false;
        options.port = static_cast<uint16_t>(port);
        return true;
    }
    // Port 0 lets the system choose a free port (the address printed at start has it).
    auto hp = gh::serial::parse_host_port(text, 0);
    if (!hp) return false;
    options.address = hp->host;
    options.port = hp->port;
    return true;
}

int web(const std::vector<std::string> &args, const std::string &dir) {
    if (args.empty()) return usage_error("--web needs [ADDR:]PORT");
    if (args.size() > 2) return usage_error("--web takes [ADDR:]PORT and at most one NODE or PATH");
    for (const auto &a : args)
        if (a.size() > 1 && a[0] == '-') return usage_error("unknown option '" + a + "'");
    gh::console_tool::WebOptions options;
    if (!parse_listen_address(args[0], options))
        return usage_error("'" + args[0] + "' is not [ADDR:]PORT (a port 0-65535, 0 for any free one, an address before it)");
    std::string why;
    if (args.size() == 2) {
        options.socket_path = gh::console_tool::resolve_target(args[1], dir, &why);
        if (options.socket_path.empty()) return failure(why);
    } else {
        const auto sessions = gh::console_tool::list_sessions(dir);
        if (sessions.empty()) return failure("no sessions in " + dir + " to serve; name a NODE or PATH");
        if (sessions.size() > 1) {
            std::fprintf(stderr, "gh-console: more than one session runs; name the NODE or PATH to serve:\n");
            print_sessions(sessions, stderr);
            return kExitFailure;
        }
        options.socket_path = sessions.front().path;
    }
    return gh::console_tool::run_web(options);
}

}  // namespace

int main(int argc, char **argv) {
    // A watcher whose door has gone must see that as an error on the socket, not die of it.
    ::signal(SIGPIPE, SIG_IGN);
    const std::string dir = gh::platform::console_socket_dir();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return list(dir);

    const std::string &first = args[0];
    if (first == "--help" || first == "-h") {
        if (args.size() > 1) return usage_error("--help takes no arguments");
        std::printf(kUsage, dir.c_str());
        return 0;
    }
    if (first == "--version") {
        if (args.size() > 1) return usage_error("--version takes no arguments");
        std::printf("gh-console %s (console protocol version %u)\n", GH_CONSOLE_VERSION, attach::kVersion);
        return 0;
    }
    if (first == "--web") return web({args.begin() + 1, args.end()}, dir);
    if (first.rfind("--web=", 0) == 0) {
        std::vector<std::string> rest{first.substr(6)};
        rest.insert(rest.end(), args.begin() + 1, args.end());
        return web(rest, dir);
    }
    if (first.size() > 1 && first[0] == '-') return usage_error("unknown option '" + first + "'");
    if (args.size() > 1) return usage_error("one NODE or PATH only");
    return attach_to(first, dir);
}
