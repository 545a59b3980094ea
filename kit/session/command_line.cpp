// command_line.cpp: gh_command_line, the door's options read before gh_init: parsing them with
// getopt_long, the help and version texts, the messages for a bad command line, and keeping
// what was given for session start (command_line.h). What the options do is session start's
// (init.cpp), the drop file's search's and the line's (serial/com.cpp).
#include "session/command_line.h"

#include <getopt.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "dropfile/dropfile.h"
#include "gatehouse.h"
#include "sysop/attach_server.h"

namespace gh::session {
namespace {

constexpr char kKitVersion[] = "Gatehouse 5.00";
constexpr int kBadCommandLine = 1;  // errorlevel of a command line the door cannot run with

// Long options without a short form.
enum : int { kTelnet = 256, kNoTelnet, kCharset, kConsole };

constexpr char kShortOptions[] = ":d:D:n:s:c:lhV";
const option kLongOptions[] = {
    {"dropfile", required_argument, nullptr, 'd'}, {"node", required_argument, nullptr, 'n'},
    {"socket", required_argument, nullptr, 's'},   {"connect", required_argument, nullptr, 'c'},
    {"telnet", no_argument, nullptr, kTelnet},     {"no-telnet", no_argument, nullptr, kNoTelnet},
    {"local", no_argument, nullptr, 'l'},          {"charset", required_argument, nullptr, kCharset},
    {"console", required_argument, nullptr, kConsole},
    {"help", no_argument, nullptr, 'h'},           {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

CommandLine applied;  // the options session start reads

// A whole decimal number from 0 to max; nothing for anything else.
std::optional<long> whole_number(std::string_view text, long max) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    long value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        value = value * 10 + (ch - '0');
    }
    if (value > max) return std::nullopt;
    return value;
}

std::optional<serial::Charset> charset_named(std::string_view name) {
    std::string lower(name);
    for (char &ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    // The words hosts fill in for the caller's character set are taken too: "utf-8", and
    // "us-ascii", which code page 437 holds.
    if (lower == "cp437" || lower == "us-ascii") return serial::Charset::cp437;
    if (lower == "utf8" || lower == "utf-8") return serial::Charset::utf8;
    if (lower == "auto") return serial::Charset::auto_detect;
    return std::nullopt;
}

// Built by appending: GCC 12 at -O2 warns falsely (-Wrestrict) on "'" + std::string.
std::string quoted(std::string_view text) {
    std::string q;
    q.reserve(text.size() + 2);
    q += '\'';
    q.append(text);
    q += '\'';
    return q;
}

// The message for what getopt_long refused: arg is the argument it was looking at.
std::string refused(int code, int optopt_value, std::string_view arg) {
    const bool long_form = arg.substr(0, 2) == "--";
    if (code == ':') return "option " + quoted(arg.substr(0, arg.find('='))) + " needs a value";
    if (long_form && optopt_value != 0)
        return "option " + quoted(arg.substr(0, arg.find('='))) + " takes no value";
    if (!long_form && optopt_value != 0)
        return "unknown option " + quoted(std::string("-") + static_cast<char>(optopt_value));
    return "unknown or ambiguous option " + quoted(arg.substr(0, arg.find('=')));
}

std::string program_name(int argc, char *const *argv) {
    if (argc < 1 || argv == nullptr || argv[0] == nullptr || argv[0][0] == '\0') return "door";
    std::string_view path(argv[0]);
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

ParsedCommandLine parse_command_line(int argc, char *const *argv) {
    ParsedCommandLine result;
    CommandLine &o = result.options;
    if (argc < 1 || argv == nullptr) return result;
    // getopt_long keeps its place in globals: start afresh, report nothing itself, and give
    // the door's own use of getopt a fresh start afterwards as well.
    optind = 0;
    opterr = 0;
    // "+": the options end at the first operand, so getopt_long moves nothing in argv (it
    // takes it as non-const all the same).
    const std::string options = std::string("+") + kShortOptions;
    char **args = const_cast<char **>(argv);
    int code;
    while (result.ok() &&
           (code = ::getopt_long(argc, args, options.c_str(), kLongOptions, nullptr)) != -1) {
        const std::string_view value = optarg ? optarg : "";
        switch (code) {
        case 'd':
        case 'D':
            if (value.empty()) result.error = "the drop file's path is empty";
            o.dropfile = std::string(value);
            break;
        case 'n':
            if (auto n = whole_number(value, 65535))
                o.node = static_cast<uint16_t>(*n);
            else
                result.error = "node " + quoted(value) + " is not a number from 0 to 65535";
            break;
        case 's':
            if (auto fd = whole_number(value, INT_MAX))
                o.socket_fd = static_cast<int>(*fd);
            else
                result.error = "socket " + quoted(value) + " is not a descriptor number";
            break;
        case 'c':
            if (auto hp = serial::parse_host_port(value))
                o.connect = *hp;
            else
                result.error = "connect " + quoted(value) + " is not HOST:PORT with a port from 1 to 65535";
            break;
        case kTelnet:
            o.telnet = true;
            break;
        case kNoTelnet:
            o.telnet = false;
            break;
        case 'l':
            o.local = true;
            break;
        case kCharset:
            if (auto cs = charset_named(value))
                o.charset = *cs;
            else
                result.error = "charset " + quoted(value) + " is not cp437, utf8 or auto";
            break;
        case kConsole:
            if (value.empty()) result.error = "the console socket's path is empty";
            o.console = std::string(value);
            break;
        case 'h':
            o.help = true;
            break;
        case 'V':
            o.version = true;
            break;
        default: {
            const int at = optind - 1 >= 1 && optind - 1 < argc ? optind - 1 : 0;
            result.error = refused(code, optopt, at > 0 && argv[at] ? argv[at] : "");
            break;
        }
        }
    }
    if (result.ok() && optind < argc)
        result.error = "unexpected argument " + quoted(argv[optind]) + ": the door takes options only";
    if (result.ok() && o.socket_fd && o.connect)
        result.error = "-s and -c both name the caller's line; give one";
    if (result.ok() && o.local && (o.socket_fd || o.connect))
        result.error = "-l makes a local session, which has no caller's line for -s or -c";
    optind = 0;
    return result;
}

std::string usage_text(const std::string &program) {
    return "Usage: " + program + " [OPTION]...\n"
           "Runs the door for the caller the BBS hands over.\n"
           "\n"
           "  -d, -D, --dropfile=PATH  the drop file, or the directory holding it\n"
           "  -n, --node=N             the node number\n"
           "  -s, --socket=FD          the caller's line is descriptor FD (a socket or a\n"
           "                           serial device the BBS hands over)\n"
           "  -c, --connect=HOST:PORT  the caller's line is a connection to HOST:PORT\n"
           "      --telnet             the door speaks telnet on the line\n"
           "      --no-telnet          the line carries plain data (the default)\n"
           "      --charset=SET        the caller's character set: cp437, utf8 or auto\n"
           "  -l, --local              a local session on this terminal\n"
           "      --console=PATH|off   where the session offers its console for gh-console\n"
           "                           (off: nowhere)\n"
           "  -h, --help               show this help and exit\n"
           "  -V, --version            show the version and exit\n"
           "\n"
           "Without -s or -c the caller is on standard input and output, or on the handle of a\n"
           "DOOR32.SYS of comm type 1 or 2. The command line overrides the configuration file,\n"
           "which overrides the environment.\n";
}

void apply_command_line(const CommandLine &o) {
    applied = o;
    ::set_dropfile_option(o.dropfile);

    serial::LineChoice choice;
    if (o.socket_fd) {
        choice.place = serial::LinePlace::descriptor;
        choice.fd = *o.socket_fd;
        choice.named_by = "-s";
    } else if (o.connect) {
        choice.place = serial::LinePlace::connect;
        choice.host = o.connect->host;
        choice.port = o.connect->port;
        choice.named_by = "-c";
    }
    serial::set_line_choice(choice);

    serial::LineOptions line = serial::line_options();
    if (o.telnet) {
        line.telnet = *o.telnet;
        line.telnet_given = true;
    }
    if (o.charset) {
        line.charset = *o.charset;
        line.charset_given = true;
    }
    serial::set_line_options(line);

    if (o.console) sysop::set_console_socket(*o.console, true);

    // Before gh_init, so the configuration reader sees it too (a custom drop file is then
    // not opened).
    if (o.local) gh_control.gh_force_local = TRUE;
}

std::optional<uint16_t> node_option() { return applied.node; }
bool local_option() { return applied.local; }

void reset_command_line() {
    applied = CommandLine{};
    ::set_dropfile_option("");
    serial::set_line_choice(serial::LineChoice{});
    serial::reset_line_options();
    sysop::reset_console_socket();
}

}  // namespace gh::session

void gh_command_line(int argc, char **argv) {
    using namespace gh::session;
    const std::string program = program_name(argc, argv);
    ParsedCommandLine parsed = parse_command_line(argc, argv);
    if (!parsed.ok()) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for the options.\n", program.c_str(),
                     parsed.error.c_str(), program.c_str());
        std::exit(kBadCommandLine);
    }
    if (parsed.options.help) {
        std::fputs(usage_text(program).c_str(), stdout);
        std::exit(0);
    }
    if (parsed.options.version) {
        const char *name = gh_control.gh_prog_name[0] != '\0' ? gh_control.gh_prog_name : program.c_str();
        std::printf("%s (%s)\n", name, kKitVersion);
        std::exit(0);
    }
    apply_command_line(parsed.options);
}
