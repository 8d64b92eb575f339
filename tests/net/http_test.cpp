/*
 * Exercises the loopback HTTP server end to end over real TCP connections. Each fixture test
 * starts a Server with chosen options and handler, sends raw request bytes, reads until the server
 * closes and compares the whole reply with exact text. plain() builds the reply expected for the
 * server's own text responses. echo() turns a request into text, so the parsing of method, path,
 * query, body and headers shows up in the reply. Timeouts, client limits, size limits, handler
 * failures and stop and restart are checked on the wire and in captured log lines; option checks
 * and form decoding need no traffic.
 */
#include "keplin/http.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "keplin/byte_stream.h"
#include "support/files.h"
#include "support/log_capture.h"

namespace {

using namespace keplin::http;
using keplin::net::ReadOutcome;
using keplin::net::TcpStream;
using testsupport::LogCapture;

constexpr std::uint32_t kLoopback = 0x7F000001;

std::unique_ptr<TcpStream> connect_to(std::uint16_t port) {
    std::string error;
    auto stream = TcpStream::connect({kLoopback, port}, error);
    EXPECT_TRUE(stream) << error;
    return stream;
}

std::string read_to_close(TcpStream& stream) {
    std::string received;
    // Appends until read_some reports anything other than appended, so a close, an error or the
    // socket's receive timeout all end the loop.
    while (stream.read_some(received) == ReadOutcome::appended) {
    }
    return received;
}

// Sends the bytes and returns everything the server writes before closing.
std::string round_trip(std::uint16_t port, std::string_view request) {
    auto stream = connect_to(port);
    std::string error;
    EXPECT_TRUE(stream->send_all(request, error)) << error;
    return read_to_close(*stream);
}

// The exact bytes of a text reply: the status line, then Content-Type, Content-Length,
// Cache-Control and Connection in that order, then the body. For a body of fine, Content-Length is
// 4.
std::string plain(int status, std::string_view reason, std::string_view body) {
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + std::string(body);
}

// The reply text is the method, the path, ? with the query, and the body in brackets, plus the
// User-Agent value if one is present. The header is looked up as user-agent although it is sent as
// User-Agent.
Response echo(const Request& request) {
    std::string text = request.method + " " + std::string(request.path()) + " ?" + std::string(request.query()) + " [" +
                       request.body + "]";
    if (const auto agent = request.header("user-agent")) {
        text += " agent=" + std::string(*agent);
    }
    return Response::text(200, "OK", text);
}

class HttpServer : public testing::Test {
protected:
    // Makes a fresh server on each call and stores its bound port for the test's connections.
    void start(ServerOptions options = {}, Handler handler = echo) {
        server_ = std::make_unique<Server>(options, std::move(handler));
        ASSERT_TRUE(server_->start());
        port_ = server_->port();
        ASSERT_NE(port_, 0);
    }

    // Declared first, so it is built before the server and destroyed after it, and captures
    // everything the server logs.
    LogCapture log_;
    std::unique_ptr<Server> server_;
    std::uint16_t port_ = 0;
};

TEST_F(HttpServer, AnswersOneRequestPerConnection) {
    start();
    EXPECT_TRUE(log_.contains("[http] loopback server listening on http://127.0.0.1:" + std::to_string(port_)));
    // Spaces around the header value are dropped, the query keeps its bare y, and a GET has an
    // empty body.
    EXPECT_EQ(round_trip(port_, "GET /command?x=1&y HTTP/1.1\r\nUser-Agent:  probe \r\n\r\n"),
              plain(200, "OK", "GET /command ?x=1&y [] agent=probe"));
    // Two Content-Length headers with the same value are accepted.
    EXPECT_EQ(round_trip(port_, "POST /command HTTP/1.0\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello"),
              plain(200, "OK", "POST /command ? [hello]"));
}

TEST_F(HttpServer, ExtraHeadersAndFileBodies) {
    const testsupport::ScratchDirectory dir{"http-body"};
    const auto path = dir / "body";
    // 200,000 bytes is three full 65,536-byte pieces plus 3,392.
    const std::string content(200000, 'z');  // several 64 KiB pieces
    std::ofstream(path, std::ios::binary) << content;
    start({}, [&](const Request& request) {
        if (request.path() == "/missing") {
            return Response::file(200, "OK", "application/octet-stream", "/nonexistent");
        }
        Response response = Response::file(200, "OK", "application/octet-stream", path.string());
        // An added header is placed after the five standard ones.
        response.headers.push_back({"X-Kind", "dump"});
        return response;
    });
    EXPECT_EQ(round_trip(port_, "GET /dump HTTP/1.1\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 200000\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\nX-Kind: dump\r\n\r\n" +
                  content);
    // A file that cannot be opened sends nothing at all and is logged as a warning.
    EXPECT_EQ(round_trip(port_, "GET /missing HTTP/1.1\r\n\r\n"), "");
    EXPECT_TRUE(log_.contains("[http:warn] response could not be sent"));
}

TEST_F(HttpServer, RefusesMalformedRequests) {
    ServerOptions options;
    options.max_body_bytes = 10;
    start(options);
    struct Case {
        std::string request;
        std::string response;
    };
    // Each case pairs a raw request with its exact reply. A 23-digit Content-Length is a 400,
    // while 2^64 - 1 in the next test parses and is a 413. Content-Length headers that differ only
    // in case count as duplicates with different values. A folded line that starts with a space
    // fails as a header name that is not a token. A non-empty Transfer-Encoding gives 501, but an
    // empty one gives 400. The NUL case passes its length, 21, so the NUL byte survives the
    // string's construction.
    const Case cases[] = {
        {"GET / HTTP/2.0\r\n\r\n",
         plain(505, "HTTP Version Not Supported", "only HTTP/1.0 and HTTP/1.1 are supported\n")},
        {"GET  / HTTP/1.1\r\n\r\n", plain(400, "Bad Request", "malformed request line\n")},
        {"GET /\r\n\r\n", plain(400, "Bad Request", "malformed request line\n")},
        {" GET / HTTP/1.1\r\n\r\n", plain(400, "Bad Request", "malformed request line\n")},
        {"GET /a b HTTP/1.1\r\n\r\n", plain(400, "Bad Request", "request line has more than three parts\n")},
        {"GET / HTTP/1.1 \r\n\r\n", plain(400, "Bad Request", "request line has more than three parts\n")},
        {"G(T / HTTP/1.1\r\n\r\n", plain(400, "Bad Request", "request method is not a token\n")},
        {"GET / HTTP/1.1\r\nNoColon\r\n\r\n", plain(400, "Bad Request", "malformed request header\n")},
        {"GET / HTTP/1.1\r\n: empty\r\n\r\n", plain(400, "Bad Request", "malformed request header\n")},
        {"POST / HTTP/1.1\r\nContent-Length : 3\r\n\r\nabc",
         plain(400, "Bad Request", "white space before a header's colon\n")},
        {"GET / HTTP/1.1\r\nX-Tab\t: 1\r\n\r\n", plain(400, "Bad Request", "white space before a header's colon\n")},
        {"GET / HTTP/1.1\r\nX@Y: 1\r\n\r\n", plain(400, "Bad Request", "header name is not a token\n")},
        {"GET / HTTP/1.1\r\nA: 1\r\n folded: 2\r\n\r\n", plain(400, "Bad Request", "header name is not a token\n")},
        {"GET / HTTP/1.1\r\nContent-Length: 1\r\ncontent-length: 2\r\n\r\nab",
         plain(400, "Bad Request", "invalid Content-Length\n")},
        {"GET / HTTP/1.1\r\nContent-Length: 12a\r\n\r\n", plain(400, "Bad Request", "invalid Content-Length\n")},
        {"GET / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
         plain(400, "Bad Request", "invalid Content-Length\n")},
        {"GET / HTTP/1.1\r\nContent-Length:\r\n\r\n", plain(400, "Bad Request", "invalid Content-Length\n")},
        {"GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
         plain(501, "Not Implemented", "Transfer-Encoding is not supported\n")},
        {"GET / HTTP/1.1\r\nTransfer-Encoding:\r\n\r\n", plain(400, "Bad Request", "empty Transfer-Encoding\n")},
        {std::string("GET /a\0b HTTP/1.1\r\n\r\n", 21),
         plain(400, "Bad Request", "request target holds a control character\n")},
        {"GET /a\tb HTTP/1.1\r\n\r\n", plain(400, "Bad Request", "request target holds a control character\n")},
        {"GET / HTTP/1.1\r\nContent-Length: 4\r\n\r\nab",
         plain(400, "Bad Request", "request ended before it was complete\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // For the truncated-body case the client closes its write side, so the server sees the end
        // of input instead of waiting for the two missing bytes.
        if (c.response.find("request ended") != std::string::npos) {
            // The client stops sending half way through the body.
            auto stream = connect_to(port_);
            std::string error;
            ASSERT_TRUE(stream->send_all(c.request, error));
            ::shutdown(stream->native(), SHUT_WR);
            EXPECT_EQ(read_to_close(*stream), c.response);
        } else {
            EXPECT_EQ(round_trip(port_, c.request), c.response);
        }
    }
}

// The body limit is checked against the announced length before a single
// body byte is awaited: the client below never sends one.
TEST_F(HttpServer, OversizedBodyIsRefusedAtOnce) {
    ServerOptions options;
    options.max_body_bytes = 10;
    start(options);
    // 11 is one past the limit and is refused on the announced length alone.
    EXPECT_EQ(round_trip(port_, "PUT / HTTP/1.1\r\nContent-Length: 11\r\n\r\n"),
              plain(413, "Content Too Large", "request body is too large\n"));
    // 2^64 - 1 still parses as a length, so it is refused as too large rather than as invalid.
    EXPECT_EQ(round_trip(port_, "PUT / HTTP/1.1\r\nContent-Length: 18446744073709551615\r\n\r\n"),
              plain(413, "Content Too Large", "request body is too large\n"));
    // Exactly 10 bytes is accepted, so the body limit is inclusive.
    EXPECT_EQ(round_trip(port_, "PUT / HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789"),
              plain(200, "OK", "PUT / ? [0123456789]"));
}

TEST_F(HttpServer, HeaderBlockLimitIsInclusive) {
    ServerOptions options;
    options.max_header_bytes = 64;
    start(options);
    // 23 bytes: the 16-byte request line and the 7-byte start of the header.
    const std::string head = "GET / HTTP/1.1\r\nX-Pad: ";
    // 37 pad bytes plus the closing \r\n\r\n make exactly 64.
    const std::string fits = head + std::string(64 - head.size() - 4, 'p') + "\r\n\r\n";
    ASSERT_EQ(fits.size(), 64u);
    EXPECT_EQ(round_trip(port_, fits), plain(200, "OK", "GET / ? []"));
    // One more pad byte, 65 in all, is refused.
    const std::string over = head + std::string(64 - head.size() - 3, 'p') + "\r\n\r\n";
    EXPECT_EQ(round_trip(port_, over),
              plain(431, "Request Header Fields Too Large", "request headers are too large\n"));
    // No terminator at all: refused once the block outgrows the limit.
    EXPECT_EQ(round_trip(port_, head + std::string(100, 'p')),
              plain(431, "Request Header Fields Too Large", "request headers are too large\n"));
}

TEST_F(HttpServer, HandlerFailuresBecome500) {
    start({}, [](const Request& request) -> Response {
        if (request.path() == "/throw") {
            throw std::runtime_error("boom");
        }
        if (request.path() == "/odd") {
            // A value not derived from std::exception, so there is no message to log.
            throw 7;
        }
        Response response = Response::text(200, "OK", "fine");
        // A header value holding a line break would start a second header on the wire; the server
        // answers 500 instead of sending it.
        response.headers.push_back({"X-Split", "a\r\nSet-Cookie: b"});
        return response;
    });
    EXPECT_EQ(round_trip(port_, "GET /throw HTTP/1.1\r\n\r\n"),
              plain(500, "Internal Server Error", "request handler failed\n"));
    EXPECT_TRUE(log_.contains("[http:error] request handler threw: boom"));
    EXPECT_EQ(round_trip(port_, "GET /odd HTTP/1.1\r\n\r\n"),
              plain(500, "Internal Server Error", "request handler failed\n"));
    EXPECT_TRUE(log_.contains("[http:error] request handler threw an unknown exception"));
    EXPECT_EQ(round_trip(port_, "GET /split HTTP/1.1\r\n\r\n"),
              plain(500, "Internal Server Error", "invalid response header\n"));
    EXPECT_TRUE(log_.contains("[http:error] response header holds a line break: X-Split"));
}

// Once part of a response is on the wire, a failure must not append a second
// response to it: the connection is closed and the failure logged.
TEST_F(HttpServer, FailureAfterSendingClosesWithoutA500) {
    start({}, [](const Request&) {
        // With a stream callback, the expected bytes hold only the status line and the response's
        // own header before the streamed data, with no length or Connection header.
        Response response = Response::text(200, "OK", "");
        response.headers.push_back({"Content-Type", "text/event-stream"});
        response.stream = [](keplin::net::ByteStream& stream) {
            std::string error;
            // This send reaches the client before the throw.
            stream.send_all("data: 1\n\n", error);
            throw std::runtime_error("stream broke");
        };
        return response;
    });
    // Nothing follows the streamed event; the connection just closes after it.
    EXPECT_EQ(round_trip(port_, "GET /events HTTP/1.1\r\n\r\n"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\ndata: 1\n\n");
    EXPECT_TRUE(log_.contains("[http:error] request handler threw: stream broke"));
}

TEST_F(HttpServer, SilentClientTimesOut) {
    start();
    auto stream = connect_to(port_);
    // A 10-second client timeout, so read_to_close waits for the server's reply instead of giving
    // up first.
    const timeval patient{10, 0};  // outlasts the server's own five seconds
    setsockopt(stream->native(), SOL_SOCKET, SO_RCVTIMEO, &patient, sizeof patient);
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(read_to_close(*stream), plain(408, "Request Timeout", "request timed out\n"));
    // A lower bound only, set under the server's deadline to allow for timing slack.
    EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::seconds(4));
}

// The deadline covers the whole request: a client that keeps sending one
// byte at a time is cut off when it passes, not served minutes later.
TEST_F(HttpServer, TricklingClientTimesOutAtTheDeadline) {
    start();
    auto stream = connect_to(port_);
    const timeval patient{10, 0};
    setsockopt(stream->native(), SOL_SOCKET, SO_RCVTIMEO, &patient, sizeof patient);
    // At one byte per 400 ms, these 47 bytes would take about 19 seconds to send.
    const std::string request = "GET / HTTP/1.1\r\nX-Pad: " + std::string(20, 'p') + "\r\n\r\n";
    const auto begun = std::chrono::steady_clock::now();
    std::thread trickle([&stream, &request] {
        for (const char byte : request) {
            std::string error;
            if (!stream->send_all(std::string_view(&byte, 1), error)) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
    });
    EXPECT_EQ(read_to_close(*stream), plain(408, "Request Timeout", "request timed out\n"));
    const auto waited = std::chrono::steady_clock::now() - begun;
    ::shutdown(stream->native(), SHUT_RDWR);
    trickle.join();
    // Between 4 and 7 seconds: the client is cut off near the deadline, long before the request
    // could finish.
    EXPECT_GE(waited, std::chrono::seconds(4));
    EXPECT_LT(waited, std::chrono::seconds(7));
}

TEST_F(HttpServer, BusyServerRefusesFromTheAcceptThread) {
    ServerOptions options;
    options.max_clients = 1;
    std::promise<void> release;
    // A shared_future can be copied into the handler, which the move-only promise cannot, and
    // every copy waits on the same release.
    std::shared_future<void> released = release.get_future().share();
    start(options, [released](const Request& request) {
        // The first request holds the only client slot until release.
        released.wait();
        return echo(request);
    });
    auto first = connect_to(port_);
    std::string error;
    ASSERT_TRUE(first->send_all("GET /slow HTTP/1.1\r\n\r\n", error));
    // The second client gets 503 while the first is still held.
    EXPECT_EQ(round_trip(port_, "GET / HTTP/1.1\r\n\r\n"), plain(503, "Service Unavailable", "server is busy\n"));
    release.set_value();
    // Once released, the first client still gets its own answer.
    EXPECT_EQ(read_to_close(*first), plain(200, "OK", "GET /slow ? []"));
}

TEST_F(HttpServer, StopEndsOpenConnectionsAndRestarts) {
    start();
    auto idle = connect_to(port_);
    // Accepted in order: once this answer is back, the idle client is in.
    round_trip(port_, "GET / HTTP/1.1\r\n\r\n");
    const auto begun = std::chrono::steady_clock::now();
    // stop must close the idle connection rather than wait out its request timeout, hence the
    // 3-second bound.
    server_->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(3));
    EXPECT_FALSE(server_->running());
    // A stopped server reports port 0.
    EXPECT_EQ(server_->port(), 0);
    EXPECT_EQ(read_to_close(*idle), "");
    // Stopping a server that is already stopped is allowed.
    server_->stop();

    // The same object starts again, and the test reads the new port from server_ rather than from
    // the stored port_.
    ASSERT_TRUE(server_->start());
    EXPECT_NE(server_->port(), 0);
    EXPECT_EQ(round_trip(server_->port(), "GET / HTTP/1.1\r\n\r\n"), plain(200, "OK", "GET / ? []"));
}

TEST(HttpOptions, InvalidOptionsAreRefused) {
    LogCapture log;
    ServerOptions tiny;
    // Each of these three options alone makes start fail.
    tiny.max_header_bytes = 15;
    ServerOptions no_clients;
    no_clients.max_clients = 0;
    ServerOptions no_backlog;
    no_backlog.backlog = 0;
    for (const ServerOptions& options : {tiny, no_clients, no_backlog}) {
        Server server(options, echo);
        EXPECT_FALSE(server.start());
    }
    // A null handler also makes start fail.
    Server no_handler({}, nullptr);
    EXPECT_FALSE(no_handler.start());
    // Passes if any of the four refusals logged this line.
    EXPECT_TRUE(log.contains("[http:error] refusing invalid server options"));

    Server first({}, echo);
    ASSERT_TRUE(first.start());
    ServerOptions taken;
    // Binding the port of a server that is still running fails, and the log names that port.
    taken.port = first.port();
    Server second(taken, echo);
    EXPECT_FALSE(second.start());
    EXPECT_TRUE(log.contains("[http:error] could not bind loopback listener on port " + std::to_string(taken.port) +
                             " (socket error "));
}

TEST(HttpForm, DecodesUrlEncodedFields) {
    std::vector<FormField> fields;
    std::string error;
    // + becomes a space and %41%62 becomes Ab. The empty field between && is skipped, flag has no
    // = and gets an empty value, and only the first = splits x=1=2.
    ASSERT_TRUE(parse_form_urlencoded("a+b=%41%62&&flag&x=1=2", fields, error));
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].name, "a b");
    EXPECT_EQ(fields[0].value, "Ab");
    EXPECT_EQ(fields[1].name, "flag");
    EXPECT_EQ(fields[1].value, "");
    EXPECT_EQ(fields[2].value, "1=2");

    // A short escape, a bare %, non-hex digits and a bad escape in a name all fail with the same
    // message.
    for (const char* bad : {"k=%4", "k=%", "k=%zz", "%g1=v"}) {
        std::vector<FormField> kept;
        EXPECT_FALSE(parse_form_urlencoded(std::string("ok=1&") + bad, kept, error)) << bad;
        EXPECT_EQ(error, "invalid percent-encoding in form data");
        // The ok=1 field, decoded before the bad one, stays in the output.
        EXPECT_EQ(kept.size(), 1u);
    }
}

}  // namespace
