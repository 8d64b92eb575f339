/*
 * Serves HTTP/1.x on one IPv4 listening socket around a shared ServerState. Server::start binds
 * and listens, then runs accept_loop on its own thread, which passes each accepted socket to
 * admit. admit records the socket in the clients set under the mutex and starts a detached
 * serve_client thread, or answers 503 and closes it when the server is stopping or full.
 * serve_client reads one request with RequestReader, calls the handler, sends the checked response
 * through Connection and ends in finish_client, which removes and closes the socket and wakes
 * stop. stop ends the accept thread, shuts every client socket down and waits until the set is
 * empty.
 */
#include "keplin/http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <fstream>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "keplin/log.h"
#include "keplin/text.h"

namespace keplin::http {

namespace detail {

// The Server, the accept thread and every worker each hold a shared_ptr to this, so it outlives a
// Server whose threads still run. The atomics are read without the lock; clients and
// client_finished are used only under mutex.
struct ServerState {
    ServerState(ServerOptions options, Handler handler) : options(options), handler(std::move(handler)) {}

    const ServerOptions options;
    const Handler handler;
    std::atomic<bool> running{false};
    std::atomic<int> listener{-1};
    std::atomic<std::uint16_t> bound_port{0};
    std::thread accept_thread;
    std::mutex mutex;
    std::condition_variable client_finished;
    // Descriptors of admitted connections not yet finished; admit keeps its size below max_clients
    // and stop waits until it is empty.
    std::unordered_set<int> clients;
};

// Keeps the descriptor from passing to programs started with exec; if F_GETFD fails the flags are
// left unchanged.
void set_close_on_exec(int socket) {
    const int flags = fcntl(socket, F_GETFD);
    if (flags >= 0) {
        fcntl(socket, F_SETFD, flags | FD_CLOEXEC);
    }
}

}  // namespace detail

namespace {

using detail::Refusal;
using detail::ServerState;

constexpr char kChannel[] = "http";
constexpr std::size_t kFilePiece = 65536;
constexpr std::string_view kTerminator = "\r\n\r\n";
// The whole request, header block and body, must arrive within this time
// of the accept.
constexpr std::chrono::seconds kRequestDeadline{5};

// ASCII case-insensitive compare: only A to Z are folded, by adding 32, so 'Content-LENGTH'
// matches 'content-length' while other bytes must match exactly.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool holds_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// The ASCII control characters: none belongs in a request target.
bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// The characters HTTP allows in a method or a header name.
bool is_token(std::string_view text) {
    // Token punctuation allowed besides digits and ASCII letters; space, colon and the other
    // separators are absent, so they fail.
    constexpr std::string_view kPunctuation = "!#$%&'*+-.^_`|~";
    const auto token_char = [&](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               kPunctuation.find(c) != std::string_view::npos;
    };
    return !text.empty() && std::all_of(text.begin(), text.end(), token_char);
}

// Sends through the connection's stream; `sent_any` records whether the
// peer may have seen part of a response, after which no other response may
// follow on this connection.
class Connection {
public:
    explicit Connection(net::ByteStream& stream) : stream_(stream) {}

    // sent_any is set before the attempt, since a failed send may still have put bytes on the
    // wire; only success or failure is returned.
    bool send(std::string_view bytes) {
        sent_any_ = sent_any_ || !bytes.empty();
        std::string error;
        return stream_.send_all(bytes, error);
    }

    bool sent_any() const { return sent_any_; }
    net::ByteStream& stream() { return stream_; }

private:
    net::ByteStream& stream_;
    bool sent_any_ = false;
};

Response error_response(std::int32_t status, std::string reason, std::string_view message) {
    return Response::text(status, std::move(reason), std::string(message) + "\n");
}

// With a length, the head carries Content-Type, Content-Length, no-store and Connection: close;
// without one (the stream case) only the status line and the response's own headers are written.
// For 404 'Not Found' it starts 'HTTP/1.1 404 Not Found' and always ends with an empty line.
std::string head_of(const Response& response, std::optional<std::uint64_t> content_length) {
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
    if (content_length) {
        head += "Content-Type: " + response.content_type + "\r\nContent-Length: " + std::to_string(*content_length) +
                "\r\nCache-Control: no-store\r\nConnection: close\r\n";
    }
    for (const Header& header : response.headers) {
        head += header.name + ": " + header.value + "\r\n";
    }
    return head + "\r\n";
}

// Copies at most 64 KiB per pass: length 150000 reads 65536, 65536, then 18928. A read that yields
// nothing, as from a file that shrank after sizing, returns false.
bool send_file_body(Connection& connection, std::ifstream& file, std::uint64_t length) {
    std::string piece(kFilePiece, '\0');
    while (length > 0) {
        file.read(piece.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(length, kFilePiece)));
        const auto got = static_cast<std::size_t>(file.gcount());
        if (got == 0 || !connection.send(std::string_view(piece).substr(0, got))) {
            return false;
        }
        length -= got;
    }
    return true;
}

// A stream callback is chosen first, then the in-memory body when file_path is empty, otherwise
// the file; false when the file cannot be opened or sized or any send fails.
bool send_response(Connection& connection, const Response& response) {
    if (response.stream) {
        return connection.send(head_of(response, std::nullopt));
    }
    if (response.file_path.empty()) {
        return connection.send(head_of(response, response.body.size())) && connection.send(response.body);
    }
    // Opening at the end lets tellg give the size used as Content-Length; seekg(0) rewinds for the
    // copy.
    std::ifstream file(response.file_path, std::ios::binary | std::ios::ate);
    if (!file) {
        return false;
    }
    const std::streamoff size = file.tellg();
    if (size < 0 || !file.seekg(0)) {
        return false;
    }
    const auto length = static_cast<std::uint64_t>(size);
    return connection.send(head_of(response, length)) && send_file_body(connection, file, length);
}

// Reads one request into a single buffer: the header block, then the request line and headers
// parsed from it, then the body. Each failure fills the shared Refusal, whose defaults give 400
// Bad Request.
class RequestReader {
public:
    RequestReader(const ServerOptions& options, net::ByteStream& stream, Refusal& refusal)
        : options_(options), stream_(stream), refusal_(refusal) {}

    std::optional<Request> read() {
        const std::optional<std::size_t> terminator = read_header_block();
        if (!terminator) {
            return std::nullopt;
        }
        Request request;
        const std::size_t line_end = buffer_.find("\r\n");
        if (!parse_request_line(std::string_view(buffer_).substr(0, line_end), request)) {
            return std::nullopt;
        }
        std::optional<std::uint64_t> content_length;
        // Header lines run from after the request line through the CR LF opening the terminator:
        // with no headers, begin and end are both terminator + 2 and the loop never runs.
        if (!parse_headers(line_end + 2, *terminator + 2, request, content_length)) {
            return std::nullopt;
        }
        // Without Content-Length the body stays empty and bytes already read past the terminator
        // are ignored.
        if (content_length && !read_body(*terminator + kTerminator.size(), *content_length, request)) {
            return std::nullopt;
        }
        return request;
    }

private:
    bool fail(std::string message) {
        refusal_.message = std::move(message);
        return false;
    }
    bool fail(std::int32_t status, std::string reason, std::string message) {
        refusal_.status = status;
        refusal_.reason = std::move(reason);
        return fail(std::move(message));
    }

    // A deadline timeout becomes 408; any other outcome keeps the default 400.
    bool read_more() {
        switch (stream_.read_some(buffer_)) {
            case net::ReadOutcome::appended:
                return true;
            case net::ReadOutcome::timed_out:
                return fail(408, "Request Timeout", "request timed out");
            default:
                return fail("request ended before it was complete");
        }
    }

    // The position of the CR LF CR LF that ends the header block.
    std::optional<std::size_t> read_header_block() {
        std::size_t searched = 0;
        for (;;) {
            const std::size_t found = buffer_.find(kTerminator, searched);
            if (found != std::string::npos) {
                // A terminator found beyond the limit still refuses: with max_header_bytes 16, a
                // terminator at 13 makes 17 bytes and 431.
                if (found + kTerminator.size() > options_.max_header_bytes) {
                    break;
                }
                return found;
            }
            if (buffer_.size() > options_.max_header_bytes) {
                break;
            }
            // Backs up three bytes so a terminator split across two reads is still found: after 10
            // bytes the next search starts at 7.
            searched = buffer_.size() < kTerminator.size() ? 0 : buffer_.size() - (kTerminator.size() - 1);
            if (!read_more()) {
                return std::nullopt;
            }
        }
        fail(431, "Request Header Fields Too Large", "request headers are too large");
        return std::nullopt;
    }

    // Expects method SP target SP version: for 'GET /a HTTP/1.1' first is 3, second is 6 and the
    // target '/a'. A leading space or two adjacent spaces would leave an empty method or target
    // and are refused.
    bool parse_request_line(std::string_view line, Request& request) {
        const std::size_t first = line.find(' ');
        if (first == std::string_view::npos || first == 0) {
            return fail("malformed request line");
        }
        const std::size_t second = line.find(' ', first + 1);
        if (second == std::string_view::npos || second == first + 1) {
            return fail("malformed request line");
        }
        const std::string_view version = line.substr(second + 1);
        if (version.find(' ') != std::string_view::npos) {
            return fail("request line has more than three parts");
        }
        if (version != "HTTP/1.1" && version != "HTTP/1.0") {
            return fail(505, "HTTP Version Not Supported", "only HTTP/1.0 and HTTP/1.1 are supported");
        }
        const std::string_view method = line.substr(0, first);
        if (!is_token(method)) {
            return fail("request method is not a token");
        }
        const std::string_view target = line.substr(first + 1, second - first - 1);
        // A NUL or another control character ends the target early for any
        // reader that takes it as a C string.
        if (std::any_of(target.begin(), target.end(), is_control)) {
            return fail("request target holds a control character");
        }
        request.method = method;
        request.target = target;
        return true;
    }

    // Header lines lie in [begin, end), each ending in CR LF.
    bool parse_headers(std::size_t begin, std::size_t end, Request& request,
                       std::optional<std::uint64_t>& content_length) {
        // Each pass takes one CR LF-terminated line; a line end at or past end would run into the
        // terminator.
        for (std::size_t position = begin; position < end;) {
            const std::size_t line_end = buffer_.find("\r\n", position);
            if (line_end == std::string::npos || line_end >= end) {
                return fail("malformed request headers");
            }
            const std::string_view line = std::string_view(buffer_).substr(position, line_end - position);
            position = line_end + 2;
            const std::size_t colon = line.find(':');
            if (line.empty() || colon == std::string_view::npos || colon == 0) {
                return fail("malformed request header");
            }
            // A name with white space before its colon is read one way here
            // and another way by a proxy or a later parser.
            const std::string_view name = line.substr(0, colon);
            if (name.back() == ' ' || name.back() == '\t') {
                return fail("white space before a header's colon");
            }
            if (!is_token(name)) {
                return fail("header name is not a token");
            }
            // The value is trimmed; the name needs no trimming, as a token holds no white space.
            Header header{std::string(name), std::string(text::trim(line.substr(colon + 1)))};
            if (iequals(header.name, "Content-Length") && !take_content_length(header.value, content_length)) {
                return fail("invalid Content-Length");
            }
            // An empty coding list is no valid header: a proxy may read it
            // as chunked and frame the body apart from us.
            if (iequals(header.name, "Transfer-Encoding")) {
                // Any Transfer-Encoding header refuses the request: an empty one with 400, any
                // coding with 501.
                return header.value.empty() ? fail("empty Transfer-Encoding")
                                            : fail(501, "Not Implemented", "Transfer-Encoding is not supported");
            }
            request.headers.push_back(std::move(header));
        }
        return true;
    }

    // Digits only, so '+5', '-1' and ' 5' fail before from_chars, and a value too large for 64
    // bits fails on its error. A repeat must give the same number: '5' then '05' pass, '5' then
    // '6' fail.
    static bool take_content_length(std::string_view value, std::optional<std::uint64_t>& content_length) {
        std::uint64_t length = 0;
        if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) {
            return false;
        }
        if (std::from_chars(value.data(), value.data() + value.size(), length).ec != std::errc{}) {
            return false;
        }
        if (content_length && *content_length != length) {
            return false;
        }
        content_length = length;
        return true;
    }

    bool read_body(std::size_t body_start, std::uint64_t length, Request& request) {
        // Checked before reading, so a large declared length never makes the reader wait or
        // buffer.
        if (length > options_.max_body_bytes) {
            return fail(413, "Content Too Large", "request body is too large");
        }
        // Part of the body may already be buffered after the header read; reading goes on until
        // length bytes follow body_start, and any extra is ignored.
        while (buffer_.size() - body_start < length) {
            if (!read_more()) {
                return false;
            }
        }
        request.body = buffer_.substr(body_start, static_cast<std::size_t>(length));
        return true;
    }

    const ServerOptions& options_;
    net::ByteStream& stream_;
    Refusal& refusal_;
    std::string buffer_;
};

// Erasing and closing under the mutex stop holds while shutting clients down means stop never
// touches a descriptor already closed here; notify_all wakes stop's wait.
void finish_client(ServerState& state, int socket) {
    const std::lock_guard lock(state.mutex);
    state.clients.erase(socket);
    ::close(socket);
    state.client_finished.notify_all();
}

// A response header that carries a line break would let its value forge
// further headers or a second response.
Response checked(Response response) {
    // The first header with CR or LF in its name or value replaces the whole response with a plain
    // 500, dropping the handler's body.
    for (const Header& header : response.headers) {
        if (holds_line_break(header.name) || holds_line_break(header.value)) {
            error(kChannel, "response header holds a line break: {}", header.name);
            return error_response(500, "Internal Server Error", "invalid response header");
        }
    }
    return response;
}

// The stream callback runs only after the head was sent, and writes the rest on the same stream.
void answer(ServerState& state, Connection& connection, const Request& request) {
    const Response response = checked(state.handler(request));
    if (!send_response(connection, response)) {
        warn(kChannel, "response could not be sent");
        return;
    }
    if (response.stream) {
        response.stream(connection.stream());
    }
}

// Runs on a detached thread with its own copy of the shared state, so the state lives until this
// returns; every path ends in finish_client.
void serve_client(std::shared_ptr<ServerState> state, int socket) {
    const std::unique_ptr<net::TcpStream> stream = net::TcpStream::borrow(socket);
    // One deadline covers header block and body: both must arrive within five seconds, else reads
    // time out and the answer is 408.
    stream->set_read_deadline(std::chrono::steady_clock::now() + kRequestDeadline);
    Connection connection(*stream);
    Refusal refusal;
    const std::optional<Request> request = detail::read_request(*stream, state->options, refusal);
    if (!request) {
        send_response(connection, error_response(refusal.status, refusal.reason, refusal.message));
        finish_client(*state, socket);
        return;
    }
    bool failed = false;
    try {
        answer(*state, connection, *request);
    } catch (const std::exception& e) {
        error(kChannel, "request handler threw: {}", e.what());
        failed = true;
    } catch (...) {
        error(kChannel, "request handler threw an unknown exception");
        failed = true;
    }
    // Once part of a response is on the wire a second one would corrupt it:
    // the connection is then only closed.
    if (failed && !connection.sent_any()) {
        send_response(connection, error_response(500, "Internal Server Error", "request handler failed"));
    }
    finish_client(*state, socket);
}

void refuse_busy(int socket, std::string_view message) {
    const std::unique_ptr<net::TcpStream> stream = net::TcpStream::borrow(socket);
    Connection connection(*stream);
    send_response(connection, error_response(503, "Service Unavailable", message));
}

// Checks and inserts under one lock, so two connections arriving together cannot both take the
// last slot; the 503 is sent after unlocking.
void admit(const std::shared_ptr<ServerState>& state, int socket) {
    std::unique_lock lock(state->mutex);
    if (!state->running || state->clients.size() >= state->options.max_clients) {
        lock.unlock();
        refuse_busy(socket, "server is busy");
        ::close(socket);
        return;
    }
    state->clients.insert(socket);
    lock.unlock();
    // The socket is already in clients here, so a failed thread start must go through
    // finish_client or stop would wait forever.
    try {
        std::thread(serve_client, state, socket).detach();
    } catch (const std::exception& e) {
        error(kChannel, "could not start request worker: {}", e.what());
        refuse_busy(socket, "could not start request worker");
        finish_client(*state, socket);
    }
}

// Reads the listener each pass: stop sets it to -1 and shuts it down, so a blocked accept fails
// and the loop ends.
void accept_loop(std::shared_ptr<ServerState> state) {
    while (state->running) {
        const int listener = state->listener;
        if (listener < 0) {
            break;
        }
        const int socket = ::accept(listener, nullptr, nullptr);
        if (socket < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A failure after stop is the expected end; any other is logged and accepting goes on.
            if (!state->running || state->listener < 0) {
                break;
            }
            warn(kChannel, "accept failed (socket error {})", errno);
            continue;
        }
        // A socket from accept does not get FD_CLOEXEC from the listener, so it is set on each
        // one.
        detail::set_close_on_exec(socket);
        net::set_socket_timeouts(socket);
        admit(state, socket);
    }
}

bool valid(const ServerOptions& options, const Handler& handler) {
    return handler && options.max_header_bytes >= 16 && options.max_clients >= 1 && options.backlog >= 1;
}

std::string_view kind_of(Bind bind) { return bind == Bind::loopback ? "loopback" : "local-network"; }

}  // namespace

std::optional<Request> detail::read_request(net::ByteStream& stream, const ServerOptions& options, Refusal& refusal) {
    return RequestReader(options, stream, refusal).read();
}

// Everything before the first '?', or the whole target: '/x?y=1' gives '/x'.
std::string_view Request::path() const { return std::string_view(target).substr(0, target.find('?')); }

// Everything after the first '?'; both '/x' and '/x?' give an empty query.
std::string_view Request::query() const {
    const std::size_t mark = target.find('?');
    return mark == std::string::npos ? std::string_view() : std::string_view(target).substr(mark + 1);
}

// Linear search in arrival order; the first match wins when a name repeats.
std::optional<std::string_view> Request::header(std::string_view name) const {
    for (const Header& header : headers) {
        if (iequals(header.name, name)) {
            return header.value;
        }
    }
    return std::nullopt;
}

Response Response::text(std::int32_t status, std::string reason, std::string body) {
    return binary(status, std::move(reason), "text/plain; charset=utf-8", std::move(body));
}

Response Response::json(std::int32_t status, std::string reason, std::string body) {
    return binary(status, std::move(reason), "application/json", std::move(body));
}

Response Response::binary(std::int32_t status, std::string reason, std::string content_type, std::string body) {
    Response response;
    response.status = status;
    response.reason = std::move(reason);
    response.content_type = std::move(content_type);
    response.body = std::move(body);
    return response;
}

// The body stays empty; the file is opened only when sending, and if that fails answer only logs a
// warning.
Response Response::file(std::int32_t status, std::string reason, std::string content_type, std::string path) {
    Response response = binary(status, std::move(reason), std::move(content_type), {});
    response.file_path = std::move(path);
    return response;
}

Server::Server(ServerOptions options, Handler handler)
    : state_(std::make_shared<ServerState>(options, std::move(handler))) {}

Server::~Server() { stop(); }

// A call while running reports success and does nothing; every failure after socket() closes the
// listener before returning false.
bool Server::start() {
    ServerState& state = *state_;
    if (state.running) {
        return true;
    }
    const ServerOptions& options = state.options;
    if (!valid(options, state.handler)) {
        error(kChannel, "refusing invalid server options");
        return false;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) {
        error(kChannel, "could not create listener (socket error {})", errno);
        return false;
    }
    detail::set_close_on_exec(listener);
    const int reuse = 1;
    // Lets the port be bound again at once after an earlier listener on it closed; the result is
    // not checked.
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(options.bind == Bind::loopback ? INADDR_LOOPBACK : INADDR_ANY);
    address.sin_port = htons(options.port);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, options.backlog) != 0) {
        error(kChannel, "could not bind {} listener on port {} (socket error {})", kind_of(options.bind), options.port,
              errno);
        ::close(listener);
        return false;
    }
    // Reading the bound address back gives the port the system chose when options.port is 0.
    socklen_t length = sizeof address;
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error(kChannel, "could not read bound listener address (socket error {})", errno);
        ::close(listener);
        return false;
    }

    state.listener = listener;
    state.bound_port = ntohs(address.sin_port);
    // running must be true before the thread starts, or accept_loop would leave at its first
    // check.
    state.running = true;
    try {
        state.accept_thread = std::thread(accept_loop, state_);
    } catch (const std::exception& e) {
        state.running = false;
        state.listener = -1;
        ::close(listener);
        error(kChannel, "could not start listener thread: {}", e.what());
        return false;
    }
    info(kChannel, "{} server listening on {}{}", kind_of(options.bind),
         options.bind == Bind::loopback ? "http://127.0.0.1:" : "all IPv4 interfaces:", state.bound_port.load());
    return true;
}

void Server::stop() {
    ServerState& state = *state_;
    // Only one caller gets past exchange, so the destructor's call after an explicit stop returns
    // at once; admit refuses new sockets from here on.
    if (!state.running.exchange(false)) {
        return;
    }
    // Shutting the listener down ends the accept thread's wait; it is closed
    // only after the thread is gone, so its descriptor number cannot be
    // reused under a pending accept.
    const int listener = state.listener.exchange(-1);
    ::shutdown(listener, SHUT_RDWR);
    if (state.accept_thread.joinable()) {
        state.accept_thread.join();
    }
    ::close(listener);

    // Shutting each client down makes its pending reads and writes fail so its worker finishes;
    // wait releases the mutex so finish_client can take it.
    std::unique_lock lock(state.mutex);
    for (const int client : state.clients) {
        ::shutdown(client, SHUT_RDWR);
    }
    state.client_finished.wait(lock, [&state] { return state.clients.empty(); });
    state.bound_port = 0;
}

std::uint16_t Server::port() const { return state_->bound_port; }

bool Server::running() const { return state_->running; }

namespace {

// '+' becomes a space and %XX the byte of those hex digits: 'a%41' gives 'aA', while 'a%4' fails
// since i + 2 reaches the end. Bytes appended before a failure stay in out.
bool form_decode(std::string_view text, std::string& out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c != '%') {
            out += c;
        } else {
            if (i + 2 >= text.size()) {
                return false;
            }
            const std::optional<int> high = keplin::text::hex_digit(text[i + 1]);
            const std::optional<int> low = keplin::text::hex_digit(text[i + 2]);
            if (!high || !low) {
                return false;
            }
            out += static_cast<char>(*high << 4 | *low);
            i += 2;
        }
    }
    return true;
}

}  // namespace

// Splits on '&' and skips empty pieces: 'a=1&&b' yields two fields, the second named 'b' with an
// empty value. A failed decode stops the parse, leaving earlier fields in place.
bool parse_form_urlencoded(std::string_view text, std::vector<FormField>& fields, std::string& error) {
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view piece = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (piece.empty()) {
            continue;
        }
        const std::size_t equals = piece.find('=');
        FormField field;
        const bool decoded = form_decode(piece.substr(0, equals), field.name) &&
                             (equals == std::string_view::npos || form_decode(piece.substr(equals + 1), field.value));
        if (!decoded) {
            error = "invalid percent-encoding in form data";
            return false;
        }
        fields.push_back(std::move(field));
    }
    return true;
}

}  // namespace keplin::http
