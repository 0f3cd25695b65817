#pragma once

#include "app/domain/settings/settings.h"
#include "app/infrastructure/gateway/socket/ws_connection.h"
#include "platform/state/state_holder.h"

#include <memory>
#include <optional>

namespace lintra {

// The id of the active session (room); none until one is set.
class ActiveSessionIdNotifier : public StateHolder<std::optional<QString>> {
public:
    explicit ActiveSessionIdNotifier(Container& c) : c_(c) {}
    // Binds the diagnostic session id every time, and changes the state only when it differs.
    void set(std::optional<QString> id);

private:
    Container& c_;
};
extern const Provider<ActiveSessionIdNotifier> activeSessionIdProvider;

// How the session socket reports the gateway's health, until the network status takes it over:
// a reporter that tells nobody.
class WsHealthSeam {
public:
    WsHealthSeam();
    std::shared_ptr<NetHealthReporter> reporter;
};
extern const Provider<WsHealthSeam> wsHealthSeamProvider;

// The session socket of the active session when the AI routing selects it; none otherwise. A new
// session id or gateway address closes the old socket and opens a new connection. The socket's
// frame flags follow the settings, a return to the foreground wakes sign-in and link, and a
// column added asks for the link. The socket closes for good when the engine is disposed, while
// the work waiting on it can still end into the holders it belongs to.
class WsConnectionHolder : public HolderSignals {
public:
    explicit WsConnectionHolder(Container& c);
    ~WsConnectionHolder() override;
    std::shared_ptr<WsConnection> connection() const { return connection_; }

private:
    void rebuild();
    void followManager();
    void applySettings(const Settings& s);
    void dispose();

    Container& c_;
    bool disposed_ = false;
    std::shared_ptr<WsConnection> connection_;
    QString key_;
    Subscription routing_, session_, config_, manager_, settings_, lifecycle_;
    QMetaObject::Connection recovered_;
};
extern const Provider<WsConnectionHolder> wsConnectionProvider;

}  // namespace lintra
