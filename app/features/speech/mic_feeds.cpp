/*
 * Copies the held flag and whether speech is out of idle into two feeds, once now and again on
 * each change. The listener keeps references to both feeds, so they must outlive the subscription.
 */
#include "app/features/speech/mic_feeds.h"

#include "app/features/audio/mic_projections/mic_projections.h"

namespace lintra {

Subscription feedMicControls(Container& c, StateHolder<SpeechState>& speech) {
    SpeechHoldingFeed& holding = c.read(speechHoldingFeedProvider);
    SpeechVoiceFeed& voice = c.read(speechVoiceFeedProvider);
    holding.setState(speech.state().holding);
    voice.setState(speech.state().phase != SpeechPhase::idle);
    return speech.listen([&holding, &voice](const SpeechState&, const SpeechState& now) {
        holding.setState(now.holding);
        voice.setState(now.phase != SpeechPhase::idle);
    });
}

}  // namespace lintra
