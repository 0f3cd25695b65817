#pragma once

namespace lintra {

// How the gateway link and the HTTP callers tell the network status what they see. The network
// status implements it and swallows its own failures, so reporting never fails the caller.
class NetHealthReporter {
public:
    virtual ~NetHealthReporter() = default;
    virtual void healthOk() = 0;      // the gateway answered something
    virtual void healthFailed() = 0;  // a dial, a socket or a request failed at transport level
    virtual void sendHeld() = 0;      // a send was refused while the link waits after a refusal
    // false: socket after socket of the session opened and was lost without an answer to its
    // sync, so the gateway does not answer on that route, whatever its other answers say; true
    // once a socket's sync is answered again.
    virtual void socketRouteAnswers(bool answers) { (void)answers; }
};

}  // namespace lintra
