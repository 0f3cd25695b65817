/*
 * Converts the records exchanged with the audience window to and from JSON. Scroll anchors and
 * deltas are read leniently: a missing or unusable field takes a fallback and nothing is refused
 * for it. The audio state and the playhead are read strictly and throw LinkRecordError on a wrong
 * type, though their optional fields may be absent or null. The small readers at the top carry
 * these two policies, so a change there reaches several records.
 */
#include "app/features/audience/link_records.h"

#include "app/domain/session/json_read.h"

#include <QList>

#include <algorithm>
#include <cmath>

namespace lintra {

namespace {

// Gives null for a missing key and also for a value that is not an object, so the lenient readers
// fall back in both cases. The pointer refers into map and is valid only as long as map is.
const LinkJson* at(const LinkJson& map, const char* key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

std::string std8(const QString& s) { return s.toStdString(); }

// Reals in one fixed form, so that equal values give equal texts.
QString realText(double v) { return QString::number(v, 'g', 17); }

// what becomes the subject of the error message, as in "sampleRate must be a number".
std::int64_t truncatedNumber(const LinkJson& v, const char* what) {
    const auto n = json_read::truncated(v);
    if (!n) throw LinkRecordError(std::string(what) + " must be a number");
    return *n;
}

}  // namespace

std::int64_t lenientIntOr(const LinkJson* v, std::int64_t fallback) {
    if (!v) return fallback;
    return json_read::lenientInt(*v).value_or(fallback);
}

// Takes a number or a text holding one: " 0.5 " gives 0.5, while "abc", a boolean or a non-finite
// value gives the fallback.
double lenientRealOr(const LinkJson* v, double fallback) {
    if (!v) return fallback;
    if (v->is_number()) {
        const double d = v->get<double>();
        return std::isfinite(d) ? d : fallback;
    }
    if (v->is_string()) {
        bool ok = false;
        const double d = json_read::toQ(v->get_ref<const std::string&>()).trimmed().toDouble(&ok);
        return ok && std::isfinite(d) ? d : fallback;
    }
    return fallback;
}

QString lenientTextOr(const LinkJson* v, const QString& fallback) {
    if (!v) return fallback;
    return json_read::lenientString(*v).value_or(fallback);
}

bool lenientBoolOf(const LinkJson* v) { return v && json_read::lenientBool(*v); }

namespace {
// Absent or null means no time was given; a value that is present but unreadable becomes 0
// instead.
std::optional<std::int64_t> createdAtOf(const LinkJson& map) {
    const LinkJson* v = at(map, "createdAt");
    if (!v || v->is_null()) return std::nullopt;
    return lenientIntOr(v, 0);
}
}  // namespace

LinkJson ExternalScrollAnchor::toJson(std::int64_t nowUs) const {
    LinkJson j = LinkJson::object();
    j["columnId"] = columnId;
    j["messageId"] = std8(messageId);
    j["seq"] = seq;
    j["timestamp"] = timestamp;
    j["intraMessageRatio"] = intraMessageRatio;
    j["viewportAnchor"] = viewportAnchor;
    j["source"] = std8(source);
    j["autoBottom"] = autoBottom;
    // An anchor without a time of its own is stamped with nowUs in the output only; the record
    // itself is unchanged.
    j["createdAt"] = createdAt.value_or(nowUs);
    return j;
}

// A map that is not an object yields all the fallbacks, such as seq -1 and viewportAnchor 0.5.
ExternalScrollAnchor ExternalScrollAnchor::fromJson(const LinkJson& map) {
    ExternalScrollAnchor a;
    a.columnId = lenientIntOr(at(map, "columnId"), 0);
    a.messageId = lenientTextOr(at(map, "messageId"), QString());
    a.seq = lenientIntOr(at(map, "seq"), -1);
    a.timestamp = lenientIntOr(at(map, "timestamp"), 0);
    // The clamp relies on lenientRealOr() returning a finite number, since a NaN would pass
    // through it. A ratio of 1.7 becomes 1.0.
    a.intraMessageRatio = std::clamp(lenientRealOr(at(map, "intraMessageRatio"), 0.0), 0.0, 1.0);
    a.viewportAnchor = std::clamp(lenientRealOr(at(map, "viewportAnchor"), 0.5), 0.0, 1.0);
    a.source = lenientTextOr(at(map, "source"), kAnchorSourcePhone);
    a.autoBottom = lenientBoolOf(at(map, "autoBottom"));
    a.createdAt = createdAtOf(map);
    return a;
}

// Joins the fields that identify a position; source and autoBottom are left out, so anchors
// differing only in those give the same text. Column 2, message "m1", seq 5, timestamp 0, both
// ratios 0.5 and no time give "2:m1:5:0:0.5:0.5:null".
QString ExternalScrollAnchor::signature() const {
    return QStringList{QString::number(columnId),
                       messageId,
                       QString::number(seq),
                       QString::number(timestamp),
                       realText(intraMessageRatio),
                       realText(viewportAnchor),
                       createdAt ? QString::number(*createdAt) : QStringLiteral("null")}
        .join(u':');
}

// fromJson() fills a missing source with the phone's, so an anchor without one does not count as
// the display's own.
bool isDisplayOwnScrollAnchor(const ExternalScrollAnchor& anchor) { return anchor.source == kAnchorSourceExternalUser; }

LinkJson ExternalScrollDelta::toJson(std::int64_t nowUs) const {
    LinkJson j = LinkJson::object();
    j["delta"] = delta;
    j["source"] = std8(source);
    j["createdAt"] = createdAt.value_or(nowUs);
    return j;
}

ExternalScrollDelta ExternalScrollDelta::fromJson(const LinkJson& map) {
    ExternalScrollDelta d;
    // An unreadable or non-finite delta becomes 0, which asks for no movement.
    d.delta = lenientRealOr(at(map, "delta"), 0.0);
    d.source = lenientTextOr(at(map, "source"), kAnchorSourcePhone);
    d.createdAt = createdAtOf(map);
    return d;
}

LinkJson AudioSnapshot::toJson() const {
    QList<int> ids(activeSpeechColumnIds.begin(), activeSpeechColumnIds.end());
    // Sorted so that equal sets give equal JSON: the ids 3 and 1 are written as [1,3] in whatever
    // order they are stored.
    std::sort(ids.begin(), ids.end());
    LinkJson list = LinkJson::array();
    for (int id : ids) list.push_back(id);
    LinkJson j = LinkJson::object();
    j["listening"] = listening;
    j["sampleRate"] = sampleRate;
    j["activeSpeechColumnIds"] = std::move(list);
    return j;
}

AudioSnapshot AudioSnapshot::fromJson(const LinkJson& map) {
    if (!map.is_object()) throw LinkRecordError("the audio state must be a map");
    AudioSnapshot s;
    // Here and in the fields below, absent or null keeps the record's default, while a wrong type
    // rejects the whole record.
    if (const LinkJson* v = at(map, "listening"); v && !v->is_null()) {
        if (!v->is_boolean()) throw LinkRecordError("listening must be a boolean");
        s.listening = v->get<bool>();
    }
    if (const LinkJson* v = at(map, "sampleRate"); v && !v->is_null())
        s.sampleRate = json_read::clampToInt(truncatedNumber(*v, "sampleRate"));
    if (const LinkJson* v = at(map, "activeSpeechColumnIds"); v && !v->is_null()) {
        if (!v->is_array()) throw LinkRecordError("activeSpeechColumnIds must be a list");
        // One entry that is not a number rejects the whole list; a number beyond the range of int
        // is clamped.
        for (const LinkJson& id : *v) s.activeSpeechColumnIds.insert(json_read::clampToInt(truncatedNumber(id, "a column id")));
    }
    return s;
}

// Takes over listening and the column ids; sampleRate keeps the record's default.
AudioSnapshot audioSnapshotOf(const AudioSessionState& state) {
    AudioSnapshot s;
    s.listening = state.listening;
    s.activeSpeechColumnIds = state.activeSpeechColumnIds;
    return s;
}

LinkJson BackdropPlayhead::toJson() const {
    LinkJson j = LinkJson::object();
    j["url"] = std8(url);
    // An unset position is written as null, which fromJson() reads back as unset, so it stays
    // distinct from position 0.
    j["positionMs"] = positionMs ? LinkJson(*positionMs) : LinkJson();
    j["seq"] = seq;
    return j;
}

BackdropPlayhead BackdropPlayhead::fromJson(const LinkJson& map) {
    if (!map.is_object()) throw LinkRecordError("the playhead must be a map");
    BackdropPlayhead p;
    const LinkJson* url = at(map, "url");
    // url is the one required field: absent, null or not a text, it throws.
    if (!url || !url->is_string()) throw LinkRecordError("url must be a text");
    p.url = json_read::toQ(url->get_ref<const std::string&>());
    if (const LinkJson* v = at(map, "positionMs"); v && !v->is_null()) p.positionMs = truncatedNumber(*v, "positionMs");
    if (const LinkJson* v = at(map, "seq"); v && !v->is_null()) p.seq = truncatedNumber(*v, "seq");
    return p;
}

}  // namespace lintra
