#pragma once

#include "platform/error_report/error_report_types.h"
#include "platform/toolkit/scheduler.h"

#include <QCoro/QCoroTask>

#include <deque>
#include <functional>

namespace lintra {

// Starts the application root; the client runs it once it is set up.
using AppRunner = std::function<QCoro::Task<>()>;

// A client of the error-reporting service: scope tags, user id, breadcrumbs, remote log entries,
// captured exceptions and prepared events. Reports go out in the background; callers never wait for
// delivery and nothing is retried. Before start (and when started without an address) every call
// does nothing. Remote log entries are sent in batches; reports are capped per minute and by the
// requests still in flight, and what a cap refused is counted in the next report ("dropped").
class ErrorReportClient {
public:
    virtual ~ErrorReportClient() = default;

    // Sets the client up with the options, then runs the app runner; completes when the runner does.
    virtual QCoro::Task<> start(ErrorReportOptions options, AppRunner runner) = 0;
    // Started with an address: reports leave the device.
    virtual bool isRunning() const = 0;

    virtual void setTag(const QString& key, const QString& value) = 0;
    virtual void setUser(const QString& id) = 0;
    virtual void addBreadcrumb(Breadcrumb crumb) = 0;
    virtual void log(RemoteLogEntry entry) = 0;
    // An event of `level` (ERROR, or FATAL for a fatal record) carrying the exception.
    virtual void captureException(ReportException exception, ReportData hint, std::int64_t timeUs,
                                  ReportLevel level = ReportLevel::error) = 0;
    // Returns whether the event was handed on for sending (not dropped before it).
    virtual bool captureEvent(ReportEvent event) = 0;
};

// The part every client shares: it keeps the scope and the last breadcrumbs, applies the options'
// callbacks, and hands each finished report, as JSON, to deliver().
class ScopedErrorReportClient : public ErrorReportClient {
public:
    // Log entries wait this long for company before their batch is sent.
    static constexpr std::int64_t kLogBatchMs = 5'000;
    // Entries in one batch; more wait for the next batch, and beyond kMaxPendingLogs are dropped.
    static constexpr std::size_t kMaxLogsPerBatch = 100;
    static constexpr std::size_t kMaxPendingLogs = 500;
    // Reports sent in any minute, and requests in flight at once; a FATAL event passes the first.
    static constexpr int kMaxReportsPerMinute = 20;
    static constexpr int kMaxInFlight = 4;

    // Batches and the per-minute window run on `scheduler`.
    explicit ScopedErrorReportClient(Scheduler& scheduler) : scheduler_(scheduler), batchTimer_(scheduler) {}

    QCoro::Task<> start(ErrorReportOptions options, AppRunner runner) override;
    bool isRunning() const override { return running_; }

    void setTag(const QString& key, const QString& value) override;
    void setUser(const QString& id) override;
    void addBreadcrumb(Breadcrumb crumb) override;
    void log(RemoteLogEntry entry) override;
    void captureException(ReportException exception, ReportData hint, std::int64_t timeUs,
                          ReportLevel level = ReportLevel::error) override;
    bool captureEvent(ReportEvent event) override;

    // Sends the waiting log entries now (a batch at most).
    void flushLogs();
    // Reports refused by a cap since the last one sent.
    int droppedCount() const { return dropped_; }

    const ErrorReportOptions& options() const { return options_; }
    const std::vector<std::pair<QString, QString>>& tags() const { return tags_; }
    const std::optional<QString>& user() const { return user_; }
    const std::deque<Breadcrumb>& breadcrumbs() const { return breadcrumbs_; }

protected:
    // Whether the options let this client send at all; a client that refuses stays silent.
    virtual bool accepts(const ErrorReportOptions& options) const { return !options.address.isEmpty(); }
    virtual void deliver(const nlohmann::ordered_json& report) = 0;
    // Requests handed on by deliver() whose answer has not come yet.
    virtual int inFlight() const { return 0; }
    // The wall clock, microseconds since the epoch, for "sent_at".
    virtual std::int64_t nowUs() const = 0;

private:
    nlohmann::ordered_json envelope(const char* kind) const;
    // Whether the caps let one more report go now; counts it when they do.
    bool admit(bool fatal);
    // Adds the drop count, scrubs the callers' texts and delivers.
    void send(nlohmann::ordered_json report);

    Scheduler& scheduler_;
    Timer batchTimer_;
    std::deque<RemoteLogEntry> pendingLogs_;
    std::deque<std::int64_t> sentAtMs_;  // monotonic send times within the last minute
    int dropped_ = 0;
    ErrorReportOptions options_;
    bool running_ = false;
    std::vector<std::pair<QString, QString>> tags_;
    std::optional<QString> user_;
    std::deque<Breadcrumb> breadcrumbs_;
};

nlohmann::ordered_json toJson(const Breadcrumb& b);
nlohmann::ordered_json toJson(const RemoteLogEntry& e);
nlohmann::ordered_json toJson(const ReportEvent& e);

// "2024-05-01T12:00:00.123Z".
std::string isoUtc(std::int64_t timeUs);

}  // namespace lintra
