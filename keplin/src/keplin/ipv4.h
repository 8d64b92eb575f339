#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keplin::net {

struct Endpoint {
    std::uint32_t address = 0;  // host order: the first dotted number in the high byte
    std::uint16_t port = 0;
};

// Exactly four decimal numbers of at most three characters each, at most 255,
// separated by single dots; leading zeros are decimal (010 is 10).
std::optional<std::uint32_t> parse_ipv4(std::string_view text);

std::string format_ipv4(std::uint32_t address);

// "host:port" split at the last colon, port 1-65535. A host that is not a
// dotted address goes to the system resolver; its first IPv4 answer wins.
std::optional<Endpoint> resolve_endpoint(std::string_view text);

// 10/8, 100.64/10, 127/8, 169.254/16, 172.16/12 and 192.168/16.
bool private_ipv4(std::uint32_t address);

}  // namespace keplin::net
