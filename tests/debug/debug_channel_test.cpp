// The debug endpoint's protocol over loopback connections: each test lists
// on a channel of its own, and a thread of the test stands in for the game
// thread that takes the waiting command and answers it.
#include "psx/debug/DebugChannel.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "psx/debug/DbgServer.h"
#include "psx/game/Game.h"
#include "support/http_client.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"

namespace {

using namespace std::chrono_literals;
using testsupport::HttpAnswer;
using testsupport::postCommand;

// Fixture members are built in declaration order before the constructor body runs. The log capture
// and the port therefore exist when `listen` is called, and `owner` can bind to the Game's server
// because `machine` is built before it. `game` stays empty, so not joinable, unless a test starts
// a game thread.
class Endpoint : public ::testing::Test {
protected:
    // Listening happens in the body, after every member is built, so the capture already holds the
    // "listening on" line that the first test looks for.
    Endpoint() { channel.listen(port); }
    // Members are destroyed in reverse order, so `ran` goes before `game`'s own destructor would
    // join. The thread is stopped and joined here first, while `ran` and `channel`, which it uses,
    // still exist.
    ~Endpoint() override {
        if (game.joinable()) {
            game.request_stop();
            game.join();
        }
    }

    // The game thread: each command it takes is answered "ran <line>"
    // after `work`; the lines it ran are kept in order.
    void serve(std::chrono::milliseconds work = 0ms) {
        // `take` is later given this same owner, so the channel has to be claimed by it first. A
        // failed ASSERT here returns only from `serve`, and no thread is started.
        ASSERT_TRUE(channel.claim(owner));
        game = std::jthread([this, work](std::stop_token stop) {
            while (!stop.stop_requested()) {
                // An empty result means no command is waiting. The loop then sleeps 1 ms and polls
                // again, so it can notice a stop request between commands.
                const std::optional<psx::debug::DebugChannel::TakenCommand> taken = channel.take(owner);
                if (!taken) {
                    std::this_thread::sleep_for(1ms);
                    continue;
                }
                // `work` holds each command for that long. With 20 ms, six clients posting at once
                // are all waiting at the same time, which is what the concurrency test needs.
                std::this_thread::sleep_for(work);
                // Only this thread writes `ran`. Tests read it after `join`, so no lock is needed.
                ran.push_back(taken->line);
                // The answer is keyed by the taken command's sequence number, so it goes back to
                // the request that sent that command.
                channel.answer(taken->sequence, "ran " + taken->line + "\n");
            }
        });
    }
    // Builds a raw request: the start line, a Host header, a Content-Length taken from the body,
    // then `extra`, whose headers must carry their own CRLF, a blank line and the body. For
    // example, request("GET /command HTTP/1.1", host()) ends in "Content-Length: 0\r\n\r\n" with
    // no body.
    std::string request(std::string_view start, std::string_view host, std::string_view extra = {},
                        std::string_view body = {}) {
        return std::string(start) + "\r\nHost: " + std::string(host) +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + std::string(extra) + "\r\n" +
               std::string(body);
    }
    // This is the Host header a local tool on this port sends. The refusal cases change it one way
    // at a time.
    std::string host() const { return "127.0.0.1:" + std::to_string(port); }

    // Declared first so that it is capturing before the channel logs anything.
    testsupport::LogCapture log;
    std::uint16_t port = testsupport::freeLoopbackPort();
    psx::debug::DebugChannel channel;
    testsupport::NullRuntime runtime;
    // The Game is built over a runtime that does nothing. `owner` refers into it, so `machine`
    // must stay alive while the channel is claimed.
    std::unique_ptr<Game> machine = std::make_unique<Game>(runtime);
    DbgServer& owner = machine->dbgServer;
    std::jthread game;
    std::vector<std::string> ran;  // the game thread's, read after it stopped
};

// Each case sends one raw exchange and checks the status. The body is checked only where a
// non-empty body is expected, or where the status is 200.
TEST_F(Endpoint, LogsWhereItListensAndAnswersOnlyLocalToolsPostingToCommand) {
    EXPECT_TRUE(
        log.contains(fmt::format("[dbgsrv] listening on http://127.0.0.1:{}/command (ORVANTA_DEBUG_SERVER)", port)));
    // The channel is claimed so that a request which got through would have an owner to queue for.
    // The last check can then show that none did.
    ASSERT_TRUE(channel.claim(owner));
    const std::string forbidden = "refused: the debug server takes commands from local tools only\n";
    const std::string notFound = "POST one command line to /command\n";
    // From the top, the cases are: a foreign Origin, `Origin: null`, a foreign Host, a Host
    // without the port, and HTTP/1.0 with no Host, all 403. Then a GET, and another path even with
    // a localhost Host, both 404. A body that is only CRLF gets an empty 200. A Content-Length of
    // 2 << 20 = 2,097,152 bytes with no body sent gets 413.
    const struct {
        std::string request;
        int status;
        std::string body;
    } cases[] = {
        {request("POST /command HTTP/1.1", host(), "Origin: http://example.com\r\n", "pause"), 403, forbidden},
        {request("POST /command HTTP/1.1", host(), "Origin: null\r\n", "pause"), 403, forbidden},
        {request("POST /command HTTP/1.1", fmt::format("example.com:{}", port), {}, "pause"), 403, forbidden},
        {request("POST /command HTTP/1.1", "127.0.0.1", {}, "pause"), 403, forbidden},
        {"POST /command HTTP/1.0\r\nContent-Length: 5\r\n\r\npause", 403, forbidden},
        {request("GET /command HTTP/1.1", host()), 404, notFound},
        {request("POST /other HTTP/1.1", fmt::format("localhost:{}", port), {}, "pause"), 404, notFound},
        {request("POST /command HTTP/1.1", host(), {}, "\r\n"), 200, ""},
        {fmt::format("POST /command HTTP/1.1\r\nHost: {}\r\nContent-Length: {}\r\n\r\n", host(), 2 << 20), 413, ""},
    };
    for (const auto& c : cases) {
        const HttpAnswer answer = testsupport::httpExchange(port, c.request);
        // Failures are labelled with the first 80 characters of the request, enough to tell the
        // cases apart.
        EXPECT_EQ(answer.status, c.status) << c.request.substr(0, 80);
        if (!c.body.empty() || c.status == 200) {
            EXPECT_EQ(answer.body, c.body) << c.request.substr(0, 80);
        }
    }
    // This includes the CRLF-only body that got a 200: a blank line is answered without being
    // queued for the game.
    EXPECT_FALSE(channel.take(owner)) << "nothing was submitted";
}

TEST_F(Endpoint, LinesLoseTheirLineEndsAndTheQuitWordsNeverWaitForTheGame) {
    // Without a claimed owner, a quit word gets this answer and sets nothing.
    EXPECT_EQ(postCommand(port, "quit").body, "(debug server: no game owns the endpoint; nothing quits)\n");
    serve();
    // `postRequest` builds a local request to `target`, so the path and query can vary.
    const auto post = [&](std::string_view target, std::string_view body) {
        return testsupport::httpExchange(port, testsupport::postRequest(port, body, target));
    };
    EXPECT_EQ(post("/command", "pause\r\n").body, "ran pause\n");
    EXPECT_EQ(post("/command?x=1", "frame").body, "ran frame\n") << "the query is ignored";
    // Only the trailing CR and LF are stripped. The space before them stays, so the game sees "a b
    // ".
    EXPECT_EQ(post("/command", "a b \n\r\n").body, "ran a b \n") << "only CR and LF are taken off";
    // With a trailing space the line is no quit word, so it goes to the game like any other
    // command.
    EXPECT_EQ(post("/command", "quit ").body, "ran quit \n") << "not a quit word";
    EXPECT_FALSE(owner.takeQuitRequest());
    // Each quit word is answered "quitting" at once, without the game thread. `takeQuitRequest`
    // reports the flag and then clears it, so each word in turn must set it again.
    for (const std::string_view word : {"q", "quit", "exit\r\n"}) {
        const HttpAnswer answer = postCommand(port, word);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, "quitting\n");
        EXPECT_TRUE(owner.takeQuitRequest()) << word;
    }
    // The thread is joined before `ran` is read, because `ran` belongs to it.
    game.request_stop();
    game.join();
    // The quit words never reached the game thread. Only the four ordinary lines ran, in the order
    // they were posted.
    EXPECT_EQ(ran, (std::vector<std::string>{"pause", "frame", "a b ", "quit "}));
}

// The game thread answers one command at a time, each after 20 ms, while the six clients wait
// together. Every client must still get back the answer to its own line.
TEST_F(Endpoint, ClientsAtOnceEachGetTheirOwnAnswer) {
    serve(20ms);
    std::vector<std::future<HttpAnswer>> clients;
    // `std::launch::async` puts each post on its own thread, so all six requests are open at once.
    for (int i = 0; i < 6; ++i) {
        clients.push_back(
            std::async(std::launch::async, [this, i] { return postCommand(port, fmt::format("c{}", i)); }));
    }
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(clients[i].get().body, fmt::format("ran c{}\n", i));
    }
}

// The first client gives up on a command the game thread is stuck in; the
// next client's command arrives before the stuck one's late answer, and
// still runs and is answered.
TEST_F(Endpoint, AStuckCommandTimesOutAndItsLateAnswerNeitherReachesNorBlocksTheNext) {
    // The game thread below is hand-written: it takes "slow" and sits on it until "fast" has also
    // been taken.
    ASSERT_TRUE(channel.claim(owner));
    std::promise<void> slowTaken;
    // The lambda captures by reference. This is sound because the destructor joins the thread
    // while `slowTaken` and the other locals are gone only after the test body ends.
    game = std::jthread([&](std::stop_token stop) {
        std::optional<psx::debug::DebugChannel::TakenCommand> slow;
        while (!(slow = channel.take(owner))) {
            std::this_thread::sleep_for(1ms);
        }
        slowTaken.set_value();
        std::optional<psx::debug::DebugChannel::TakenCommand> next;
        // This waits until the command "fast" has been taken. It can arrive only after the stuck
        // client has timed out, because the test posts it after `stuck.get()` returns.
        while (!stop.stop_requested() && (!(next = channel.take(owner)) || next->line != "fast")) {
            std::this_thread::sleep_for(1ms);
        }
        // The slow command's client has already given up. This late answer must neither reach the
        // fast client nor stop the next answer.
        channel.answer(slow->sequence, "late\n");
        // Only this loop can produce "ran fast", which the fast client expects. So the test relies
        // on `take` handing out the fast command again here, although it was taken above and not
        // answered.
        while (!stop.stop_requested()) {
            if (const std::optional<psx::debug::DebugChannel::TakenCommand> taken = channel.take(owner)) {
                channel.answer(taken->sequence, "ran " + taken->line + "\n");
                return;
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    std::future<HttpAnswer> stuck = std::async(std::launch::async, [this] { return postCommand(port, "slow"); });
    // Waiting until the game thread holds the slow command means the time measured below is time
    // spent on a taken command.
    slowTaken.get_future().wait();
    const HttpAnswer timedOut = stuck.get();
    // The client returns no earlier than the channel's answer deadline.
    EXPECT_GE(std::chrono::steady_clock::now() - start, psx::debug::DebugChannel::kAnswerDeadline);
    // A timeout is still a 200. The body is the channel's fixed timeout text.
    EXPECT_EQ(timedOut.status, 200);
    EXPECT_EQ(timedOut.body, psx::debug::DebugChannel::kTimeoutText);
    EXPECT_EQ(postCommand(port, "fast").body, "ran fast\n");
}

}  // namespace
