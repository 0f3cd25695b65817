#pragma once
// Windows in tests that run on a real window system as well as offscreen.

#include <QCoreApplication>
#include <QQuickWindow>
#include <QTest>
#include <QWindow>

namespace lintra::test {

// Shows the window and waits until the window system has mapped and activated it. Offscreen does
// both at once; an X server answers a moment later, and keys and shortcuts reach only an active
// window.
inline bool showActive(QWindow& window) {
    window.show();
    window.requestActivate();
    return QTest::qWaitForWindowExposed(&window) && QTest::qWaitForWindowActive(&window);
}

// Draws whatever earlier changes asked for and waits for the window to swap it: the window draws
// in real time (on a render thread of its own on a desktop), so on a busy machine a frame asked
// for before an idle stretch may come inside it unless it is drawn first. False when no frame came.
inline bool drawPendingFrame(QQuickWindow& window) {
    int swapped = 0;
    const auto c = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { ++swapped; });
    window.update();
    bool drawn = QTest::qWaitFor([&] { return swapped > 0; }, 10000);
    // On a render thread the swap seen may be of a frame already being drawn, and the one asked
    // for comes after it: wait until the frames stop.
    for (int seen = 0, turns = 0; drawn && swapped != seen && turns < 100; ++turns) {
        seen = swapped;
        QTest::qWait(50);
    }
    QObject::disconnect(c);
    QCoreApplication::processEvents();
    return drawn;
}

}  // namespace lintra::test
