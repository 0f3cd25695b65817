#pragma once
// The records of the audience link with their JSON forms: the scroll anchor and scroll delta
// (read leniently, never failing), the audio snapshot and the backdrop playhead (read strictly).

#include "app/features/audio/listener/audio_listener.h"
#include "app/features/conversation_scroll/scroll_link.h"

#include <QSet>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace lintra {

using LinkJson = nlohmann::ordered_json;

// The actions of the link, both directions.
inline const QString kActionSettings = QStringLiteral("settings");
inline const QString kActionMultichat = QStringLiteral("multichat");
inline const QString kActionAudio = QStringLiteral("audio");
inline const QString kActionScrollAnchor = QStringLiteral("scroll_anchor");
inline const QString kActionScrollDelta = QStringLiteral("scroll_delta");
inline const QString kActionScrollToBottom = QStringLiteral("scroll_to_bottom");
inline const QString kActionBackdropPlayhead = QStringLiteral("backdrop_playhead");
inline const QString kActionAudienceShown = QStringLiteral("audience_shown");
inline const QString kActionExternalReady = QStringLiteral("external_ready");
inline const QString kActionExternalDisplayError = QStringLiteral("external_display_error");

// A value of the wrong kind in a strictly read record.
class LinkRecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The lenient readers of the scroll records: each falls back to its default on a missing or
// unreadable value.
std::int64_t lenientIntOr(const LinkJson* v, std::int64_t fallback);
double lenientRealOr(const LinkJson* v, double fallback);
QString lenientTextOr(const LinkJson* v, const QString& fallback);
bool lenientBoolOf(const LinkJson* v);

inline const QString kAnchorSourcePhone = QStringLiteral("phone");
inline const QString kAnchorSourceExternalUser = QStringLiteral("external_user");

// Where a column's view stands, against a message, as the link carries it: sent by the main
// window unless it says otherwise.
struct ExternalScrollAnchor : scroll::AnchorPlace {
    ExternalScrollAnchor() { source = kAnchorSourcePhone; }

    std::optional<std::int64_t> createdAt;  // µs since the epoch

    // An absent createdAt is written as `nowUs`, so each writing of a fresh anchor differs.
    LinkJson toJson(std::int64_t nowUs) const;
    static ExternalScrollAnchor fromJson(const LinkJson& map);
    QString signature() const;
};

bool isDisplayOwnScrollAnchor(const ExternalScrollAnchor& anchor);

struct ExternalScrollDelta {
    double delta = 0.0;  // logical pixels
    QString source = kAnchorSourcePhone;
    std::optional<std::int64_t> createdAt;

    LinkJson toJson(std::int64_t nowUs) const;
    static ExternalScrollDelta fromJson(const LinkJson& map);
};

// The audio state as the link carries it.
struct AudioSnapshot {
    bool listening = false;
    int sampleRate = 48000;
    QSet<int> activeSpeechColumnIds;
    bool operator==(const AudioSnapshot&) const = default;

    // The ids in ascending order.
    LinkJson toJson() const;
    // Missing entries take their defaults; a present entry of the wrong kind throws LinkRecordError.
    static AudioSnapshot fromJson(const LinkJson& map);
};

// What the listener's state holds of the snapshot: the listening flag and the speaking columns
// (a captured cell's mark depends on whether its speaker still talks). The rate keeps its default.
AudioSnapshot audioSnapshotOf(const AudioSessionState& state);

// The main window's backdrop video position.
struct BackdropPlayhead {
    QString url;
    std::optional<std::int64_t> positionMs;
    std::int64_t seq = 0;
    bool operator==(const BackdropPlayhead&) const = default;

    LinkJson toJson() const;
    // "url" must be a text; numbers are truncated; a missing "seq" is 0. Throws LinkRecordError.
    static BackdropPlayhead fromJson(const LinkJson& map);
};

}  // namespace lintra
