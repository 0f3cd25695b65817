#pragma once
// When the microphone primer shows: the first time the room's audio session listens on this
// device, so the people at the screen learn that the microphone is heard as it starts (the session
// does not wait for it). That it was shown is kept in the guides' store, so it shows once per
// device; a store that cannot be read shows it again rather than never.

#include "app/features/audio/listener/audio_session_state.h"
#include "app/features/provisioning/status/provisioning_status.h"
#include "app/infrastructure/storage/secret_store.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace lintra {

inline constexpr const char* kMicPrimerShownKey = "onboarding.micPrimer.shown";

class MicPrimerTrigger {
public:
    MicPrimerTrigger(Container& c, StateHolder<AudioSessionState>& session, MicPrimerState& primer,
                     std::shared_ptr<SecretStore> store);
    ~MicPrimerTrigger();
    MicPrimerTrigger(const MicPrimerTrigger&) = delete;
    MicPrimerTrigger& operator=(const MicPrimerTrigger&) = delete;

    // Whether this run has started priming (it does so at most once).
    bool started() const { return started_; }

private:
    void onSession(const AudioSessionState& s);
    void showWhenRegistered();
    QCoro::Task<> prime();

    Container& c_;
    MicPrimerState& primer_;
    std::shared_ptr<SecretStore> store_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool started_ = false;
    bool waiting_ = false;
    Subscription sessionSub_, primerSub_;
};

// The store of the primer's flag: the guides' keychain service.
extern const Provider<SecretStore> micPrimerStoreProvider;
// Reading it starts the watch.
extern const Provider<MicPrimerTrigger> micPrimerTriggerProvider;

}  // namespace lintra
