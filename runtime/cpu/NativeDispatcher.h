#pragma once

#include <memory>

#include "cpu/OverrideDifferential.h"

class Core;

namespace psx::cpu {

// The machine's registry of native overrides and the classification of guest
// pcs into host services. The guest executor's issue fills it in.
class NativeDispatcher {
public:
    explicit NativeDispatcher(Core& core) : core_(core) {}

    void attachDifferential(std::unique_ptr<OverrideDifferential> differential) {
        differential_ = std::move(differential);
    }

private:
    Core& core_;
    std::unique_ptr<OverrideDifferential> differential_;
};

}  // namespace psx::cpu
