#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace lintra {

// SHA-256 in lower-case hex, by the system's crypto library: it uses the processor's SHA
// instructions where there are any, five times Qt's own digest on a font file, and every font the
// application ships is checked before its first screen.
QByteArray sha256Hex(QByteArrayView bytes);
// The digest of a file read through its mapping; none when it cannot be opened.
std::optional<QByteArray> fileSha256Hex(const QString& path);

}  // namespace lintra
