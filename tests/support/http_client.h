#pragma once

// A client of a loopback HTTP endpoint for tests and benches: one request
// per connection, its answer read until the server closes. Header only; the
// binary links keplin.
//
//   const auto answer = testsupport::postCommand(port, "frame");
//   EXPECT_EQ(answer.status, 200);

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "keplin/byte_stream.h"

namespace testsupport {

struct HttpAnswer {
    int status = 0;  // 0 when no answer came
    std::string body;
};

// Sends the bytes as they stand and parses what comes back.
inline HttpAnswer httpExchange(std::uint16_t port, std::string_view request) {
    constexpr std::uint32_t kLoopback = 0x7F000001;
    std::string error;
    const auto stream = keplin::net::TcpStream::connect({kLoopback, port}, error);
    if (stream == nullptr || !stream->send_all(request, error)) {
        return {};
    }
    std::string received;
    while (stream->read_some(received) == keplin::net::ReadOutcome::appended) {
    }
    const std::size_t space = received.find(' ');
    const std::size_t head = received.find("\r\n\r\n");
    if (space == std::string::npos || head == std::string::npos) {
        return {};
    }
    return {std::stoi(received.substr(space + 1, 3)), received.substr(head + 4)};
}

// A POST of the body to the target, naming the endpoint as a local tool
// does; `headers` are extra lines, each ended by CR LF.
inline std::string postRequest(std::uint16_t port, std::string_view body, std::string_view target = "/command",
                               std::string_view headers = {}) {
    return "POST " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + std::string(headers) + "\r\n" +
           std::string(body);
}

inline HttpAnswer postCommand(std::uint16_t port, std::string_view line) {
    return httpExchange(port, postRequest(port, line));
}

// A loopback port nothing listens on at the moment of asking.
inline std::uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace testsupport
