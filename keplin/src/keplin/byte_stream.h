#pragma once

#include <cstdint>
#include <memory>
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

private:
    TcpStream(int socket, bool owns) : socket_(socket), owns_(owns) {}

    int socket_;
    bool owns_;
};

}  // namespace keplin::net
