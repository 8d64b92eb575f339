#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

// SHA-256 and SHA-512 over memory and whole files. Every executable, code
// module and memory card is identified by its SHA-256.
namespace keplin::content {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Sha512Digest = std::array<std::uint8_t, 64>;

Sha256Digest sha256(std::span<const std::uint8_t> data);
Sha512Digest sha512(std::span<const std::uint8_t> data);

// The error text is emptied on success and names the path on failure.
std::optional<Sha256Digest> sha256_file(const std::filesystem::path& path, std::string& error);
std::optional<Sha512Digest> sha512_file(const std::filesystem::path& path, std::string& error);

std::string sha256_hex(const Sha256Digest& digest);
std::string sha512_hex(const Sha512Digest& digest);

namespace detail {
// The portable compression whatever the processor offers, for checking the
// accelerated one against it.
Sha256Digest sha256_portable(std::span<const std::uint8_t> data);
}  // namespace detail

}  // namespace keplin::content
