#pragma once

#include <QByteArray>

namespace lintra::test {

// The MP3 clip of synthesized speech that the build makes for the tests.
QByteArray speechClipBytes();

}  // namespace lintra::test
