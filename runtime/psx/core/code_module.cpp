#include "psx/core/code_module.h"

#include "keplin/content.h"

namespace psx::code_module {

Digest digest(std::span<const std::uint8_t> bytes) {
    const keplin::content::Sha256Digest sha = keplin::content::sha256(bytes);
    std::uint64_t value = 0;
    for (unsigned i = 0; i < 8; ++i)
        value = value << 8 | sha[i];
    return {keplin::content::sha256_hex(sha), value};
}

}  // namespace psx::code_module
