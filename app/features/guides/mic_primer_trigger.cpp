/*
 * Waits for the audio session to listen, then shows the microphone primer unless the stored flag
 * says it was shown before. Control runs from onSession through the coroutine prime to
 * showWhenRegistered, which may wait once more for the primer's registrar. Storage errors are
 * logged and do not stop the primer.
 */
#include "app/features/guides/mic_primer_trigger.h"

#include "app/features/audio/listener/audio_listener.h"
#include "app/features/guides/guide_flags.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/keychain/keychain.h"
#include "platform/toolkit/async.h"

namespace lintra {

MicPrimerTrigger::MicPrimerTrigger(Container& c, StateHolder<AudioSessionState>& session, MicPrimerState& primer,
                                   std::shared_ptr<SecretStore> store)
    : c_(c), primer_(primer), store_(std::move(store)) {
    sessionSub_ = session.listen([this](const AudioSessionState&, const AudioSessionState& next) { onSession(next); });
    // The session may already be listening, so its current state is checked too. sessionSub_ is
    // set by then, and onSession can cancel it.
    onSession(session.state());
}

MicPrimerTrigger::~MicPrimerTrigger() { *alive_ = false; }

void MicPrimerTrigger::onSession(const AudioSessionState& s) {
    if (started_ || !s.listening) return;
    started_ = true;
    sessionSub_.cancel();
    spawn(c_.scheduler(), prime());
}

QCoro::Task<> MicPrimerTrigger::prime() {
    // Taken as locals because this object may be destroyed during a wait; members are used again
    // only after the alive check.
    std::weak_ptr<bool> alive = alive_;
    std::shared_ptr<SecretStore> store = store_;
    AppLogger log = c_.read(appLogProvider).get(QStringLiteral("ui.micPrimer"));
    std::optional<QString> stored;
    try {
        auto reading = store->read(QString::fromLatin1(kMicPrimerShownKey));  // named, see GCC 12
        stored = co_await std::move(reading);
    } catch (const std::exception& e) {
        log.warn(QStringLiteral("primer flag could not be read: %1").arg(QString::fromUtf8(e.what())));
    }
    if (auto a = alive.lock(); !a || !*a) co_return;
    if (guideFlagSet(stored)) co_return;
    try {
        // Written before the primer is shown, so a run that ends while still waiting for the
        // registrar counts as shown. A failed write only means it may show again in a later run.
        auto writing = store->write(QString::fromLatin1(kMicPrimerShownKey), QStringLiteral("true"));
        co_await std::move(writing);
    } catch (const std::exception& e) {
        log.warn(QStringLiteral("primer flag could not be kept: %1").arg(QString::fromUtf8(e.what())));
    }
    if (auto a = alive.lock(); !a || !*a) co_return;
    showWhenRegistered();
}

// The registrar sits among the shell's overlays, which come after the first frame: until it has
// registered, the primer waits for it.
void MicPrimerTrigger::showWhenRegistered() {
    if (const MicPrimerShow show = primer_.state()) {
        // Ends the watch, so a later registration does not show the primer twice.
        primerSub_.cancel();
        waiting_ = false;
        c_.read(appLogProvider).get(QStringLiteral("ui.micPrimer")).info(QStringLiteral("MicPrimerShown"));
        spawn(c_.scheduler(), (*show)());
        return;
    }
    // A change that still brings no show function lands here again; the existing subscription is
    // kept.
    if (waiting_) return;
    waiting_ = true;
    primerSub_ = primer_.listen([this](const MicPrimerShow&, const MicPrimerShow&) { showWhenRegistered(); });
}

const Provider<SecretStore> micPrimerStoreProvider{"micPrimerStore", [](Container& c) -> std::unique_ptr<SecretStore> {
    return std::make_unique<GuideSecretStore>(makeKeychain(keychainBackendFromEnvironment(), c.scheduler()));
}};

const Provider<MicPrimerTrigger> micPrimerTriggerProvider{"micPrimerTrigger", [](Container& c) {
    return std::make_unique<MicPrimerTrigger>(c, c.read(audioListenerProvider), c.read(micPrimerProvider),
                                              c.share(micPrimerStoreProvider));
}};

}  // namespace lintra
