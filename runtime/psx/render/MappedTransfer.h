#pragma once

#include <SDL3/SDL_gpu.h>

#include <cstdint>

namespace psx::render {

// A download transfer buffer mapped for reading for as long as this lives.
// It does not own the buffer; moving hands the mapping over.
class MappedTransfer {
public:
    // Empty: no mapping, as a failed download gives.
    MappedTransfer() = default;
    // Maps the buffer without cycling; exits with status 2 when SDL refuses.
    MappedTransfer(SDL_GPUDevice* device, SDL_GPUTransferBuffer* buffer);
    MappedTransfer(MappedTransfer&& other) noexcept;
    MappedTransfer& operator=(MappedTransfer&& other) noexcept;
    MappedTransfer(const MappedTransfer&) = delete;
    MappedTransfer& operator=(const MappedTransfer&) = delete;
    ~MappedTransfer();

    explicit operator bool() const { return data_ != nullptr; }
    const std::uint8_t* data() const { return data_; }

private:
    void unmap();

    SDL_GPUDevice* device_ = nullptr;
    SDL_GPUTransferBuffer* buffer_ = nullptr;
    const std::uint8_t* data_ = nullptr;
};

}  // namespace psx::render
