#pragma once

#include "platform/error_report/error_report_client.h"

#include <vector>

namespace lintra {

// A client that keeps every report it would send, for tests. It behaves like the real client
// (scope, breadcrumb limit, callbacks, silence without an address) but nothing leaves the process.
class RecordingErrorReportClient final : public ScopedErrorReportClient {
public:
    struct Call {
        QString what;  // "tag", "user"
        QString key;
        QString value;
    };

    explicit RecordingErrorReportClient(Scheduler& scheduler) : ScopedErrorReportClient(scheduler) {}

    QCoro::Task<> start(ErrorReportOptions options, AppRunner runner) override {
        ++starts;
        startOptions = options;
        return ScopedErrorReportClient::start(std::move(options), std::move(runner));
    }
    void setTag(const QString& key, const QString& value) override {
        if (isRunning()) calls.push_back({QStringLiteral("tag"), key, value});
        ScopedErrorReportClient::setTag(key, value);
    }
    void setUser(const QString& id) override {
        if (isRunning()) calls.push_back({QStringLiteral("user"), QString(), id});
        ScopedErrorReportClient::setUser(id);
    }
    void log(RemoteLogEntry entry) override {
        if (isRunning()) logs.push_back(entry);
        ScopedErrorReportClient::log(std::move(entry));
    }
    void captureException(ReportException exception, ReportData hint, std::int64_t timeUs,
                          ReportLevel level = ReportLevel::error) override {
        if (isRunning()) exceptions.push_back({exception, hint});
        ScopedErrorReportClient::captureException(std::move(exception), std::move(hint), timeUs, level);
    }

    // What was sent, as the service would receive it.
    std::vector<nlohmann::ordered_json> sent;
    std::vector<RemoteLogEntry> logs;
    std::vector<std::pair<ReportException, ReportData>> exceptions;  // as captured, before the event scrubber
    std::vector<Call> calls;
    std::optional<ErrorReportOptions> startOptions;
    int starts = 0;
    std::int64_t clockUs = 1'700'000'000'000'000;
    // Requests the imagined network has not answered yet.
    int unanswered = 0;

    // The remote log entries sent, batch after batch.
    std::vector<nlohmann::ordered_json> sentLogs() const {
        std::vector<nlohmann::ordered_json> out;
        for (const auto& j : sent) {
            if (j.value("kind", "") == "logs") {
                for (const auto& e : j["logs"]) out.push_back(e);
            }
        }
        return out;
    }

    // The events sent, after the event scrubber.
    std::vector<nlohmann::ordered_json> sentEvents() const {
        std::vector<nlohmann::ordered_json> out;
        for (const auto& j : sent) {
            if (j.value("kind", "") == "event") out.push_back(j["event"]);
        }
        return out;
    }

protected:
    void deliver(const nlohmann::ordered_json& report) override { sent.push_back(report); }
    int inFlight() const override { return unanswered; }
    std::int64_t nowUs() const override { return clockUs; }
};

}  // namespace lintra
