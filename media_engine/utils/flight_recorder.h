#pragma once
// In-process tracer of capture work: spans of named operations and failure events. Recording is
// off in the application, so spans are no-ops; while on, the most recent ended spans and events
// are kept (bounded) and written out when a fatal engine error is reported.

#include <QDateTime>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace lintra::media {

enum class SpanKind { internal };
enum class SpanStatus { unset, ok };

class FlightRecorder;

class FlightSpan {
public:
    std::string name;
    std::string traceId;
    std::string spanId;
    std::optional<std::string> parentSpanId;
    SpanKind kind = SpanKind::internal;
    QDateTime startTime = QDateTime::currentDateTime();
    std::optional<QDateTime> endTime;
    SpanStatus status = SpanStatus::unset;
    std::optional<std::string> message;
    nlohmann::json attributes = nlohmann::json::object();
    std::vector<nlohmann::json> events;

    static FlightSpan noOp() {
        FlightSpan s;
        s.noOp_ = true;
        return s;
    }

    bool isNoOp() const { return noOp_; }
    bool isEnded() const { return ended_; }

    // Sets the status ok; nothing on an ended or no-op span.
    void setStatus();
    // Ends the span and hands it to its recorder; nothing on an ended or no-op span.
    void end();

    nlohmann::ordered_json toJson() const;

private:
    friend class FlightRecorder;
    bool ended_ = false;
    bool noOp_ = false;
    FlightRecorder* recorder_ = nullptr;
};

class FlightRecorder {
public:
    static constexpr std::size_t kKeptSpans = 64;
    static constexpr std::size_t kKeptEvents = 64;

    static FlightRecorder& instance();

    bool isRecording() const { return recording_; }
    // Nothing in the application switches recording on.
    void setRecording(bool on) { recording_ = on; }

    FlightSpan startSpan(const std::string& name, nlohmann::json attributes = nlohmann::json::object());
    void recordFailure(const std::string& text, nlohmann::json attributes = nlohmann::json::object());

    // Writes what is kept to the console, one line each, and returns those lines.
    std::vector<std::string> dump(const std::string& reason) const;

    const std::deque<nlohmann::ordered_json>& keptSpans() const { return spans_; }
    const std::deque<nlohmann::ordered_json>& keptEvents() const { return events_; }
    void clear();

private:
    friend class FlightSpan;
    void finished(const FlightSpan& span);

    bool recording_ = false;
    std::uint64_t nextId_ = 0;
    std::deque<nlohmann::ordered_json> spans_;
    std::deque<nlohmann::ordered_json> events_;
};

}  // namespace lintra::media
