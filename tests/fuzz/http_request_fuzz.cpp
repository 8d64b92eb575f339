// One HTTP request read from memory, cut into receives whose sizes the
// input's first byte chooses, within small limits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "keplin/byte_stream.h"
#include "keplin/http.h"

namespace {

// Serves the input in pieces of at most piece_ bytes per read_some, then reports closed once
// empty. Sends are dropped and always report success.
class MemoryStream final : public keplin::net::ByteStream {
public:
    MemoryStream(std::string_view input, std::size_t piece) : input_(input), piece_(piece) {}

    bool send_all(std::string_view, std::string&) override { return true; }

    keplin::net::ReadOutcome read_some(std::string& buffer) override {
        if (input_.empty()) {
            return keplin::net::ReadOutcome::closed;
        }
        // With 10 bytes left and a piece of 4, reads return 4, 4, 2, then closed.
        const std::string_view taken = input_.substr(0, piece_);
        buffer.append(taken);
        input_.remove_prefix(taken.size());
        return keplin::net::ReadOutcome::appended;
    }

private:
    std::string_view input_;
    std::size_t piece_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    keplin::http::ServerOptions options;
    // Limits small enough that short fuzz inputs can exceed them.
    options.max_header_bytes = 1024;
    options.max_body_bytes = 4096;
    // Piece size is 1 + byte % 64, i.e. 1..64, never zero, so each read consumes input.
    MemoryStream stream({reinterpret_cast<const char*>(data) + 1, size - 1}, 1 + data[0] % 64);
    keplin::http::detail::Refusal refusal;
    // A refused request yields nothing, so the form parser runs only on requests that were read.
    if (const auto request = keplin::http::detail::read_request(stream, options, refusal)) {
        (void)request->path();
        (void)request->query();
        (void)request->header("content-type");
        std::vector<keplin::http::FormField> fields;
        std::string error;
        keplin::http::parse_form_urlencoded(request->body, fields, error);
    }
    return 0;
}
