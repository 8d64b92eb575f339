#pragma once

namespace psx::game {

// How a machine's run stands towards the product around it. `ended` is the
// title's own end of its run, which no title raises yet.
class SessionRun {
public:
    bool ended() const { return ended_; }
    void setPreview(bool value) { preview_ = value; }
    bool preview() const { return preview_; }
    void setReturnAvailable(bool value) { returnAvailable_ = value; }
    bool returnAvailable() const { return returnAvailable_; }
    void requestReturn() { returnRequested_ = true; }
    bool returnRequested() const { return returnRequested_; }

private:
    bool ended_ = false;
    bool preview_ = false;
    bool returnAvailable_ = false;
    bool returnRequested_ = false;
};

}  // namespace psx::game
