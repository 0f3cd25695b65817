#pragma once

#include "platform/error_report/error_report_client.h"

#include <QUrl>

#include <memory>

class QNetworkAccessManager;

namespace lintra {

// Sends each report (an event, or a batch of log entries) as one JSON document by HTTPS POST to the
// options' address, in the background: best effort, never awaited, never retried. Plain HTTP is accepted only for a
// loopback host (a local collector); any other address leaves the client silent.
class HttpErrorReportClient final : public ScopedErrorReportClient {
public:
    explicit HttpErrorReportClient(Scheduler& scheduler);
    ~HttpErrorReportClient() override;

    static bool isAcceptableAddress(const QString& address);

    // Reports handed to the network so far, and those of them still unanswered.
    int sentCount() const { return sent_; }
    int inFlightCount() const { return inFlight_; }

protected:
    bool accepts(const ErrorReportOptions& options) const override { return isAcceptableAddress(options.address); }
    void deliver(const nlohmann::ordered_json& report) override;
    int inFlight() const override { return inFlight_; }
    std::int64_t nowUs() const override;

private:
    std::unique_ptr<QNetworkAccessManager> network_;
    int sent_ = 0;
    int inFlight_ = 0;
};

}  // namespace lintra
