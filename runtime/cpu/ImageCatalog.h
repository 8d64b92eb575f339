#pragma once

#include "psx/core/ExecutableWriteSource.h"
#include "psx/core/GuestAddressRange.h"

class Core;

namespace psx::cpu {

class DispatchEpoch;

// The code images resident in guest memory, each activation with its own
// identity. The guest executor's issue fills it in.
class ImageCatalog {
public:
    explicit ImageCatalog(DispatchEpoch& epoch) : epoch_(epoch) {}

private:
    DispatchEpoch& epoch_;
};

// Revokes translated code over a range some writer has just stored to.
void notifyExecutableWrite(Core& core, GuestAddressRange range, ExecutableWriteSource source);

}  // namespace psx::cpu
