#include "app/features/gateway_wiring/socket_holder/retry_gate_holder.h"

#include "app/features/gateway_wiring/socket_holder/ws_connection_holder.h"

namespace lintra {

RetryLinkGateHolder::RetryLinkGateHolder(Container& c) : c_(c) {
    NetLinkFeed& feed = c.read(netLinkFeedProvider);
    WsConnectionHolder& sockets = c.read(wsConnectionProvider);
    follow();
    sockets_ = QObject::connect(&sockets, &HolderSignals::changed, this, [this] {
        follow();
        emit changed();
    });
    online_ = QObject::connect(&feed, &NetLinkFeed::onlineChanged, this, [this](bool online) {
        if (own_) own_->onLink(online);
    });
    verdict_ = QObject::connect(&feed, &NetLinkFeed::verdict, this, [this] { gate().onVerdict(); });
    // Registered last: a holder whose making failed has nothing to dispose.
    c.onDispose([this] { dispose(); });
}

RetryLinkGateHolder::~RetryLinkGateHolder() { dispose(); }

// At the engine's disposal: the retries parked at this holder's gate are called off while the
// holders they resume into are all still there.
void RetryLinkGateHolder::dispose() {
    if (disposed_) return;
    disposed_ = true;
    QObject::disconnect(sockets_);
    QObject::disconnect(online_);
    QObject::disconnect(verdict_);
    if (own_) own_->dispose();
}

// The socket disposes its own gate when it closes for good; this holder's gate is disposed when a
// socket replaces it, so the retries parked there end as the holder's rebuild would end them.
void RetryLinkGateHolder::follow() {
    if (disposed_) return;
    auto socket = c_.read(wsConnectionProvider).connection();
    if (socket && socket == socket_) return;
    socket_ = std::move(socket);
    if (socket_) {
        if (own_) {
            auto old = std::move(own_);
            old->dispose();
        }
        return;
    }
    if (!own_) own_ = std::make_unique<RetryLinkGate>(monoClock(c_), c_.read(netLinkFeedProvider).online(), true);
}

RetryLinkGate& RetryLinkGateHolder::gate() { return socket_ ? socket_->retryGate() : *own_; }

const Provider<RetryLinkGateHolder> retryLinkGateProvider{"retryLinkGate", [](Container& c) {
    return std::make_unique<RetryLinkGateHolder>(c);
}};

}  // namespace lintra
