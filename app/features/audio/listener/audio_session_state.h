#pragma once
// What the audio session controller publishes to the screens and the main window mirrors to the
// audience window: whether it listens, its sample rate and the columns whose take is in flight.

#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>

namespace lintra {

struct AudioSessionState {
    bool listening = false;
    int sampleRate = 24000;
    QSet<int> activeSpeechColumnIds;
    // Takes cannot be kept: the record folder or the recording cannot be written. Listening goes on
    // (the next take tries again), but the screens must not claim that speech is captured. Not
    // mirrored: the audience window shows no listen state.
    bool recordingBlocked = false;

    // sampleRate is always carried over.
    AudioSessionState copyWith(std::optional<bool> listening, std::optional<QSet<int>> ids = std::nullopt) const;

    // "AudioSessionState(listening: <bool>, sampleRate: <int>, activeSpeechColumnIds: {<ids>})"
    QString toString() const;
    // The ids sorted ascending.
    nlohmann::ordered_json toJson() const;
    // Missing or null keys take the initial values; a wrong type throws AudioStateTypeError.
    static AudioSessionState fromJson(const nlohmann::json& json);

    // The id sets compare as sets.
    bool operator==(const AudioSessionState&) const = default;
};

std::size_t qHash(const AudioSessionState& s, std::size_t seed = 0) noexcept;

class AudioStateTypeError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

}  // namespace lintra
