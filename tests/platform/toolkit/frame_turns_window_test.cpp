// Two windows of the process drawing at once. On a software rasteriser (the desktop renderer's run:
// xcb, OpenGL on llvmpipe, a render thread per window) their frames take turns, and hiding and
// showing one never stops the other; elsewhere (the offscreen run's software renderer) they don't.

#include "platform/toolkit_engine/software_gl_frames.h"
#include "platform/toolkit_engine/toolkit_engine.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/quick_test_support.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace lintra {
namespace {

TEST(SoftwareRasterizer, IsKnownByItsRendererName) {
    struct Case {
        const char* renderer;
        bool software;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
        {"SVGA3D; build: RELEASE;  LLVM;", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isSoftwareRasterizer(c.renderer), c.software) << c.renderer;
}

struct Span {
    int window;
    std::chrono::steady_clock::time_point begin, end;
};

// Each window's frames, from the start of its scene's drawing to its swap: the part of a frame
// that is in the driver. Written on the render threads.
class FrameSpans {
public:
    void watch(QQuickWindow& window, int n) {
        QObject::connect(&window, &QQuickWindow::beforeRendering, &window, [this, n] { begun(n); },
                         Qt::DirectConnection);
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this, n] { swapped(n); },
                         Qt::DirectConnection);
    }
    int frames(int n) const {
        std::lock_guard lock(mutex_);
        return int(std::count_if(spans_.begin(), spans_.end(), [n](const Span& s) { return s.window == n; }));
    }
    // Spans of different windows that overlap.
    int overlaps() const {
        std::lock_guard lock(mutex_);
        std::vector<Span> spans = spans_;
        std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
        int n = 0;
        for (std::size_t i = 1; i < spans.size(); ++i)
            if (spans[i].window != spans[i - 1].window && spans[i].begin < spans[i - 1].end) ++n;
        return n;
    }

private:
    void begun(int n) {
        std::lock_guard lock(mutex_);
        open_[n] = std::chrono::steady_clock::now();
    }
    void swapped(int n) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        spans_.push_back({n, open_[n], now});
    }
    mutable std::mutex mutex_;
    std::chrono::steady_clock::time_point open_[2];
    std::vector<Span> spans_;
};

std::unique_ptr<ToolkitEngine> spinningWindow(int n) {
    auto engine = std::make_unique<ToolkitEngine>(std::make_unique<test::FakeScheduler>(),
                                                  ToolkitEngine::Options{QStringLiteral("window %1").arg(n), true});
    QQuickView& view = *engine->view();
    QQmlComponent scene(view.engine());
    // Every frame changes the whole window, so both render threads stay busy.
    scene.setData(R"(import QtQuick
Rectangle {
    width: 480; height: 320
    color: Qt.hsla((angle % 360) / 360, 0.5, 0.5, 1)
    property real angle: 0
    NumberAnimation on angle { from: 0; to: 360; duration: 2000; loops: Animation.Infinite }
    Rectangle { anchors.centerIn: parent; width: 200; height: 200; rotation: parent.angle; color: "white" }
})",
                  QUrl());
    auto* root = qobject_cast<QQuickItem*>(scene.create());
    EXPECT_TRUE(root) << scene.errorString().toStdString();
    if (root) root->setParentItem(view.contentItem());
    view.resize(480, 320);
    view.setPosition(n * 500, 0);
    return engine;
}

TEST(FrameTurns, TwoDrawingWindowsTakeTurnsOnASoftwareRasteriserAndNeverStopEachOther) {
    test::guiApp();
    FrameSpans spans;
    auto first = spinningWindow(0);
    auto second = spinningWindow(1);
    QQuickView& a = *first->view();
    QQuickView& b = *second->view();
    spans.watch(a, 0);
    spans.watch(b, 1);
    a.show();
    b.show();
    // In real time: the windows draw on their own clocks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return spans.frames(0) >= 40 && spans.frames(1) >= 40; }, 30'000))
        << spans.frames(0) << " and " << spans.frames(1) << " frames";

    const bool softwareGl = QQuickWindow::graphicsApi() == QSGRendererInterface::OpenGL &&
                            QGuiApplication::platformName() == QLatin1String("xcb");
    EXPECT_EQ(drawsFramesInTurn(a), softwareGl);
    EXPECT_EQ(drawsFramesInTurn(b), softwareGl);

    // One window hidden mid-frame and shown again: the other draws on, then both do.
    b.hide();
    const int aBefore = spans.frames(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return spans.frames(0) >= aBefore + 20; }, 30'000));
    b.show();
    const int bBefore = spans.frames(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return spans.frames(1) >= bBefore + 20 && spans.frames(0) >= aBefore + 40; }, 30'000));

    if (softwareGl) {
        EXPECT_EQ(spans.overlaps(), 0);
    }
    a.hide();
    b.hide();
}

}  // namespace
}  // namespace lintra
