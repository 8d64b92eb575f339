#pragma once

class DbgServer;

namespace psx::debug {
class BugReportSession;
class Snapshotter;
}  // namespace psx::debug
namespace psx::game {
class FrameDriver;
}

namespace psx::frame {

// What the field loop asks of the machine around a Core beyond the devices
// and presentation services the Core is lent: the host services pumped at
// field boundaries, and the title's frame driver with the mark that its frame
// contract was checked. The machine that owns the Core lends it to the Core
// when it wires its members; a Core without one cannot run a field turn.
class FieldHost {
public:
    virtual ~FieldHost() = default;

    virtual DbgServer& debugServer() = 0;
    virtual psx::debug::BugReportSession& bugReports() = 0;
    virtual psx::debug::Snapshotter& snapshotter() = 0;
    // The title's frame driver; stops the process when its runtime made none.
    virtual psx::game::FrameDriver& requireFrameDriver() = 0;
    // Set once the title's frame contract was checked before its first step.
    virtual bool productPrepared() const = 0;
    virtual void markProductPrepared() = 0;
};

}  // namespace psx::frame
