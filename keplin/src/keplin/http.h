#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keplin/byte_stream.h"

// A small threaded HTTP/1.x server for local tooling: one listening socket,
// one accept thread, one worker thread per connection up to a limit, exactly
// one request per connection. Every count and size that arrives with a
// request is checked against the server's limits before it is used.
namespace keplin::http {

enum class Bind : std::uint8_t {
    loopback = 0,
    local_network = 1
};

struct ServerOptions {
    std::uint16_t port = 0;  // 0 lets the system choose
    Bind bind = Bind::loopback;
    std::uint64_t max_header_bytes = 16384;  // at least 16
    std::uint64_t max_body_bytes = 1048576;
    std::uint64_t max_clients = 8;  // at least 1
    std::int32_t backlog = 8;       // at least 1
};

struct Header {
    std::string name;
    std::string value;
};

struct FormField {
    std::string name;
    std::string value;
};

struct Request {
    std::string method;           // as received, case kept
    std::string target;           // as received, not decoded
    std::vector<Header> headers;  // arrival order, names and values trimmed
    std::string body;             // exactly Content-Length bytes

    std::string_view path() const;
    std::string_view query() const;
    // The first header of that name, ignoring ASCII case.
    std::optional<std::string_view> header(std::string_view name) const;
};

struct Response {
    std::int32_t status = 200;
    std::string reason = "OK";
    std::string content_type;
    std::string body;
    std::string file_path;  // when set, the file's contents are the body
    std::vector<Header> headers;
    // Called with the connection after a head without Content-Length; it
    // writes the rest itself.
    std::function<void(net::ByteStream&)> stream;

    static Response text(std::int32_t status, std::string reason, std::string body);
    static Response json(std::int32_t status, std::string reason, std::string body);
    static Response binary(std::int32_t status, std::string reason, std::string content_type, std::string body);
    static Response file(std::int32_t status, std::string reason, std::string content_type, std::string path);
};

// Runs on worker threads, possibly several at once.
using Handler = std::function<Response(const Request&)>;

namespace detail {
struct ServerState;
void set_close_on_exec(int socket);

// What a request that cannot be served is answered with.
struct Refusal {
    std::int32_t status = 400;
    std::string reason = "Bad Request";
    std::string message;
};

// Reads one request from the stream within the options' limits; when it
// fails, the refusal says how to answer.
std::optional<Request> read_request(net::ByteStream& stream, const ServerOptions& options, Refusal& refusal);
}  // namespace detail

class Server {
public:
    Server(ServerOptions options, Handler handler);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool start();
    // Returns once the accept thread and every worker have finished.
    void stop();
    // The bound port while running (the chosen one for port 0), 0 after stop.
    std::uint16_t port() const;
    bool running() const;

private:
    std::shared_ptr<detail::ServerState> state_;
};

// application/x-www-form-urlencoded; fields decoded before a failure stay.
bool parse_form_urlencoded(std::string_view text, std::vector<FormField>& fields, std::string& error);

}  // namespace keplin::http
