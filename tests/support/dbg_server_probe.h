#pragma once

#include <atomic>
#include <cstdint>

#include "psx/debug/DbgServer.h"

// The debug server's pause state as its tests read and set it.
struct DbgServerProbe {
    DbgServer& server;

    bool& paused() { return server.paused_; }
    std::int32_t& stepCredit() { return server.stepCredit_; }
    std::atomic<bool>& quitRequested() { return server.quitRequested_; }
};
