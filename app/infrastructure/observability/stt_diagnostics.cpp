/*
 * Turns each transcription attempt into a JSON record for the log and keeps the latest ones in a
 * bounded queue. The gateway's facts about a failure go through a table of checks by key, and
 * whatever has no row or fails its check is dropped silently. observe and succeeded add the
 * attempt's own numbers and pass the record to store. That queues a copy enlarged by context and
 * time, and hands the smaller record back to the caller.
 */
#include "app/infrastructure/observability/stt_diagnostics.h"

#include "app/domain/clock/mono_clock.h"
#include "app/infrastructure/logging/json_file_appender.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <functional>

namespace lintra {

const Provider<SttDiagnostics> sttDiagnosticsProvider{
    "sttDiagnostics", [](Container& c) { return std::make_unique<SttDiagnostics>(monoClock(c)); }};

// There is no default case, so a compiler that warns about unhandled enumerators can point here
// when one is added. A value outside the enumeration yields a null string.
QString sttAttemptDecisionName(SttAttemptDecision d) {
    switch (d) {
        case SttAttemptDecision::retry: return QStringLiteral("retry");
        case SttAttemptDecision::holdExpired: return QStringLiteral("holdExpired");
        case SttAttemptDecision::exhausted: return QStringLiteral("exhausted");
        case SttAttemptDecision::fatal: return QStringLiteral("fatal");
    }
    return {};
}

namespace {

using Json = nlohmann::ordered_json;

bool oneOf(const std::string& v, std::initializer_list<const char*> allowed) {
    return std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return v == a; });
}

// Copies the words into a vector because the returned check outlives the initializer list, whose
// backing array is gone once the rule table is built.
std::function<bool(const Json&)> textIn(std::initializer_list<const char*> allowed) {
    std::vector<std::string> list(allowed.begin(), allowed.end());
    return [list](const Json& v) {
        return v.is_string() && std::find(list.begin(), list.end(), v.get<std::string>()) != list.end();
    };
}

std::function<bool(const Json&)> integerIn(std::int64_t lo, std::int64_t hi) {
    return [lo, hi](const Json& v) {
        if (!v.is_number_integer()) return false;
        std::int64_t i = 0;
        // An unsigned value above the signed 64-bit range would turn negative if it were read as
        // signed, so it is compared with hi while still unsigned. That cast needs hi to be
        // non-negative. With integerIn(100, 599), 600 is refused here, while 99 gets through and
        // fails against lo below.
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(hi)) return false;
            i = static_cast<std::int64_t>(u);
        } else {
            i = v.get<std::int64_t>();
        }
        return i >= lo && i <= hi;
    };
}

bool anyBool(const Json& v) { return v.is_boolean(); }

// Integers and fractions both count, read as double. Zero is accepted and a negative value is not;
// the upper bound is 2^53 - 1, up to which a double holds each whole number exactly.
bool finiteDuration(const Json& v) {
    if (!v.is_number()) return false;
    const double d = v.get<double>();
    return std::isfinite(d) && d >= 0 && d <= 9007199254740991.0;
}

bool requestId(const Json& v) {
    static const QRegularExpression re(QStringLiteral("^[a-fA-F0-9]{8}(-[a-fA-F0-9]{4}){3}-[a-fA-F0-9]{12}$"));
    return v.is_string() && re.match(QString::fromStdString(v.get<std::string>())).hasMatch();
}

bool modelName(const Json& v) {
    static const QRegularExpression re(QStringLiteral("^[a-zA-Z0-9][a-zA-Z0-9./:_-]*$"));
    if (!v.is_string()) return false;
    const QString m = QString::fromStdString(v.get<std::string>());
    // The providers' secret-key prefix, in any case, never passes as a model name.
    return m.size() <= 128 && re.match(m).hasMatch() && !m.startsWith(QStringLiteral("sk-"), Qt::CaseInsensitive);
}

struct Rule {
    const char* key;
    std::function<bool(const Json&)> ok;
};

// Built once, on first use. The row order is also the key order of the result, since
// safeSttDiagnostics walks this table and ordered_json keeps insertion order. A new gateway fact
// stays out of the records until it gets a row here.
const std::vector<Rule>& rules() {
    static const std::vector<Rule> r{
        {"provider", textIn({"openrouter"})},
        {"reason", textIn({"invalid_audio", "unsupported_format", "audio_too_short", "audio_too_long",
                           "invalid_request_error", "rate_limit_exceeded", "unknown"})},
        {"container", textIn({"ogg", "wav", "unknown"})},
        {"declared_format", textIn({"wav", "mp3", "ogg", "flac", "m4a", "webm"})},
        {"codec", textIn({"opus", "pcm", "unknown"})},
        {"structure", textIn({"observed", "truncated", "unknown", "inspection_limit"})},
        {"status", integerIn(100, 599)},
        {"bytes", integerIn(0, 2147483647)},
        {"channels", integerIn(1, 255)},
        {"sample_rate", integerIn(1, 384000)},
        {"ogg_pages", integerIn(0, 256)},
        {"empty_opus_packets", integerIn(0, 65280)},
        {"samples", integerIn(0, 9007199254740991LL)},
        {"duration_ms", finiteDuration},
        {"ogg_eos", anyBool},
        {"retained", anyBool},
        {"request_id", requestId},
        {"model", modelName},
    };
    return r;
}

// An overrun budget reads as nothing left: -250 becomes 0.
std::int64_t clampMs(std::int64_t v) { return std::clamp<std::int64_t>(v, 0, 2147483647); }

}  // namespace

Json safeSttDiagnostics(const std::exception& error) {
    Json out = Json::object();
    const auto* carrier = dynamic_cast<const GatewayMetaCarrier*>(&error);
    // Each early exit returns an empty object, so observe can add its keys whether or not the
    // gateway said anything.
    if (!carrier) return out;
    const std::optional<GatewayMeta> meta = carrier->gatewayMeta();
    if (!meta || !meta->is_object()) return out;
    const auto stt = meta->find("stt");
    if (stt == meta->end() || !stt->is_object()) return out;
    for (const Rule& rule : rules()) {
        const auto v = stt->find(rule.key);
        // A value that fails its check is left out, not replaced: a status of 42 leaves no status
        // key at all.
        if (v != stt->end() && rule.ok(*v)) out[rule.key] = *v;
    }
    return out;
}

Json safeSttDiagnostics(const std::exception_ptr& error) {
    return withFailure<Json>(error, Json::object(), [](const std::exception& e) { return safeSttDiagnostics(e); });
}

Json SttDiagnostics::store(const Json& facts, const DiagnosticContext& context) {
    Json snapshot = facts;
    const Json ctx = context.toJson();
    // Context keys are written after the facts and win if a name occurs in both; observed_at comes
    // last and overrides either.
    for (const auto& [k, v] : ctx.items()) snapshot[k] = v;
    snapshot["observed_at"] = isoTimestampUtc(clock_.nowUs()).toStdString();
    // Evicts before appending, so the queue never exceeds its limit: with 32 held, the oldest goes
    // and the new one takes the last place.
    if (snapshots_.size() >= kMaxSnapshots) snapshots_.pop_front();
    snapshots_.push_back(std::move(snapshot));
    return facts;
}

Json SttDiagnostics::observe(const SttAttemptFailure& f) {
    Json facts = safeSttDiagnostics(f.error);
    facts["column"] = f.column;
    facts["msg"] = f.messageIndex;
    facts["seq"] = f.sequence;
    facts["final"] = f.isFinal;
    facts["attempt"] = f.attempt;
    facts["max_attempts"] = f.maxAttempts;
    facts["effort_left_ms"] = clampMs(f.effortLeftMs);
    facts["patience_left_ms"] = clampMs(f.patienceLeftMs);
    facts["classification"] = retryDecisionName(f.classification).toStdString();
    facts["decision"] = sttAttemptDecisionName(f.decision).toStdString();
    // Runs for its side effects on facts; the bool only gives withFailure a result type and is
    // discarded. The two casts are independent, so an exception may supply the code, the hint,
    // both or neither.
    withFailure<bool>(f.error, false, [&](const std::exception& e) {
        if (const auto* code = dynamic_cast<const GatewayCodeCarrier*>(&e)) {
            const std::optional<QString> c = code->gatewayCode();
            const std::string text = c ? c->toStdString() : std::string();
            // A missing code and an unlisted one both become "other", so arbitrary gateway text
            // cannot enter the record through this key.
            facts["gateway_code"] = c && oneOf(text, {"provider_error", "stt_buffer_missing", "upstream_error",
                                                      "invalid_input", "cancelled", "budget_exceeded", "msg_hourly",
                                                      "msg_daily", "msg_total", "token_budget"})
                                        ? text
                                        : std::string("other");
            const auto category = code->gatewayCategory();
            // A null category means that the exception can carry one but had none; an absent key
            // means that it is no code carrier.
            facts["gateway_category"] = category ? Json(wireText(*category).toStdString()) : Json(nullptr);
        }
        if (const auto* hint = dynamic_cast<const RetriableHint*>(&e)) facts["retriable"] = hint->retriable();
        return true;
    });
    return store(facts, f.context);
}

Json SttDiagnostics::succeeded(const SttAttemptSuccess& s) {
    // A list of pairs that each start with a string becomes a JSON object. "success" is none of
    // the names sttAttemptDecisionName gives, so the decision key alone tells the two kinds of
    // record apart.
    Json facts{{"column", s.column},     {"msg", s.messageIndex}, {"seq", s.sequence}, {"final", s.isFinal},
               {"attempt", s.attempt},   {"chars", s.chars},      {"decision", "success"}};
    return store(facts, s.context);
}

Json SttDiagnostics::snapshotsJson() const {
    // Starts as an explicit array, so that an empty queue is written as [] and not as null.
    Json list = Json::array();
    for (const Json& s : snapshots_) list.push_back(s);
    return list;
}

}  // namespace lintra
