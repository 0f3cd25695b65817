/*
 * Copies, prints, serialises and hashes the audio session state. The column ids live in an
 * unordered set, so the text and JSON forms sort them first to give a stable result.
 * recordingBlocked takes part in copies and equality but not in the text, JSON or hash, so a state
 * read back from JSON has it false.
 */
#include "app/features/audio/listener/audio_session_state.h"

#include <QHashFunctions>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace lintra {

namespace {
std::vector<int> sortedIds(const QSet<int>& ids) {
    std::vector<int> v(ids.begin(), ids.end());
    std::sort(v.begin(), v.end());
    return v;
}
}  // namespace

AudioSessionState AudioSessionState::copyWith(std::optional<bool> on, std::optional<QSet<int>> ids) const {
    AudioSessionState next = *this;
    if (on) next.listening = *on;
    // An absent argument keeps the old ids, while an empty set is a value and clears them.
    if (ids) next.activeSpeechColumnIds = std::move(*ids);
    return next;
}

QString AudioSessionState::toString() const {
    QStringList parts;
    for (int id : sortedIds(activeSpeechColumnIds)) parts << QString::number(id);
    return QStringLiteral("AudioSessionState(listening: %1, sampleRate: %2, activeSpeechColumnIds: {%3})")
        .arg(listening ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(sampleRate)
        .arg(parts.join(QStringLiteral(", ")));
}

nlohmann::ordered_json AudioSessionState::toJson() const {
    nlohmann::ordered_json j;
    j["listening"] = listening;
    j["sampleRate"] = sampleRate;
    j["activeSpeechColumnIds"] = sortedIds(activeSpeechColumnIds);
    return j;
}

AudioSessionState AudioSessionState::fromJson(const nlohmann::json& json) {
    if (!json.is_object()) throw AudioStateTypeError("audio state: not a map");
    AudioSessionState s;
    if (auto it = json.find("listening"); it != json.end() && !it->is_null()) {
        if (!it->is_boolean()) throw AudioStateTypeError("audio state: \"listening\" is not a bool");
        s.listening = it->get<bool>();
    }
    if (auto it = json.find("sampleRate"); it != json.end() && !it->is_null()) {
        // A float such as 24000.0 is refused here, whereas the column ids below may be floats.
        if (!it->is_number_integer()) throw AudioStateTypeError("audio state: \"sampleRate\" is not an int");
        s.sampleRate = it->get<int>();
    }
    if (auto it = json.find("activeSpeechColumnIds"); it != json.end() && !it->is_null()) {
        if (!it->is_array()) throw AudioStateTypeError("audio state: \"activeSpeechColumnIds\" is not a list");
        for (const auto& v : *it) {
            if (!v.is_number()) throw AudioStateTypeError("audio state: a column id is not a number");
            const double d = v.get<double>();
            // Casting NaN or infinity to int is undefined, so both are refused before the cast.
            if (!std::isfinite(d)) throw AudioStateTypeError("audio state: a column id is not finite");
            // Fractions are cut towards zero: 2.9 and 2 both become 2, which the set then holds
            // once.
            s.activeSpeechColumnIds.insert(static_cast<int>(std::trunc(d)));
        }
    }
    return s;
}

std::size_t qHash(const AudioSessionState& s, std::size_t seed) noexcept {
    // Leaving recordingBlocked out keeps the hash valid: equal states still hash alike, and states
    // that differ only there merely collide.
    std::size_t h = ::qHash(s.sampleRate, seed) ^ (s.listening ? 1231u : 1237u);
    // Order-free, so two equal sets hash alike whatever their insertion order.
    for (int id : s.activeSpeechColumnIds) h ^= ::qHash(id, seed);
    return h;
}

}  // namespace lintra
