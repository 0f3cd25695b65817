#pragma once

#include "app/infrastructure/gateway/allowance/retry_link_gate.h"
#include "app/infrastructure/gateway/socket/ws_connection.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <memory>

namespace lintra {

// The gate AI retries park at. While the active session has a socket it is the socket's own gate,
// which the link drives; without one it is a gate of this holder that follows the network status
// and parks on any retryable failure. Every verdict of the network status reaches the gate in use.
// Read gate() at each use: a socket coming or going changes it (and announces the change).
class RetryLinkGateHolder : public HolderSignals {
public:
    explicit RetryLinkGateHolder(Container& c);
    ~RetryLinkGateHolder() override;
    RetryLinkGate& gate();

private:
    void follow();
    void dispose();

    Container& c_;
    bool disposed_ = false;
    std::shared_ptr<WsConnection> socket_;
    std::unique_ptr<RetryLinkGate> own_;
    QMetaObject::Connection sockets_;
    QMetaObject::Connection online_;
    QMetaObject::Connection verdict_;
};

extern const Provider<RetryLinkGateHolder> retryLinkGateProvider;

}  // namespace lintra
