/*
 * Keeps a download transfer buffer mapped for the object's lifetime. The constructor maps it and
 * reports through failSetup when mapping fails. unmap acts only while data_ is set and then clears
 * it, so a mapping is released once. A move nulls the source's pointer, so only the new owner
 * unmaps.
 */
#include "psx/render/MappedTransfer.h"

#include <utility>

#include "psx/render/SetupFailure.h"

namespace psx::render {

MappedTransfer::MappedTransfer(SDL_GPUDevice* device, SDL_GPUTransferBuffer* buffer)
    : device_(device), buffer_(buffer) {
    data_ = static_cast<const std::uint8_t*>(SDL_MapGPUTransferBuffer(device, buffer, false));
    if (data_ == nullptr) {
        failSetup("SDL_MapGPUTransferBuffer");
    }
}

MappedTransfer::MappedTransfer(MappedTransfer&& other) noexcept
    : device_(other.device_), buffer_(other.buffer_), data_(std::exchange(other.data_, nullptr)) {}

MappedTransfer& MappedTransfer::operator=(MappedTransfer&& other) noexcept {
    if (this != &other) {
        // Drops this object's own mapping before taking the other's, so assignment never strands
        // one.
        unmap();
        device_ = other.device_;
        buffer_ = other.buffer_;
        data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
}

MappedTransfer::~MappedTransfer() { unmap(); }

void MappedTransfer::unmap() {
    if (data_ != nullptr) {
        SDL_UnmapGPUTransferBuffer(device_, buffer_);
        data_ = nullptr;
    }
}

}  // namespace psx::render
