/*
 * Decides how speech moves between phases without doing any work itself: each event yields a new
 * state and an ordered list of effects for the controller to run. A play goes from preparing to
 * speaking, then through the tail to idle. Play and tail events carry a generation, and one that
 * no longer matches leaves the state as it was, so late news of a replaced play cannot disturb its
 * successor.
 */
#include "app/features/speech/speech_state.h"

#include "platform/toolkit/overloaded.h"

#include <algorithm>

namespace lintra {

namespace ev = speech_event;
namespace fx = speech_effect;

QString speechPhaseText(SpeechPhase p) {
    switch (p) {
        case SpeechPhase::idle: return QStringLiteral("SpeechPhase.idle");
        case SpeechPhase::preparing: return QStringLiteral("SpeechPhase.preparing");
        case SpeechPhase::speaking: return QStringLiteral("SpeechPhase.speaking");
        case SpeechPhase::tail: return QStringLiteral("SpeechPhase.tail");
    }
    return {};
}

QString SpeechState::text() const {
    QString out = QStringLiteral("SpeechState(") + speechPhaseText(phase);
    if (cell) out += QLatin1Char(' ') + *cell;
    out += QStringLiteral(" g") + QString::number(generation);
    if (holding) out += QStringLiteral(" holding");
    return out + QLatin1Char(')');
}

size_t qHash(const SpeechState& s, size_t seed) {
    // Order-independent over the sets, as equality is.
    size_t spoken = 0;
    for (const QString& c : s.spoken) spoken ^= qHash(c, 0x9e37);
    size_t prepared = 0;
    for (auto it = s.prepared.cbegin(); it != s.prepared.cend(); ++it) {
        // Key, language and text are hashed together before the XOR, so two cells swapping their
        // clips still changes the result.
        prepared ^= qHashMulti(0x51ed, it.key(), it.value().language, it.value().text);
    }
    // has_value() keeps a missing cell apart from one with an empty name, which value_or() alone
    // would merge.
    return qHashMulti(seed, static_cast<int>(s.phase), s.cell.value_or(QString()), s.cell.has_value(), s.generation,
                      spoken, prepared, s.holding);
}

SpeechLanguageUnavailable::SpeechLanguageUnavailable(QString language)
    : std::runtime_error("SpeechLanguageUnavailable(" + language.toStdString() + ")"), language_(std::move(language)) {}

QString SpeechLanguageUnavailable::text() const {
    return QStringLiteral("SpeechLanguageUnavailable(%1)").arg(language_);
}

namespace {

SpeechStep same(const SpeechState& s) { return {s, {}}; }

// The play ends or is halted: wait in the tail of the same generation.
SpeechStep stop(const SpeechState& s) {
    SpeechState next = s;
    // Cell and generation stay, so the TailElapsed of this generation still matches; spoken is
    // untouched, so a halted play does not count as spoken.
    next.phase = SpeechPhase::tail;
    return {next, {fx::StopPlayer{}, fx::StartTail{s.generation}}};
}

}  // namespace

// A hold or an active play closes the input even while pressed; during the tail a press opens it.
bool speechClosesInput(const SpeechState& s, bool pressed) {
    if (s.holding || s.active()) return true;
    return s.phase == SpeechPhase::tail && !pressed;
}

SpeechStep reduceSpeech(const SpeechState& s, const SpeechEvent& event) {
    return std::visit(
        overloaded{
            [&](const ev::SpeakPressed& e) -> SpeechStep {
                if (s.active() && s.cell == e.cell) return stop(s);
                SpeechState next = s;
                next.phase = SpeechPhase::preparing;
                next.cell = e.cell;
                // With generation 4 speaking, pressing another cell gives generation 5 and the
                // effects StopPlayer, StartPlay{5}; a late PlayEnded{4} is then ignored.
                next.generation = s.generation + 1;
                std::vector<SpeechEffect> effects;
                if (s.active()) effects.emplace_back(fx::StopPlayer{});
                effects.emplace_back(fx::StartPlay{next.generation});
                return {next, effects};
            },
            [&](const ev::PlayStarted& e) -> SpeechStep {
                // A start reported after the play was halted finds the tail phase and must not
                // bring it back to speaking.
                if (s.phase != SpeechPhase::preparing || e.generation != s.generation) return same(s);
                SpeechState next = s;
                next.phase = SpeechPhase::speaking;
                return {next, {}};
            },
            [&](const ev::PlayEnded& e) -> SpeechStep {
                // After stop() the tail has already begun, so the end of the halted player is
                // dropped here instead of starting a second tail.
                if (!s.active() || e.generation != s.generation) return same(s);
                SpeechState next = s;
                next.phase = SpeechPhase::tail;
                if (std::holds_alternative<play_end::Finished>(e.end) && s.cell) next.spoken.insert(*s.cell);
                return {next, {fx::StartTail{e.generation}}};
            },
            [&](const ev::PlayStalled& e) -> SpeechStep {
                if (s.phase != SpeechPhase::speaking || e.generation != s.generation) return same(s);
                return stop(s);
            },
            [&](const ev::TailElapsed& e) -> SpeechStep {
                if (s.phase != SpeechPhase::tail || e.generation != s.generation) return same(s);
                SpeechState next = s;
                next.phase = SpeechPhase::idle;
                next.cell.reset();
                return {next, {}};
            },
            [&](const ev::HoldChanged& e) -> SpeechStep {
                if (e.holding == s.holding) return same(s);
                SpeechState next = s;
                next.holding = e.holding;
                return {next, {}};
            },
            [&](const ev::AppBackgrounded&) -> SpeechStep {
                // A voice already audible keeps playing.
                if (s.phase != SpeechPhase::preparing) return same(s);
                return stop(s);
            },
            [&](const ev::SessionSwitched&) -> SpeechStep {
                SpeechState next = s;
                next.spoken.clear();
                next.prepared.clear();
                // No tail is pending when idle, so the generation can rise at once and make events
                // of earlier plays stale.
                if (s.phase == SpeechPhase::idle) {
                    next.generation = s.generation + 1;
                    return {next, {fx::StopPlayer{}, fx::ClearClips{}}};
                }
                if (s.active()) {
                    next.phase = SpeechPhase::tail;
                    return {next, {fx::StopPlayer{}, fx::ClearClips{}, fx::StartTail{s.generation}}};
                }
                // The tail is already under way: raising the generation here would make its
                // TailElapsed stale and leave the phase in the tail until another press.
                return {next, {fx::StopPlayer{}, fx::ClearClips{}}};
            },
            [&](const ev::ClipPrepared& e) -> SpeechStep {
                SpeechState next = s;
                // A later clip for the same cell replaces the earlier one.
                next.prepared.insert(e.cell, PreparedClip{e.language, e.text});
                return {next, {}};
            },
            [&](const ev::PreparedCleared&) -> SpeechStep {
                SpeechState next = s;
                next.prepared.clear();
                return {next, {}};
            },
            [&](const ev::BargeIn&) -> SpeechStep {
                if (!s.active()) return same(s);
                return stop(s);
            },
        },
        event);
}

}  // namespace lintra
