/*
 * A single process-wide endpoint carries command lines from loopback HTTP clients to whichever
 * DbgServer has claimed it. One slot (command_, sequence_, pending_, reply_, answered_) is guarded
 * by mutex_ and changed_. An HTTP worker's submit waits for the slot to be free, writes its line
 * under a new sequence, and waits for the answer. On the game thread, take copies the line and
 * answer stores the reply only if the sequence still matches. Quit words skip the slot and set the
 * owner's quit flag directly.
 */
#include "psx/debug/DebugChannel.h"

#include <fmt/format.h>

#include <utility>

#include "keplin/log.h"
#include "psx/debug/DbgServer.h"

namespace psx::debug {

namespace {

constexpr std::string_view kChannel = "dbgsrv";
constexpr std::string_view kCommandPath = "/command";
constexpr std::uint64_t kMaxHeaderBytes = 16384;
constexpr std::uint64_t kMaxBodyBytes = 1048576;
constexpr std::uint64_t kMaxClients = 8;
constexpr std::int32_t kBacklog = 8;

keplin::http::Response plain(std::int32_t status, std::string reason, std::string body) {
    return keplin::http::Response::text(status, std::move(reason), std::move(body));
}

// Matching is exact after trailing CR/LF are trimmed, so "Quit" or "quit " goes to the slot as a
// normal command.
bool quitWord(std::string_view line) { return line == "q" || line == "quit" || line == "exit"; }

}  // namespace

DebugChannel DebugChannel::process;

DebugChannel::~DebugChannel() {
    // Its workers call back into this channel, so the listener goes first.
    server_.reset();
}

void DebugChannel::listen(int port) {
    std::lock_guard lock(mutex_);
    // A second call keeps the first listener and its port.
    if (server_ != nullptr) {
        return;
    }
    // The port is kept for the Host check in fromLocalTool.
    port_ = port;
    const keplin::http::ServerOptions options{.port = static_cast<std::uint16_t>(port),
                                              .bind = keplin::http::Bind::loopback,
                                              .max_header_bytes = kMaxHeaderBytes,
                                              .max_body_bytes = kMaxBodyBytes,
                                              .max_clients = kMaxClients,
                                              .backlog = kBacklog};
    server_ = std::make_unique<keplin::http::Server>(
        options, [this](const keplin::http::Request& request) { return respond(request); });
    if (server_->start()) {
        keplin::info(kChannel, "listening on http://127.0.0.1:{}/command (ORVANTA_DEBUG_SERVER)", port);
    } else {
        keplin::error(kChannel, "could not listen on 127.0.0.1:{}", port);
    }
}

bool DebugChannel::claim(DbgServer& server) {
    std::lock_guard lock(mutex_);
    // The first claimer wins, and the owner re-claiming also gets true.
    if (owner_ == nullptr) {
        owner_ = &server;
    }
    return owner_ == &server;
}

void DebugChannel::release(const DbgServer& server) {
    std::lock_guard lock(mutex_);
    if (owner_ == &server) {
        owner_ = nullptr;
    }
}

std::optional<DebugChannel::TakenCommand> DebugChannel::take(const DbgServer& server) {
    std::lock_guard lock(mutex_);
    if (owner_ != &server || !pending_) {
        return std::nullopt;
    }
    // Taking leaves pending_ set; the line stays in the slot until answer clears it.
    return TakenCommand{command_, sequence_};
}

void DebugChannel::answer(std::uint64_t takenSequence, std::string reply) {
    std::lock_guard lock(mutex_);
    // A submission that gave up meanwhile bumped the sequence, and the slot may
    // already hold the next client's command: neither is this answer's to touch.
    if (sequence_ == takenSequence) {
        pending_ = false;
        reply_ = std::move(reply);
        answeredSequence_ = takenSequence;
        answered_ = true;
    }
    // Waiters are woken even on a mismatch; each rechecks its own condition.
    changed_.notify_all();
}

std::string DebugChannel::submit(std::string_view line) {
    const auto deadline = std::chrono::steady_clock::now() + kAnswerDeadline;
    std::unique_lock lock(mutex_);
    // The slot is busy while a line waits or an answer for the current sequence is not yet
    // collected. A second client waits until the first resets answered_.
    const auto slotFree = [this] { return !pending_ && !(answered_ && answeredSequence_ == sequence_); };
    if (!changed_.wait_until(lock, deadline, slotFree)) {
        return std::string(kTimeoutText);
    }

    command_ = line;
    // The new sequence number identifies this submission's answer.
    const std::uint64_t mine = ++sequence_;
    pending_ = true;
    answered_ = false;
    changed_.notify_all();

    if (!changed_.wait_until(lock, deadline, [&] { return answered_ && answeredSequence_ == mine; })) {
        // On timeout the sequence is bumped so that a late answer mismatches. If mine is 5,
        // sequence_ becomes 6, and answer(5) is then ignored.
        pending_ = false;
        ++sequence_;
        answered_ = false;
        changed_.notify_all();
        return std::string(kTimeoutText);
    }
    // Resetting answered_ frees the slot, and the notify wakes the next waiting submitter.
    answered_ = false;
    changed_.notify_all();
    return std::move(reply_);
}

bool DebugChannel::requestQuit() {
    std::lock_guard lock(mutex_);
    if (owner_ == nullptr) {
        return false;
    }
    // The owner's flag is set while the channel lock is held, so the owner cannot be released
    // meanwhile.
    owner_->requestQuit();
    return true;
}

// A web page the developer visits may post to a loopback port too; its
// browser sends an Origin or a Host naming the page's site, never ours.
bool DebugChannel::fromLocalTool(const keplin::http::Request& request) const {
    // Any Origin header is refused. A missing Host is refused as well, and the port must match
    // exactly.
    if (request.header("Origin")) {
        return false;
    }
    const std::optional<std::string_view> host = request.header("Host");
    return host && (*host == fmt::format("127.0.0.1:{}", port_) || *host == fmt::format("localhost:{}", port_));
}

keplin::http::Response DebugChannel::respond(const keplin::http::Request& request) {
    if (!fromLocalTool(request)) {
        return plain(403, "Forbidden", "refused: the debug server takes commands from local tools only\n");
    }
    if (request.method != "POST" || request.path() != kCommandPath) {
        return plain(404, "Not Found", "POST one command line to /command\n");
    }

    std::string_view line = request.body;
    // Only trailing CR and LF are trimmed, so "frame\r\n" becomes "frame", and a body of only line
    // ends becomes empty.
    line = line.substr(0, line.find_last_not_of("\r\n") + 1);
    if (line.empty()) {
        // An empty line gets an empty 200 answer without touching the slot.
        return plain(200, "OK", "");
    }
    if (quitWord(line)) {
        return plain(200, "OK",
                     requestQuit() ? "quitting\n" : "(debug server: no game owns the endpoint; nothing quits)\n");
    }
    // The worker blocks here until the game thread answers or the deadline passes.
    return plain(200, "OK", submit(line));
}

}  // namespace psx::debug
