#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Windows and screens need the GUI application; the tests run it offscreen on two virtual
// screens side by side.
int main(int argc, char** argv) {
    QTemporaryDir dir;
    const QString config = dir.filePath("screens.json");
    QFile f(config);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(R"({"windowFrameMargins":false,"screens":[
            {"name":"Built-in","x":0,"y":0,"width":1440,"height":900,"logicalDpi":96},
            {"name":"Monitor","x":1440,"y":0,"width":1920,"height":1080,"logicalDpi":96}]})");
        f.close();
    }
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
