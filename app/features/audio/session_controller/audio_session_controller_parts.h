#pragma once
// What more than one of the audio session controller's files use; private to this folder.

#include <QFileInfo>
#include <QString>

namespace lintra::audio_session_parts {

// A take file as the log names it: its name, or "-" for none.
inline QString fileName(const QString& path) { return path.isEmpty() ? QStringLiteral("-") : QFileInfo(path).fileName(); }

}  // namespace lintra::audio_session_parts
