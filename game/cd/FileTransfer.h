#pragma once

#include <cstdint>
#include <string>

class Core;

namespace vlm::cd {

// The game's CD file transfers and file loads, served from the disc image:
// a whole file is copied into guest RAM in one host call, without driving
// the emulated CD controller, and the loader keeps the game's retry rule.
class FileTransfer {
public:
    struct Request {
        std::uint32_t name = 0;  // guest address of the file's disc name
        std::uint32_t destination = 0;
    };

    struct Result {
        bool ok = false;
        std::uint32_t bytes = 0;  // 1 for an empty file: the game takes 0 as failure
        std::string reason;       // empty on success
    };

    static constexpr std::uint32_t kMaxAttempts = 3;

    // "cd-file-transfer" and "cd-load-file".
    static void install(Core& core);
    // Copies the named file to the destination; a refusal copies what it
    // read before the fault and drops translated code over it.
    static Result transfer(Core& core, const Request& request);
};

}  // namespace vlm::cd
