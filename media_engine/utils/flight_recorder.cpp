/*
 * Records named spans and failure events as JSON in two bounded queues and prints them on request.
 * startSpan() hands the caller a span by value, and end() passes it back to finished(), which
 * stores a JSON snapshot. Failures go straight into their own queue. With recording off, spans
 * come out inert and nothing is stored.
 */
#include "media_engine/utils/flight_recorder.h"

#include "media_engine/utils/engine_console.h"

#include <QTimeZone>

namespace lintra::media {

namespace {

std::string isoUtc(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs).toStdString(); }

// Lower-case hex padded on the left with zeros: 26 at width 16 gives 000000000000001a. A 64-bit
// value needs at most 16 digits, so neither width used here is exceeded.
std::string hexId(std::uint64_t n, int width) {
    std::string s = QString::number(static_cast<qulonglong>(n), 16).rightJustified(width, QLatin1Char('0')).toStdString();
    return s;
}

}  // namespace

void FlightSpan::setStatus() {
    if (ended_ || noOp_) return;
    status = SpanStatus::ok;
    message.reset();
}

void FlightSpan::end() {
    if (ended_ || noOp_) return;
    // Set before the hand-over, so a second end() returns early and the span is stored once.
    ended_ = true;
    endTime = QDateTime::currentDateTime();
    if (recorder_) recorder_->finished(*this);
}

nlohmann::ordered_json FlightSpan::toJson() const {
    nlohmann::ordered_json j;
    j["timestamp"] = isoUtc(startTime);
    j["trace_id"] = traceId;
    j["span_id"] = spanId;
    j["parent_span_id"] = parentSpanId ? nlohmann::ordered_json(*parentSpanId) : nlohmann::ordered_json(nullptr);
    j["name"] = name;
    j["kind"] = "INTERNAL";
    j["start_time"] = isoUtc(startTime);
    j["end_time"] = endTime ? nlohmann::ordered_json(isoUtc(*endTime)) : nlohmann::ordered_json(nullptr);
    // Milliseconds between the two times, for example 250 for a span from 12:00:00.000 to
    // 12:00:00.250; null while the span is open.
    j["duration_ms"] = endTime ? nlohmann::ordered_json(startTime.msecsTo(*endTime)) : nlohmann::ordered_json(nullptr);
    nlohmann::ordered_json st;
    st["code"] = status == SpanStatus::ok ? "OK" : "UNSET";
    st["message"] = message ? nlohmann::ordered_json(*message) : nlohmann::ordered_json(nullptr);
    j["status"] = st;
    j["attributes"] = attributes;
    j["events"] = events;
    return j;
}

FlightRecorder& FlightRecorder::instance() {
    static FlightRecorder recorder;
    return recorder;
}

FlightSpan FlightRecorder::startSpan(const std::string& name, nlohmann::json attributes) {
    // The choice is made at the start: a span begun while recording is off stays inert even if
    // recording is switched on before it ends.
    if (!recording_) return FlightSpan::noOp();
    FlightSpan s;
    s.name = name;
    ++nextId_;
    // Both ids come from the same counter, so each span gets a trace of its own; the first has 1
    // padded to 32 and to 16 digits.
    s.traceId = hexId(nextId_, 32);
    s.spanId = hexId(nextId_, 16);
    s.attributes = std::move(attributes);
    s.recorder_ = this;
    return s;
}

void FlightRecorder::recordFailure(const std::string& text, nlohmann::json attributes) {
    if (!recording_) return;
    nlohmann::ordered_json e;
    e["timestamp"] = isoUtc(QDateTime::currentDateTime());
    e["name"] = text;
    e["attributes"] = std::move(attributes);
    events_.push_back(std::move(e));
    while (events_.size() > kKeptEvents) events_.pop_front();
}

void FlightRecorder::finished(const FlightSpan& span) {
    // Checked again because recording may have been switched off since the span started; such a
    // span is marked ended but not kept.
    if (!recording_) return;
    spans_.push_back(span.toJson());
    while (spans_.size() > kKeptSpans) spans_.pop_front();
}

// Const, so the queues stay filled and a second dump repeats the same entries. With both queues
// empty it prints nothing, not even the heading, and returns no lines.
std::vector<std::string> FlightRecorder::dump(const std::string& reason) const {
    std::vector<std::string> lines;
    if (spans_.empty() && events_.empty()) return lines;
    lines.push_back("[vexa.flight] dump on " + reason + ": " + std::to_string(spans_.size()) + " span(s), " +
                    std::to_string(events_.size()) + " event(s)");
    for (const auto& s : spans_) lines.push_back("[vexa.flight] span " + s.dump());
    for (const auto& e : events_) lines.push_back("[vexa.flight] event " + e.dump());
    for (const auto& l : lines) printLine(l);
    return lines;
}

// nextId_ carries on, so ids are not reused after clearing.
void FlightRecorder::clear() {
    spans_.clear();
    events_.clear();
}

}  // namespace lintra::media
