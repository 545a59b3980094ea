// fuzz_command_line.cpp: the door's command line on arbitrary arguments (the input split at
// NUL bytes). Parsing never reads past argv, an accepted line names at most one place for the
// caller's line and no line at all with -l, and parsing it again gives the same answer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "session/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    std::vector<std::string> args = {"door"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (!current.empty() || size == 0) args.push_back(current);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size());

    auto first = gh::session::parse_command_line(argc, argv.data());
    auto second = gh::session::parse_command_line(argc, argv.data());
    if (first.error != second.error) __builtin_trap();
    if (!first.ok()) return 0;
    const auto &o = first.options;
    if (o.socket_fd && o.connect) __builtin_trap();
    if (o.local && (o.socket_fd || o.connect)) __builtin_trap();
    if (o.socket_fd && *o.socket_fd < 0) __builtin_trap();
    if (o.connect && (o.connect->port == 0 || o.connect->host.empty())) __builtin_trap();
    if (o.node != second.options.node || o.dropfile != second.options.dropfile) __builtin_trap();
    return 0;
}
