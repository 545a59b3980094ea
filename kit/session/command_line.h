// command_line.h: the door's command line (gh_command_line in gatehouse.h), as host guides and
// scripts rely on it: where the caller's drop file is, the node, where the caller's line is
// (-s, -c), telnet, the character set, a local session, help and version.
//
// The options are read before gh_init and kept here; session start applies them over the
// configuration file and the environment: the drop file named here is the one read (instead of
// BBSDir and the search's directories), the node named here wins over TASK, Node and the drop
// file's, -l makes a local session. The line's place and its telnet and character-set settings
// go to the serial layer (serial/line_options.h), the drop file's path to the drop-file layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serial/connect_back.h"
#include "serial/line_options.h"

namespace gh::session {

struct CommandLine {
    std::string dropfile;                 // -d, -D, --dropfile: a file or a directory
    std::optional<uint16_t> node;         // -n, --node
    std::optional<int> socket_fd;         // -s, --socket
    std::optional<serial::HostPort> connect;  // -c, --connect
    std::optional<bool> telnet;           // --telnet, --no-telnet (the last one given)
    std::optional<serial::Charset> charset;   // --charset
    std::optional<std::string> console;       // --console: a socket path, or "off"
    bool local = false;                   // -l, --local
    bool help = false;                    // -h, --help
    bool version = false;                 // -V, --version
};

// What parsing found: the options, or what is wrong with them (a message for standard error,
// without the program's name).
struct ParsedCommandLine {
    CommandLine options;
    std::string error;
    bool ok() const { return error.empty(); }
};

// Parses argv[1..argc-1] with the usual getopt conventions (short options bundled or with
// their value attached, long options with "=" or the next argument, abbreviated long options,
// "--" ending the options). Operands are refused: the door takes none.
ParsedCommandLine parse_command_line(int argc, char *const *argv);

// The --help text for a program of that name.
std::string usage_text(const std::string &program);

// Keeps the options for session start and hands the line's settings and the drop file's path
// to the layers that use them.
void apply_command_line(const CommandLine &options);

// What session start reads of them: the node (-n) and a local session (-l).
std::optional<uint16_t> node_option();
bool local_option();

// Forgets every option applied (tests).
void reset_command_line();

}  // namespace gh::session
