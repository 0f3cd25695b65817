#include "tests/platform/shell/two_screens.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Windows and screens need the GUI application; the tests run it offscreen on two screens.
int main(int argc, char** argv) {
    QTemporaryDir dir;
    qputenv("QT_QPA_PLATFORM", lintra::test::twoScreenPlatform(dir.path()).toUtf8());
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
