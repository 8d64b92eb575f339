/*
 * Parses and formats IPv4 addresses as 32-bit numbers with the first part in the high byte,
 * resolves 'host:port' text into an Endpoint, and matches addresses against fixed prefixes.
 * resolve_endpoint tries parse_ipv4 first and asks the system resolver only for text that is not a
 * dotted quad.
 */
#include "keplin/ipv4.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netdb.h>
#include <sys/socket.h>

#include <charconv>

namespace keplin::net {
namespace {

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Takes the first IPv4 result of getaddrinfo and returns it in host byte order, the same order
// parse_ipv4 produces.
std::optional<std::uint32_t> resolve_host(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &results) != 0 || results == nullptr) {
        return std::nullopt;
    }
    const auto* first = reinterpret_cast<const sockaddr_in*>(results->ai_addr);
    const std::uint32_t address = ntohl(first->sin_addr.s_addr);
    freeaddrinfo(results);
    return address;
}

}  // namespace

std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = part < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view number = text.substr(0, dot);
        if (!all_digits(number) || number.size() > 3) {
            return std::nullopt;
        }
        unsigned value = 0;
        std::from_chars(number.data(), number.data() + number.size(), value);
        if (value > 255) {
            return std::nullopt;
        }
        address = address << 8 | value;
        text.remove_prefix(part < 3 ? dot + 1 : dot);
    }
    return address;
}

std::string format_ipv4(std::uint32_t address) {
    return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
}

std::optional<Endpoint> resolve_endpoint(std::string_view text) {
    // The last colon splits host from port; the port must be plain digits from 1 to 65535.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) {
        return std::nullopt;
    }
    const std::string_view port_text = text.substr(colon + 1);
    unsigned port = 0;
    if (!all_digits(port_text) ||
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), port).ec != std::errc{} || port < 1 ||
        port > 65535) {
        return std::nullopt;
    }

    const std::string_view host = text.substr(0, colon);
    std::optional<std::uint32_t> address = parse_ipv4(host);
    if (!address) {
        address = resolve_host(std::string(host));
    }
    if (!address) {
        return std::nullopt;
    }
    return Endpoint{*address, static_cast<std::uint16_t>(port)};
}

// within compares the top prefix bits: for prefix 16, 0xC0A80105 >> 16 is 0xC0A8, equal to
// 0xC0A80000 >> 16, so it matches.
bool private_ipv4(std::uint32_t address) {
    const auto within = [address](std::uint32_t network, int prefix) {
        return (address >> (32 - prefix)) == (network >> (32 - prefix));
    };
    return within(0x0A000000, 8) || within(0x64400000, 10) || within(0x7F000000, 8) || within(0xA9FE0000, 16) ||
           within(0xAC100000, 12) || within(0xC0A80000, 16);
}

}  // namespace keplin::net
