#pragma once

#include <cstdint>
#include <string>

#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"

class Core;

namespace psx::state {

// What a title keeps natively, outside the emulated machine, travels in a
// state file as its "title" section through this port. The machine capture
// calls `save` after the machine sections are written; the restore calls
// `load` before any machine section is read, and `restored` once after the
// last one, so a port may rebuild whatever it derives from guest memory.
class NativeStatePort {
public:
    virtual ~NativeStatePort() = default;
    // Names the port in messages only: the file always calls the section "title".
    virtual const char* sectionName() const = 0;
    // A file whose stored version differs is refused before any reader runs.
    virtual std::uint32_t version() const = 0;
    virtual bool save(psx::platform::BlobWriter& writer, std::string& error) const = 0;
    virtual bool load(psx::platform::BlobReader& reader, std::string& error) = 0;
    virtual void restored(Core& core) = 0;
};

}  // namespace psx::state
