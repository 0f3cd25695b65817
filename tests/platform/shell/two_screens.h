#pragma once
// The offscreen platform with two virtual screens side by side: "Built-in" 1440 x 900 at the
// origin and "Monitor" 1920 x 1080 right of it, without window frames.

#include <QDir>
#include <QFile>
#include <QString>

namespace lintra::test {

// Writes the screens' description into `dir`; the platform argument that uses it.
inline QString twoScreenPlatform(const QString& dir) {
    const QString config = QDir(dir).filePath("screens.json");
    QFile f(config);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(R"({"windowFrameMargins":false,"screens":[
            {"name":"Built-in","x":0,"y":0,"width":1440,"height":900,"logicalDpi":96},
            {"name":"Monitor","x":1440,"y":0,"width":1920,"height":1080,"logicalDpi":96}]})");
    }
    return "offscreen:configfile=" + config;
}

}  // namespace lintra::test
