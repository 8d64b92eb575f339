#include "psx/debug/DbgServer.h"

namespace {

// The server that answers the process's one debug endpoint; main thread only.
const DbgServer* endpointHolder = nullptr;

}  // namespace

DbgServer::~DbgServer() {
    if (endpointHolder == this) {
        endpointHolder = nullptr;
    }
}

bool DbgServer::claimEndpoint() {
    if (endpointHolder != nullptr && endpointHolder != this) {
        return false;
    }
    endpointHolder = this;
    return true;
}
