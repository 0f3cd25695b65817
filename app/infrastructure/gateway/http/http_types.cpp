/*
 * Looks up headers by a linear scan, so with repeated names the earliest pair wins.
 */
#include "app/infrastructure/gateway/http/http_types.h"

namespace lintra {

std::optional<QByteArray> findHeader(const HttpHeaders& headers, QByteArrayView name) {
    for (const auto& [k, v] : headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    }
    return std::nullopt;
}

std::optional<QString> HttpResponse::header(QByteArrayView name) const {
    const auto v = findHeader(headers, name);
    if (!v) return std::nullopt;
    // Latin-1 maps each byte to one character, so no byte fails to convert.
    return QString::fromLatin1(*v);
}

}  // namespace lintra
