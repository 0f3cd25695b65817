#pragma once
// Where the designs' backdrop videos come from: one base address, under which the video a design
// names is "<name>.mp4". The base is a build setting that the environment variable
// LINTRA_BACKDROP_VIDEO_BASE_URL can point elsewhere (demos, tests); an empty base plays none.

#include "platform/state/container.h"

#include <QString>

namespace lintra {

struct BackdropVideoSource {
    QString baseAddress;
};
extern const Provider<BackdropVideoSource> backdropVideoSourceProvider;

// The 24 fps address of the design's video `name` under `base`, or "" when there is no name, the
// name is not a plain file name, or the result is not an address a backdrop may be fetched from.
QString backdropVideoAddress(const QString& base, const QString& name);

}  // namespace lintra
