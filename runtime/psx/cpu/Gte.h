#pragma once

class Core;

namespace psx::cpu {

// The geometry coprocessor bridge of one machine. The GTE issue fills it in.
class Gte {
public:
    explicit Gte(Core& core) : core_(core) {}

    void release() {}

private:
    Core& core_;
};

}  // namespace psx::cpu
