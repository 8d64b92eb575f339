#pragma once

#include <cstdint>

namespace psx::audio {

// A title's processing of each display field's mixed output: it may change
// the interleaved left, right frames in place before they are measured,
// captured and played.
class AudioProcessor {
public:
    virtual ~AudioProcessor() = default;
    virtual void process(std::int16_t* frames, int count) = 0;
};

}  // namespace psx::audio
