#include "app/main/app_root.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickView>
#include <QScreen>

namespace lintra::test {
namespace {

QGuiApplication& app() {
    static int argc = 1;
    static char arg0[] = "first_window_test";
    static char* argv[] = {arg0, nullptr};
    static QGuiApplication a(argc, argv);
    return a;
}

TEST(FirstWindow, FitsTheAvailablePartOfItsScreenAndKeepsASizeTheShellGave) {
    app();
    QQuickView fresh;
    const QSize avail = fresh.screen()->availableGeometry().size();
    sizeFirstWindow(fresh);
    EXPECT_EQ(fresh.size(), QSize(1280, 800).boundedTo(avail));
    // The offscreen screen is smaller than the preferred size, so this shows the fit.
    EXPECT_LT(avail.width(), 1280);

    QQuickView placed;
    placed.resize(300, 200);
    sizeFirstWindow(placed);
    EXPECT_EQ(placed.size(), QSize(300, 200));
}

}  // namespace
}  // namespace lintra::test
