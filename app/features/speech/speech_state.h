#pragma once
// Whether anything is being spoken, which cell, and what this room has already heard: one
// immutable value changed only by the pure reducer below. The speech controller runs the effects
// and feeds the outcomes back as events.

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace lintra {

enum class SpeechPhase { idle, preparing, speaking, tail };

// "SpeechPhase.<name>"
QString speechPhaseText(SpeechPhase p);

struct PreparedClip {
    QString language;
    QString text;
    bool operator==(const PreparedClip&) const = default;
};

struct SpeechState {
    SpeechPhase phase = SpeechPhase::idle;
    std::optional<QString> cell;  // none exactly when idle
    std::int64_t generation = 0;
    QSet<QString> spoken;
    QHash<QString, PreparedClip> prepared;
    bool holding = false;

    bool operator==(const SpeechState&) const = default;

    bool active() const { return phase == SpeechPhase::preparing || phase == SpeechPhase::speaking; }
    // The cell being prepared or spoken; none in the tail.
    std::optional<QString> playing() const { return active() ? cell : std::nullopt; }

    // "SpeechState(SpeechPhase.speaking c1 g3 holding)"
    QString text() const;
};

size_t qHash(const SpeechState& s, size_t seed = 0);

struct SpeakTarget {
    QString cellId;
    QString text;
    QString language;
    bool operator==(const SpeakTarget&) const = default;
};

// The system voice has no voice for the language.
class SpeechLanguageUnavailable : public std::runtime_error {
public:
    explicit SpeechLanguageUnavailable(QString language);
    const QString& language() const { return language_; }
    // "SpeechLanguageUnavailable(<language>)"
    QString text() const;

private:
    QString language_;
};

namespace play_end {
struct Finished {
    bool operator==(const Finished&) const = default;
};
struct Cut {
    std::optional<std::int64_t> playedMs;
    std::int64_t bytes = 0;
    bool operator==(const Cut&) const = default;
};
struct Stopped {
    bool operator==(const Stopped&) const = default;
};
}  // namespace play_end
using PlayEnd = std::variant<play_end::Finished, play_end::Cut, play_end::Stopped>;

namespace speech_event {
struct SpeakPressed {
    QString cell;
    bool operator==(const SpeakPressed&) const = default;
};
struct PlayStarted {
    std::int64_t generation = 0;
    bool operator==(const PlayStarted&) const = default;
};
struct PlayEnded {
    std::int64_t generation = 0;
    PlayEnd end;
    bool operator==(const PlayEnded&) const = default;
};
struct PlayStalled {
    std::int64_t generation = 0;
    bool operator==(const PlayStalled&) const = default;
};
struct TailElapsed {
    std::int64_t generation = 0;
    bool operator==(const TailElapsed&) const = default;
};
struct HoldChanged {
    bool holding = false;
    bool operator==(const HoldChanged&) const = default;
};
struct AppBackgrounded {
    bool operator==(const AppBackgrounded&) const = default;
};
struct SessionSwitched {
    bool operator==(const SessionSwitched&) const = default;
};
struct ClipPrepared {
    QString cell;
    QString text;
    QString language;
    bool operator==(const ClipPrepared&) const = default;
};
struct PreparedCleared {
    bool operator==(const PreparedCleared&) const = default;
};
struct BargeIn {
    bool operator==(const BargeIn&) const = default;
};
}  // namespace speech_event
using SpeechEvent = std::variant<speech_event::SpeakPressed, speech_event::PlayStarted, speech_event::PlayEnded,
                                 speech_event::PlayStalled, speech_event::TailElapsed, speech_event::HoldChanged,
                                 speech_event::AppBackgrounded, speech_event::SessionSwitched,
                                 speech_event::ClipPrepared, speech_event::PreparedCleared, speech_event::BargeIn>;

namespace speech_effect {
struct StartPlay {
    std::int64_t generation = 0;
    bool operator==(const StartPlay&) const = default;
};
struct StopPlayer {
    bool operator==(const StopPlayer&) const = default;
};
struct StartTail {
    std::int64_t generation = 0;
    bool operator==(const StartTail&) const = default;
};
struct ClearClips {
    bool operator==(const ClearClips&) const = default;
};
}  // namespace speech_effect
using SpeechEffect =
    std::variant<speech_effect::StartPlay, speech_effect::StopPlayer, speech_effect::StartTail, speech_effect::ClearClips>;

struct SpeechStep {
    SpeechState state;
    std::vector<SpeechEffect> effects;
};

// Never fails, never waits; an event that does not apply gives the same state and no effects.
SpeechStep reduceSpeech(const SpeechState& state, const SpeechEvent& event);

// Whether speech output keeps every column's input closed: while a play is prepared or heard, its
// tail runs or a three-finger hold is down. A push-to-talk press (`pressed`) stopped the voice
// and its speaker talks now, so the tail no longer keeps the press's first words out.
bool speechClosesInput(const SpeechState& state, bool pressed);

}  // namespace lintra
