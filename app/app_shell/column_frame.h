#pragma once
// The column frames' fill and edge: the foreground laid faintly over what is beneath them.

#include <QColor>

namespace lintra {

struct ColumnFrameColours {
    QColor fill;
    QColor edge;
};

// Over the window's own background, when it is opaque, the frames are given as the opaque colours
// they make there, which look the same: the raster engine blends a translucent fill a line at a
// time and hands each tall one to the toolkit's pool and waits for it, and a software-drawn room
// repaints the frames beneath its list at every step of its motion. Over a backdrop that moves (a
// video) or a background that is not opaque, they stay translucent.
ColumnFrameColours columnFrameColours(const QColor& foreground, const QColor& background, bool overBackground);

}  // namespace lintra
