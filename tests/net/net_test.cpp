/*
 * Checks the IPv4 helpers and the TCP stream: dotted-quad parsing and formatting, endpoint
 * resolution, private-range classification, then byte exchange, close detection and who closes the
 * descriptor. Each TcpStream test first builds a LoopbackListener so that connect has a live port.
 * The refused-connection test lets its listener go out of scope so that the port it held is
 * closed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include "keplin/byte_stream.h"
#include "keplin/ipv4.h"
#include "net/loopback.h"

namespace {

using namespace keplin::net;

// fcntl with F_GETFD returns -1 for a descriptor this process does not have open, so this shows
// whether a stream closed what it held.
bool descriptor_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(Ipv4, ParsesOnlyFourDecimalParts) {
    EXPECT_EQ(parse_ipv4("127.0.0.1"), 0x7F000001u);
    // Zero-padded parts up to three digits are read as decimal, not octal: "010" is 10, so the
    // word is 0x0A0100FF.
    EXPECT_EQ(parse_ipv4("010.001.000.255"), 0x0A0100FFu);
    // Rejected: three or five parts, a part over 255, a four-digit part even when its value fits,
    // an empty part, any leading or trailing space or sign, and the empty string.
    for (const char* bad : {"1.2.3", "1.2.3.4.5", "256.1.1.1", "0001.2.3.4", "1..2.3", "1.2.3.4 ", "+1.2.3.4",
                            " 1.2.3.4", "1.2.3.", ""}) {
        EXPECT_FALSE(parse_ipv4(bad)) << bad;
    }
    EXPECT_EQ(format_ipv4(0x7F000001), "127.0.0.1");
    EXPECT_EQ(format_ipv4(0x0A0100FF), "10.1.0.255");
}

TEST(Ipv4, ResolvesEndpoints) {
    const auto direct = resolve_endpoint("127.0.0.1:8080");
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->address, 0x7F000001u);
    EXPECT_EQ(direct->port, 8080);

    // Host names resolve too; only the top octet is checked, so any 127.x address that localhost
    // yields passes.
    const auto named = resolve_endpoint("localhost:65535");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->address >> 24, 127u);
    EXPECT_EQ(named->port, 65535);

    // Port 0, a missing host or port, a port over 65535 and trailing non-digits must each fail.
    for (const char* bad : {"127.0.0.1:0", ":80", "127.0.0.1:", "127.0.0.1", "127.0.0.1:65536", "127.0.0.1:8a"}) {
        EXPECT_FALSE(resolve_endpoint(bad)) << bad;
    }
}

TEST(Ipv4, PrivateRanges) {
    struct Case {
        const char* address;
        bool is_private;
    };
    // The cases sit on both sides of each range edge: 172.31 is private and 172.32 is not, 100.64
    // is private and 100.128 is not, 192.168 is private and 192.169 is not.
    for (const Case& c :
         {Case{"172.16.0.1", true}, Case{"172.31.255.255", true}, Case{"172.32.0.0", false}, Case{"100.128.0.0", false},
          Case{"100.64.0.1", true}, Case{"10.9.8.7", true}, Case{"127.255.0.1", true}, Case{"169.254.3.4", true},
          Case{"192.168.1.1", true}, Case{"192.169.0.0", false}, Case{"8.8.8.8", false}}) {
        EXPECT_EQ(private_ipv4(*parse_ipv4(c.address)), c.is_private) << c.address;
    }
}

TEST(TcpStream, ExchangesBytesAndSeesTheClose) {
    LoopbackListener listener;
    std::string error;
    auto client = TcpStream::connect({0x7F000001, listener.port()}, error);
    ASSERT_TRUE(client) << error;
    const int server_fd = listener.accept();
    ASSERT_GE(server_fd, 0);
    auto server = TcpStream::borrow(server_fd);

    ASSERT_TRUE(client->send_all("ping", error));
    // An empty send must succeed and put nothing on the wire that the server would read.
    EXPECT_TRUE(client->send_all("", error));
    // read_some appends, so the "<" prefix must survive, and the loop lets the four bytes arrive
    // over more than one read.
    std::string received = "<";
    while (received.size() < 5) {
        ASSERT_EQ(server->read_some(received), ReadOutcome::appended);
    }
    EXPECT_EQ(received, "<ping");

    client.reset();
    // Resetting the client closes its socket, so the server's next read reports closed and appends
    // nothing.
    EXPECT_EQ(server->read_some(received), ReadOutcome::closed);
    EXPECT_EQ(received, "<ping");
    // describe passes the caller's text through for closed, but uses fixed text for timed_out and
    // failed.
    EXPECT_EQ(describe(ReadOutcome::closed, "peer went away"), "peer went away");
    EXPECT_EQ(describe(ReadOutcome::timed_out, "x"), "timed out");
    EXPECT_EQ(describe(ReadOutcome::failed, "x"), "receive failed");

    // A borrowed stream leaves the descriptor open when it is destroyed, so the test closes it
    // itself.
    server.reset();
    EXPECT_TRUE(descriptor_open(server_fd));
    ::close(server_fd);
}

TEST(TcpStream, OwnedSocketClosesWithTheStream) {
    LoopbackListener listener;
    std::string error;
    auto client = TcpStream::connect({0x7F000001, listener.port()}, error);
    ASSERT_TRUE(client);
    const int fd = client->native();
    client.reset();
    EXPECT_FALSE(descriptor_open(fd));
}

TEST(TcpStream, RefusedConnectionNamesTheEndpoint) {
    std::uint16_t port;
    {
        // The listener is destroyed at the end of this block, closing its socket, so connecting to
        // its port must be refused.
        LoopbackListener listener;
        port = listener.port();
    }
    std::string error;
    EXPECT_FALSE(TcpStream::connect({0x7F000001, port}, error));
    EXPECT_EQ(error, "cannot connect to 127.0.0.1:" + std::to_string(port));
}

}  // namespace
