#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

namespace lintra {

// Header name and value pairs in the order they are sent or were received.
using HttpHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

// The first value under `name`, compared without regard to case.
std::optional<QByteArray> findHeader(const HttpHeaders& headers, QByteArrayView name);

struct HttpRequest {
    QByteArray method = QByteArrayLiteral("GET");
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;

    bool isSuccess() const { return status >= 200 && status <= 299; }
    std::optional<QString> header(QByteArrayView name) const;
    QString bodyText() const { return QString::fromUtf8(body); }
};

}  // namespace lintra
