#include "platform/error_report/http_error_report_client.h"

#include <QDateTime>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace lintra {

namespace {
constexpr int kTransferTimeoutMs = 15'000;
constexpr qint64 kAnswerBufferBytes = 64 * 1024;
}

HttpErrorReportClient::HttpErrorReportClient(Scheduler& scheduler)
    : ScopedErrorReportClient(scheduler), network_(std::make_unique<QNetworkAccessManager>()) {}

HttpErrorReportClient::~HttpErrorReportClient() {
    // Replies still open are aborted with the network; their answers no longer concern anyone.
    for (QNetworkReply* r : network_->findChildren<QNetworkReply*>()) r->disconnect();
}

bool HttpErrorReportClient::isAcceptableAddress(const QString& address) {
    if (address.isEmpty()) return false;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https") return true;
    if (scheme != u"http") return false;
    if (url.host().compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress host(url.host());
    return !host.isNull() && host.isLoopback();
}

std::int64_t HttpErrorReportClient::nowUs() const { return QDateTime::currentMSecsSinceEpoch() * 1000; }

void HttpErrorReportClient::deliver(const nlohmann::ordered_json& report) {
    QNetworkRequest request{QUrl(options().address)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    const std::string body = report.dump();
    QNetworkReply* reply = network_->post(request, QByteArray(body.data(), static_cast<qsizetype>(body.size())));
    // Nobody waits for the answer; a failed delivery is the service's loss, not the caller's.
    // The answer is never read: skipped as it comes, so a large one is not held in memory.
    reply->setReadBufferSize(kAnswerBufferBytes);
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply] { reply->skip(reply->bytesAvailable()); });
    ++inFlight_;
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
        --inFlight_;
        reply->deleteLater();
    });
    ++sent_;
}

}  // namespace lintra
