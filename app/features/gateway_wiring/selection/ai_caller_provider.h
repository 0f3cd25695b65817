#pragma once
// Which caller the application's AI work goes through: the session socket's when the routing and
// an active session allow it, plain HTTP otherwise; and the HTTP caller of the online voices.

#include "app/infrastructure/gateway/ai/ai_caller.h"
#include "app/infrastructure/gateway/ai/vexa_backend_caller.h"
#include "app/infrastructure/gateway/ws_ai/ws_ai_caller.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <functional>
#include <memory>

namespace lintra {

// The room context of the live session, as the socket caller hands it to the gateway. The session
// engine plugs its reader in; until then there is none.
struct AiRoomContextSource {
    std::function<QString()> read = [] { return QString(); };
};
extern const Provider<AiRoomContextSource> aiRoomContextProvider;

// The settings readers of the socket caller; each reads the settings in force when it is called.
WsCallerSettings wsCallerSettingsOf(Container& c);

// Holds the application's AI caller and rebuilds it whenever the routing, the gateway
// configuration, the sign-in manager, the allowance breaker or (with the socket selected) the
// session socket changes; the HTTP caller it made before is closed then, and the one in use when
// the engine is disposed. The socket itself belongs to the socket holder and is never closed here.
class AiCallerHolder : public HolderSignals {
public:
    explicit AiCallerHolder(Container& c);
    ~AiCallerHolder() override;
    std::shared_ptr<AiCaller> caller() const { return caller_; }
    // The socket caller in use, none when the calls go over HTTP.
    std::shared_ptr<WsAiCaller> socketCaller() const { return socketCaller_; }

private:
    struct Inputs {
        QString routing;
        VexaBackendConfig config;
        std::shared_ptr<AuthManager> manager;
        std::shared_ptr<PassAllowance> allowance;
        std::shared_ptr<WsConnection> socket;
        bool operator==(const Inputs&) const = default;
    };
    Inputs inputs() const;
    void rebuild();
    void useHttp(const Inputs& in, const QString& reason);
    void closeOwned();
    void dispose();

    Container& c_;
    bool disposed_ = false;
    std::optional<Inputs> built_;
    std::shared_ptr<AiCaller> caller_;
    std::shared_ptr<WsAiCaller> socketCaller_;
    std::shared_ptr<VexaBackendCaller> owned_;  // the HTTP caller, or the socket caller's fallback
    Subscription routing_, config_;
    QMetaObject::Connection manager_, allowance_, socket_;
};
extern const Provider<AiCallerHolder> aiCallerProvider;

// Holds the HTTP caller of the online voices: signed only when a gateway is configured, never
// warmed up, closed when replaced.
class SpeechCallerHolder : public HolderSignals {
public:
    explicit SpeechCallerHolder(Container& c);
    ~SpeechCallerHolder() override;
    std::shared_ptr<VexaBackendCaller> caller() const { return caller_; }

private:
    void rebuild();
    void dispose();

    Container& c_;
    bool disposed_ = false;
    std::shared_ptr<VexaBackendCaller> caller_;
    Subscription config_;
    QMetaObject::Connection manager_, allowance_;
};
extern const Provider<SpeechCallerHolder> speechCallerProvider;

// A caller that hands every call to the one the holder holds when the call starts, and keeps that
// one alive until the call is over: for users made once that must follow the selection.
std::shared_ptr<AiCaller> currentAiCaller(Container& c);

}  // namespace lintra
