#pragma once

class Core;

namespace vlm::cd {

// The game's CD file transfers and file loads, served from the disc image.
// Until its overrides are installed here, the game's own routines run.
class FileTransfer {
public:
    static void install(Core&) {}
};

}  // namespace vlm::cd
