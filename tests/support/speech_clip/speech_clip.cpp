/*
 * Reads the whole clip from the path compiled in as LINTRA_SPEECH_CLIP, and throws if it cannot be
 * opened.
 */
#include "tests/support/speech_clip/speech_clip.h"

#include <QFile>

#include <stdexcept>

namespace lintra::test {

QByteArray speechClipBytes() {
    QFile f(QStringLiteral(LINTRA_SPEECH_CLIP));
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("the speech test clip is missing: " LINTRA_SPEECH_CLIP);
    return f.readAll();
}

}  // namespace lintra::test
