#pragma once

#include "psx/cpu/GteRawState.h"

namespace psx::cpu {
class Gte;
}

namespace psx::present {

// Saves the whole GTE state and puts it back when it goes, around code that
// borrows the GTE.
class GteGuard {
public:
    explicit GteGuard(psx::cpu::Gte& gte);
    ~GteGuard();
    GteGuard(const GteGuard&) = delete;
    GteGuard& operator=(const GteGuard&) = delete;

private:
    psx::cpu::Gte& gte_;
    psx::cpu::GteRawState saved_;
};

}  // namespace psx::present
