// web.cpp: gh-console --web: the HTTP and WebSocket server, and the relay between each
// browser and the session's console socket.
//
// Everything runs on one thread in one io_context: the listening socket, each browser's
// connection and, for each WebSocket, the watcher's own connection to the door. Every
// request must carry the token printed at start (also on the loopback address: on a shared
// host any local user can reach it, and the door's own check of who connects would see only
// this tool). The tool only relays: door to browser, each protocol message as one binary
// frame; browser to door, key and detach messages and nothing else. How fast a watcher
// takes the door's frames is the door's business: a browser that does not keep up stops the
// relay from reading the door, and the door treats that watcher as slow.
#include "web.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>  // before Asio: its coroutine header (C++20) uses std::exchange without it
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/attach_protocol.h"
#include "sessions.h"
#include "web_page.h"

namespace gh::console_tool {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace attach = gh::platform::attach;
using tcp = asio::ip::tcp;
using door_protocol = asio::local::stream_protocol;
using error_code = boost::system::error_code;
using Request = http::request<http::empty_body>;

// How long a browser may take to send a whole request.
constexpr auto kRequestTimeout = std::chrono::seconds(30);
// Bytes of door messages waiting for the browser beyond which the door is no longer read.
constexpr std::size_t kBrowserQueueLimit = 256 * 1024;
// Bytes of keys waiting for the door beyond which the browser is no longer read.
constexpr std::size_t kDoorQueueLimit = 4096;
// A browser's frame holds one key or detach message; anything much longer is not one.
constexpr std::size_t kBrowserFrameMax = 1024;
// After SIGINT or SIGTERM, how long the watchers get to detach and close before their
// connections are cut.
constexpr auto kStopGrace = std::chrono::seconds(2);
// A WebSocket close frame's reason holds at most 123 bytes.
constexpr std::size_t kCloseReasonMax = 123;
// How long to wait before accepting again after accept failed (out of descriptors, say).
constexpr auto kAcceptRetry = std::chrono::milliseconds(200);

class Served;

// What the server and its connections share. Held by all of them, so that a connection
// ending after the server (as the io_context goes) touches nothing gone.
struct Shared {
    std::string token;
    door_protocol::endpoint door;
    std::list<std::weak_ptr<Served>> live;
    std::size_t count = 0;
    bool stopping = false;
    std::function<void()> all_gone;  // called when the last connection ends while stopping
};

// A connection the server ends when it stops.
class Served {
public:
    explicit Served(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) { ++shared_->count; }
    virtual ~Served() {
        if (--shared_->count == 0 && shared_->stopping && shared_->all_gone) shared_->all_gone();
    }
    Served(const Served &) = delete;
    Served &operator=(const Served &) = delete;
    // Ends the connection politely (a watcher detaches from the door first).
    virtual void stop() = 0;
    // Cuts the connection: every operation on it ends at once.
    virtual void cut() = 0;

protected:
    std::shared_ptr<Shared> shared_;
};

void track(Shared &shared, const std::shared_ptr<Served> &served) {
    shared.live.remove_if([](const std::weak_ptr<Served> &w) { return w.expired(); });
    shared.live.push_back(served);
}

std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

// One browser watching the session: its WebSocket and the watcher's connection to the door.
class Watcher : public Served, public std::enable_shared_from_this<Watcher> {
public:
    Watcher(std::shared_ptr<Shared> shared, tcp::socket socket)
        : Served(std::move(shared)), ws_(std::move(socket)), door_(ws_.get_executor()) {}

    void start(Request request) {
        request_ = std::move(request);
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type &res) { res.set(http::field::server, "gh-console"); }));
        ws_.read_message_max(kBrowserFrameMax);
        ws_.binary(true);
        ws_.async_accept(request_, [self = shared_from_this()](error_code ec) { self->on_accept(ec); });
    }

    void stop() override {
        leave_door();
        // What the browser has not yet been sent is dropped; the frame on its way goes on.
        while (to_browser_.size() > (browser_writing_ ? 1u : 0u)) {
            to_browser_bytes_ -= to_browser_.back().size();
            to_browser_.pop_back();
        }
        end_browser(websocket::close_code::going_away, "gh-console stopped");
    }

    void cut() override {
        error_code ec;
        beast::get_lowest_layer(ws_).socket().close(ec);
        door_.close(ec);
    }

private:
    // ---- The browser ----

    void on_accept(error_code ec) {
        if (ec) {
            leave_door();
            return;
        }
        browser_open_ = true;
        if (shared_->stopping) {
            stop();
            return;
        }
        read_browser();
        door_.async_connect(shared_->door, [self = shared_from_this()](error_code ec) { self->on_connect(ec); });
    }

    void read_browser() {
        browser_reading_ = true;
        ws_.async_read(in_, [self = shared_from_this()](error_code ec, std::size_t) {
            self->on_browser_read(ec);
        });
    }

    void on_browser_read(error_code ec) {
        browser_reading_ = false;
        if (ec) {
            browser_gone();
            return;
        }
        if (ws_.got_binary()) take_frame(beast::buffers_to_string(in_.data()));
        in_.consume(in_.size());
        if (door_bytes() < kDoorQueueLimit)
            read_browser();
    }

    // A browser's frame: exactly one key (with its two bytes) or detach message is passed
    // on; anything else is dropped.
    void take_frame(const std::string &frame) {
        attach::Reader reader(kBrowserFrameMax);
        reader.feed(frame.data(), frame.size());
        const std::optional<attach::Message> m = reader.next();
        if (!m || reader.buffered() != 0) return;
        std::string out;
        if (m->type == attach::Type::key && m->payload.size() == 2) {
            const std::optional<uint16_t> key = attach::read_key(m->payload);
            if (!key) return;
            attach::put_key(out, *key);
        } else if (m->type == attach::Type::detach && m->payload.empty()) {
            attach::put_detach(out);
            detached_ = true;
        } else {
            return;
        }
        send_door(out);
    }

    void send_browser(std::string frame) {
        to_browser_bytes_ += frame.size();
        to_browser_.push_back(std::move(frame));
        if (!browser_writing_) write_browser();
    }

    void write_browser() {
        browser_writing_ = true;
        ws_.async_write(asio::buffer(to_browser_.front()),
                        [self = shared_from_this()](error_code ec, std::size_t) { self->on_browser_write(ec); });
    }

    void on_browser_write(error_code ec) {
        browser_writing_ = false;
        if (ec) {
            browser_gone();
            return;
        }
        to_browser_bytes_ -= to_browser_.front().size();
        to_browser_.pop_front();
        if (!to_browser_.empty()) {
            write_browser();
        } else if (close_wanted_) {
            start_close();
            return;
        }
        if (door_open_ && !door_done_ && !door_reading_ && to_browser_bytes_ < kBrowserQueueLimit)
            read_door();
    }

    // Closes the WebSocket with this reason once what the browser is owed is sent.
    void end_browser(websocket::close_code code, const std::string &reason) {
        if (!browser_open_ || close_wanted_) return;
        close_wanted_ = true;
        close_code_ = code;
        close_reason_ = reason.substr(0, kCloseReasonMax);
        if (!browser_writing_) start_close();
    }

    void start_close() {
        if (closing_) return;
        closing_ = true;
        ws_.async_close(websocket::close_reason(close_code_, close_reason_),
                        [self = shared_from_this()](error_code) {
                            // The read still waiting ends now, or already has.
                        });
    }

    // The browser closed or its connection failed.
    void browser_gone() {
        browser_open_ = false;
        leave_door();
    }

    // ---- The door ----

    void on_connect(error_code ec) {
        if (door_done_) return;
        if (ec) {
            door_done_ = true;
            end_browser(websocket::close_code::try_again_later,
                        "cannot reach the session: " + ec.message());
            return;
        }
        door_open_ = true;
        read_door();
        write_door();
    }

    void read_door() {
        door_reading_ = true;
        door_.async_read_some(asio::buffer(door_buf_), [self = shared_from_this()](error_code ec, std::size_t n) {
            self->on_door_read(ec, n);
        });
    }

    void on_door_read(error_code ec, std::size_t n) {
        door_reading_ = false;
        if (door_done_) return;
        if (ec) {
            door_ended(ec == asio::error::eof ? std::string() : ec.message());
            return;
        }
        reader_.feed(door_buf_.data(), n);
        while (const std::optional<attach::Message> m = reader_.next())
            if (!relay(*m)) return;
        if (reader_.failed()) {
            leave_door();
            end_browser(websocket::close_code::protocol_error,
                        "the session sent something that is not the console's protocol");
            return;
        }
        if (to_browser_bytes_ < kBrowserQueueLimit) read_door();
    }

    // Passes one of the door's messages to the browser; false when the watcher leaves.
    bool relay(const attach::Message &m) {
        if (!hello_seen_ && m.type == attach::Type::bye) {
            // Turned away before the greeting (too many watchers, say).
            door_done_ = true;
            close_door();
            end_browser(websocket::close_code::try_again_later,
                        "the session turned the watcher away: " + std::string(m.payload));
            return false;
        }
        if (!hello_seen_) {
            const std::optional<attach::Hello> hello =
                m.type == attach::Type::hello ? attach::read_hello(m.payload) : std::nullopt;
            if (!hello || hello->version != attach::kVersion) {
                leave_door();
                end_browser(websocket::close_code::protocol_error,
                            hello ? "the session speaks console protocol version " +
                                        std::to_string(hello->version) + ", this gh-console version " +
                                        std::to_string(attach::kVersion)
                                  : "the session did not say hello");
                return false;
            }
            hello_seen_ = true;
        }
        if (m.type == attach::Type::bye) bye_seen_ = true;
        std::string frame;
        frame.reserve(attach::kHeaderBytes + m.payload.size());
        frame += static_cast<char>(m.type);
        frame += '\0';
        frame += static_cast<char>(m.payload.size() & 0xFF);
        frame += static_cast<char>(m.payload.size() >> 8);
        frame += m.payload;
        send_browser(std::move(frame));
        return true;
    }

    // The door closed the connection (after bye or a detach) or it failed.
    void door_ended(const std::string &failure) {
        door_done_ = true;
        close_door();
        if (bye_seen_)
            end_browser(websocket::close_code::normal, "the session ended");
        else if (detached_)
            end_browser(websocket::close_code::normal, "detached");
        else if (failure.empty())
            end_browser(websocket::close_code::going_away, "the session closed the connection");
        else
            end_browser(websocket::close_code::going_away, "the connection to the session failed: " + failure);
    }

    // The watcher leaves the door: detach is sent (behind any keys still on their way), then
    // the connection is closed. Nothing more is relayed to the browser.
    void leave_door() {
        if (door_done_) return;
        door_done_ = true;
        if (!door_open_) {
            error_code ec;
            door_.close(ec);  // a connect on its way ends
            return;
        }
        attach::put_detach(to_door_);
        close_after_write_ = true;
        write_door();
    }

    void send_door(const std::string &bytes) {
        if (door_done_) return;
        to_door_ += bytes;
        write_door();
    }

    std::size_t door_bytes() const { return to_door_.size() + door_out_.size(); }

    void write_door() {
        if (!door_open_ || door_writing_) return;
        if (to_door_.empty()) {
            if (close_after_write_) close_door();
            return;
        }
        door_writing_ = true;
        door_out_ = std::move(to_door_);
        to_door_.clear();
        asio::async_write(door_, asio::buffer(door_out_),
                          [self = shared_from_this()](error_code ec, std::size_t) { self->on_door_write(ec); });
    }

    void on_door_write(error_code ec) {
        door_writing_ = false;
        door_out_.clear();
        if (ec) {
            to_door_.clear();
            if (door_done_)
                close_door();
            else
                door_ended(ec.message());
            return;
        }
        write_door();
        if (browser_open_ && !browser_reading_ && !close_wanted_ && door_bytes() < kDoorQueueLimit)
            read_browser();
    }

    void close_door() {
        if (!door_open_) return;
        door_open_ = false;
        error_code ec;
        door_.shutdown(door_protocol::socket::shutdown_both, ec);
        door_.close(ec);
    }

    websocket::stream<beast::tcp_stream> ws_;
    door_protocol::socket door_;
    Request request_;

    // Browser side.
    beast::flat_buffer in_;
    std::list<std::string> to_browser_;  // frames waiting, the first one on its way
    std::size_t to_browser_bytes_ = 0;
    bool browser_open_ = false;
    bool browser_reading_ = false;
    bool browser_writing_ = false;
    bool close_wanted_ = false;
    bool closing_ = false;
    websocket::close_code close_code_ = websocket::close_code::normal;
    std::string close_reason_;

    // Door side.
    std::array<char, 16384> door_buf_{};
    attach::Reader reader_;
    std::string to_door_;   // bytes waiting
    std::string door_out_;  // bytes on their way
    bool door_open_ = false;
    bool door_done_ = false;  // nothing more is relayed either way
    bool door_reading_ = false;
    bool door_writing_ = false;
    bool close_after_write_ = false;
    bool hello_seen_ = false;
    bool bye_seen_ = false;
    bool detached_ = false;
};

// One browser connection speaking HTTP: the page, or the upgrade to a watcher's WebSocket.
class HttpSession : public Served, public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(std::shared_ptr<Shared> shared, tcp::socket socket)
        : Served(std::move(shared)), stream_(std::move(socket)) {}

    void start() { read(); }
    void stop() override { cut(); }
    void cut() override {
        error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        stream_.socket().close(ec);
    }

private:
    void read() {
        parser_.emplace();
        parser_->header_limit(8 * 1024);
        stream_.expires_after(kRequestTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](error_code ec, std::size_t) { self->on_read(ec); });
    }

    void on_read(error_code ec) {
        if (ec) {
            finish();
            return;
        }
        Request request = parser_->release();
        const web::Target target = web::parse_target(view(request.target()));
        if (!target.token || !web::token_matches(*target.token, shared_->token)) {
            respond(request, http::status::forbidden, "text/plain; charset=utf-8",
                    "Forbidden: the address needs the token gh-console printed when it started.\n");
            return;
        }
        if (websocket::is_upgrade(request)) {
            if (target.path != "/ws") {
                respond(request, http::status::not_found, "text/plain; charset=utf-8", "Not found.\n");
                return;
            }
            stream_.expires_never();
            auto watcher = std::make_shared<Watcher>(shared_, stream_.release_socket());
            track(*shared_, watcher);
            watcher->start(std::move(request));
            return;
        }
        if (request.method() != http::verb::get) {
            respond(request, http::status::method_not_allowed, "text/plain; charset=utf-8",
                    "Only GET is served here.\n");
            return;
        }
        if (target.path != "/") {
            respond(request, http::status::not_found, "text/plain; charset=utf-8", "Not found.\n");
            return;
        }
        const std::string nonce = web::make_token();
        if (nonce.empty()) {
            respond(request, http::status::internal_server_error, "text/plain; charset=utf-8",
                    "No random numbers for the page.\n");
            return;
        }
        respond(request, http::status::ok, "text/html; charset=utf-8", web::build_page(nonce),
                web::page_policy(nonce));
    }

    void respond(const Request &request, http::status status, const char *type, std::string body,
                 const std::string &policy = {}) {
        auto res = std::make_shared<http::response<http::string_body>>(status, request.version());
        res->set(http::field::server, "gh-console");
        res->set(http::field::content_type, type);
        res->set(http::field::cache_control, "no-store");
        res->set("Referrer-Policy", "no-referrer");
        res->set("X-Content-Type-Options", "nosniff");
        if (!policy.empty()) res->set("Content-Security-Policy", policy);
        res->keep_alive(status == http::status::ok && request.keep_alive());
        res->body() = std::move(body);
        res->prepare_payload();
        http::async_write(stream_, *res, [self = shared_from_this(), res](error_code ec, std::size_t) {
            if (ec || res->need_eof())
                self->finish();
            else
                self->read();
        });
    }

    // No more requests: the browser is told so; the socket closes as this session goes.
    void finish() {
        error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
};

// The listening socket, the signals that end the tool, and the connections.
class Server {
public:
    Server(asio::io_context &ioc, std::shared_ptr<Shared> shared)
        : shared_(std::move(shared)), acceptor_(ioc), signals_(ioc, SIGINT, SIGTERM), retry_(ioc), grace_(ioc) {
        shared_->all_gone = [this] { grace_.cancel(); };
    }
    ~Server() { shared_->all_gone = nullptr; }
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    bool listen(const tcp::endpoint &at, std::string *why) {
        error_code ec;
        acceptor_.open(at.protocol(), ec);
        if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) acceptor_.bind(at, ec);
        if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) *why = ec.message();
        return !ec;
    }

    uint16_t port() const {
        error_code ec;
        return acceptor_.local_endpoint(ec).port();
    }

    void start() {
        accept();
        signals_.async_wait([this](error_code ec, int) {
            if (!ec) stop();
        });
    }

private:
    void accept() {
        acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
            if (shared_->stopping) return;
            if (ec) {
                // Out of descriptors or memory: try again shortly rather than at once.
                retry_.expires_after(kAcceptRetry);
                retry_.async_wait([this](error_code ec) {
                    if (!ec && !shared_->stopping) accept();
                });
                return;
            }
            auto session = std::make_shared<HttpSession>(shared_, std::move(socket));
            track(*shared_, session);
            session->start();
            accept();
        });
    }

    // Stops accepting, detaches every watcher, and cuts what has not ended after the grace.
    void stop() {
        shared_->stopping = true;
        error_code ec;
        acceptor_.close(ec);
        retry_.cancel();
        for (const auto &w : std::list<std::weak_ptr<Served>>(shared_->live))
            if (auto served = w.lock()) served->stop();
        if (shared_->count == 0) return;
        grace_.expires_after(kStopGrace);
        grace_.async_wait([this](error_code ec) {
            if (ec) return;
            for (const auto &w : std::list<std::weak_ptr<Served>>(shared_->live))
                if (auto served = w.lock()) served->cut();
        });
    }

    std::shared_ptr<Shared> shared_;
    tcp::acceptor acceptor_;
    asio::signal_set signals_;
    asio::steady_timer retry_;
    asio::steady_timer grace_;
};

// The session behind the socket: its hello, or why there is none. The tool asks once at
// start, so that a wrong path is told at once and the URL line can name the node.
std::optional<attach::Hello> ask_session(const std::string &path, std::string *why) {
    const gh::console_tool::Connection c = connect_socket(path);
    if (c.fd < 0) {
        *why = c.error;
        return std::nullopt;
    }
    attach::Reader reader;
    std::string no_hello;
    std::optional<attach::Hello> hello = read_hello(c.fd, reader, 5000, &no_hello);
    std::string detach;
    attach::put_detach(detach);
    (void)!::send(c.fd, detach.data(), detach.size(), MSG_NOSIGNAL);
    ::close(c.fd);
    if (!hello)
        *why = path + ": " + (no_hello.empty() ? std::string("no session answered there") : no_hello);
    else if (hello->version != attach::kVersion)
        *why = path + ": the session speaks console protocol version " + std::to_string(hello->version) +
               ", this gh-console version " + std::to_string(attach::kVersion);
    else
        return hello;
    return std::nullopt;
}

}  // namespace

int run_web(const WebOptions &options) {
    std::string why;
    const std::optional<attach::Hello> hello = ask_session(options.socket_path, &why);
    if (!hello) {
        std::fprintf(stderr, "gh-console: %s\n", why.c_str());
        return 1;
    }
    auto shared = std::make_shared<Shared>();
    shared->token = web::make_token();
    if (shared->token.empty()) {
        std::fprintf(stderr, "gh-console: no random numbers for the token\n");
        return 1;
    }
    shared->door = door_protocol::endpoint(options.socket_path);

    asio::io_context ioc(1);
    const std::string address = options.address.empty() ? "127.0.0.1" : options.address;
    tcp::resolver resolver(ioc);
    error_code ec;
    const auto found = resolver.resolve(address, std::to_string(options.port),
                                        tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || found.empty()) {
        std::fprintf(stderr, "gh-console: %s: %s\n", address.c_str(),
                     ec ? ec.message().c_str() : "no such address");
        return 1;
    }
    const tcp::endpoint at = found.begin()->endpoint();
    Server server(ioc, shared);
    if (!server.listen(at, &why)) {
        std::fprintf(stderr, "gh-console: cannot listen on %s port %u: %s\n", address.c_str(),
                     static_cast<unsigned>(options.port), why.c_str());
        return 1;
    }
    const std::string host = at.address().is_v6() ? "[" + at.address().to_string() + "]"
                                                   : at.address().to_string();
    std::printf("Serving node %u on http://%s:%u/?token=%s\n", static_cast<unsigned>(hello->node),
                host.c_str(), static_cast<unsigned>(server.port()), shared->token.c_str());
    std::fflush(stdout);

    server.start();
    ioc.run();
    return 0;
}

}  // namespace gh::console_tool
