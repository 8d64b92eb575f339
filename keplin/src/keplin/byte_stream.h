#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "keplin/ipv4.h"

namespace keplin::net {

enum class ReadOutcome : std::int32_t {
    appended = 0,
    closed = 1,     // the peer closed the connection
    timed_out = 2,  // the socket's receive timeout expired
    failed = 3,
};

// "timed out", the caller's text for a closed peer, or "receive failed".
std::string describe(ReadOutcome outcome, std::string_view closed_text);

// Gives the socket a receive and a send timeout of five seconds each.
void set_socket_timeouts(int socket);

class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Writes every byte or fails with an error text.
    virtual bool send_all(std::string_view bytes, std::string& error) = 0;
    // Appends what one receive brings (up to 4,096 bytes); nothing on any
    // other outcome.
    virtual ReadOutcome read_some(std::string& buffer) = 0;
};

// An IPv4 TCP connection that owns its socket or borrows one: a borrowed
// descriptor is left open for its owner to close.
class TcpStream final : public ByteStream {
public:
    static std::unique_ptr<TcpStream> connect(const Endpoint& endpoint, std::string& error);
    static std::unique_ptr<TcpStream> borrow(int descriptor);

    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;
    ~TcpStream() override;

    bool send_all(std::string_view bytes, std::string& error) override;
    ReadOutcome read_some(std::string& buffer) override;
    int native() const { return socket_; }
    // From then on a receive waits no longer than the time left and times
    // out at once when none is: a peer that trickles bytes cannot hold the
    // stream past the deadline, which the per-receive socket timeout alone
    // allows.
    void set_read_deadline(std::chrono::steady_clock::time_point deadline) { read_deadline_ = deadline; }

private:
    TcpStream(int socket, bool owns) : socket_(socket), owns_(owns) {}
    bool readable_before_deadline() const;

    int socket_;
    bool owns_;
    std::optional<std::chrono::steady_clock::time_point> read_deadline_;
};

}  // namespace keplin::net
