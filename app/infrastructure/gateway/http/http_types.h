#pragma once

#include "app/infrastructure/resiliency/gateway_json.h"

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

// The largest streamed answer: a speech clip of a long message (MP3 at 128 kbit/s, about
// half an hour). An action's event stream is far smaller.
inline constexpr qint64 kMaxStreamBytes = qint64(32) << 20;

struct HttpRequest {
    QByteArray method = QByteArrayLiteral("GET");
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // Bytes of answer body read at most; over it the exchange fails with AnswerTooLargeError.
    qint64 maxAnswerBytes = kMaxAnswerBytes;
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
