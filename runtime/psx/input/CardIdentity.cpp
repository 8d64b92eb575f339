/*
 * Renders a card identity as log text. Only the SHA-256 kind shows its digest in hex, and any kind
 * byte above two reads "invalid".
 */
#include "psx/input/CardIdentity.h"

namespace psx::input {

std::string CardIdentity::describe() const {
    switch (kind) {
        case kUnknown:
            return "unknown";
        case kNoImage:
            return "no card image";
        case kSha256:
            return "sha256 " + keplin::content::sha256_hex(digest);
        default:
            return "invalid";
    }
}

}  // namespace psx::input
