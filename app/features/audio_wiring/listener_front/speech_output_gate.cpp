/*
 * Answers two questions about speech output without creating it: whether it closes the input, and
 * whether it is idle. A missing speech controller counts as silent.
 */
#include "app/features/audio_wiring/listener_front/speech_output_gate.h"

#include "app/features/audio/engagement/mic_engagement.h"
#include "app/features/speech/speech_controller.h"

namespace lintra {

namespace {

const SpeechState* speechNow(const Container& c) {
    const SpeechController* speech = c.peek(speechProvider);
    return speech ? &speech->current() : nullptr;
}

}  // namespace

bool speechClosesTheInput(Container& c) {
    const SpeechState* s = speechNow(c);
    if (!s) return false;
    // A pressed column or a held one is enough to count as pressed; speechClosesInput weighs that
    // against the speech state.
    const bool pressed = !c.read(pttTriggeredProvider).state().isEmpty() || heldColumn(c.read(micEngagementProvider).state());
    return speechClosesInput(*s, pressed);
}

bool speechIdle(const Container& c) {
    const SpeechState* speech = speechNow(c);
    return !speech || speech->phase == SpeechPhase::idle;
}

}  // namespace lintra
