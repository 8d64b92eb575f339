/*
 * Provides blocking IPv4 TCP streams over POSIX sockets. connect opens and owns a socket; borrow
 * wraps a descriptor owned elsewhere. Sends loop until every byte is out, and each read appends up
 * to 4 KiB from one receive. connect gives the socket five-second send and receive timeouts. An
 * optional read deadline adds a poll before each receive, which caps the total time spent reading.
 * Read results come back as ReadOutcome values, which describe turns into text.
 */
#include "keplin/byte_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace keplin::net {
namespace {

constexpr int kTimeoutSeconds = 5;

}  // namespace

void set_socket_timeouts(int socket) {
    const timeval timeout{kTimeoutSeconds, 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

std::string describe(ReadOutcome outcome, std::string_view closed_text) {
    switch (outcome) {
        // Any outcome other than timed_out or closed, appended included, yields "receive failed".
        case ReadOutcome::timed_out:
            return "timed out";
        case ReadOutcome::closed:
            return std::string(closed_text);
        default:
            return "receive failed";
    }
}

std::unique_ptr<TcpStream> TcpStream::connect(const Endpoint& endpoint, std::string& error) {
    // SOCK_CLOEXEC keeps the socket from passing to child processes across exec.
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        error = "cannot create a socket";
        return nullptr;
    }
    // The socket is wrapped before connecting, so the failure return below closes it through the
    // destructor.
    std::unique_ptr<TcpStream> stream(new TcpStream(socket, true));
    set_socket_timeouts(socket);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(endpoint.address);
    address.sin_port = htons(endpoint.port);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = "cannot connect to " + format_ipv4(endpoint.address) + ":" + std::to_string(endpoint.port);
        return nullptr;
    }
    return stream;
}

// No timeouts are set on a borrowed descriptor, and owns_ is false, so the destructor leaves it
// open.
std::unique_ptr<TcpStream> TcpStream::borrow(int descriptor) {
    return std::unique_ptr<TcpStream>(new TcpStream(descriptor, false));
}

TcpStream::~TcpStream() {
    if (owns_ && socket_ != -1) {
        ::close(socket_);
    }
}

bool TcpStream::send_all(std::string_view bytes, std::string& error) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE. A partial send advances bytes and the loop sends the rest.
        const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        // A zero return also counts as failure so the loop cannot spin. A send timeout returns -1
        // with EAGAIN and lands here too.
        if (sent <= 0) {
            error = "send failed";
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool TcpStream::readable_before_deadline() const {
    using namespace std::chrono;
    for (;;) {
        // ceil rounds 0.3 ms left up to 1 ms, so poll waits instead of returning at once with
        // zero. The remaining time is recomputed after each EINTR.
        const auto left = ceil<milliseconds>(*read_deadline_ - steady_clock::now());
        if (left <= milliseconds::zero()) {
            return false;
        }
        pollfd watched{socket_, POLLIN, 0};
        const int ready = ::poll(
            &watched, 1, static_cast<int>(std::min<milliseconds::rep>(left.count(), std::numeric_limits<int>::max())));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // An error or a hang-up is for the receive to report.
        return ready != 0;
    }
}

ReadOutcome TcpStream::read_some(std::string& buffer) {
    char chunk[4096];
    // On a passed deadline the buffer is left untouched and the receive is never attempted.
    if (read_deadline_ && !readable_before_deadline()) {
        return ReadOutcome::timed_out;
    }
    for (;;) {
        const ssize_t received = ::recv(socket_, chunk, sizeof chunk, 0);
        if (received > 0) {
            buffer.append(chunk, static_cast<std::size_t>(received));
            return ReadOutcome::appended;
        }
        if (received == 0) {
            return ReadOutcome::closed;
        }
        if (errno == EINTR) {
            continue;
        }
        // An expired SO_RCVTIMEO surfaces from recv as EAGAIN or EWOULDBLOCK, so it maps to
        // timed_out.
        return errno == EAGAIN || errno == EWOULDBLOCK ? ReadOutcome::timed_out : ReadOutcome::failed;
    }
}

}  // namespace keplin::net
