/*
 * Hashes bytes in one call, and a file by passing that call its mapped contents, or a full read
 * where mapping fails.
 */
#include "app/infrastructure/fonts/font_digest.h"

#include <QFile>

#include <openssl/evp.h>

namespace lintra {

QByteArray sha256Hex(QByteArrayView bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Failure gives an empty array, which fileSha256Hex returns as a value, not as nullopt.
    if (EVP_Digest(bytes.data(), size_t(bytes.size()), md, &length, EVP_sha256(), nullptr) != 1) return {};
    return QByteArray(reinterpret_cast<const char*>(md), int(length)).toHex();
}

std::optional<QByteArray> fileSha256Hex(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const qint64 size = file.size();
    // An empty range cannot be mapped.
    if (size == 0) return sha256Hex({});
    const uchar* mapped = file.map(0, size);
    if (!mapped) return sha256Hex(file.readAll());
    const QByteArray digest = sha256Hex(QByteArrayView(reinterpret_cast<const char*>(mapped), size));
    // The digest owns its 64 characters, so the mapping can go.
    file.unmap(const_cast<uchar*>(mapped));
    return digest;
}

}  // namespace lintra
