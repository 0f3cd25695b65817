/*
 * Supplies the base audio listener, the text form of an add result and the rule that bars the
 * microphone.
 */
#include "app/features/audio/listener/audio_listener.h"

namespace lintra {

const Provider<AudioListenerNotifier> audioListenerProvider{
    "audioListener", [](Container&) { return std::make_unique<AudioListenerNotifier>(); }};

QString vexaAddResultText(VexaAddResult r) {
    switch (r) {
        case VexaAddResult::ok: return QStringLiteral("VexaAddResult.ok");
        case VexaAddResult::awaiting: return QStringLiteral("VexaAddResult.awaiting");
        case VexaAddResult::failure: return QStringLiteral("VexaAddResult.failure");
    }
    return {};
}

bool activationBarredBy(const AppLifecycle& lifecycle, const HostProfile& profile, bool speechIdle) {
    // With speechBarsMic false, playing speech has no say and only the background bars the
    // microphone.
    return lifecycle.is<Background>() || (profile.speechBarsMic && !speechIdle);
}

}  // namespace lintra
