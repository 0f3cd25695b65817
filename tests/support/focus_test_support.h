#pragma once
// The keyboard in window tests: Tab pressed through a screen as key events to its window, and
// where the keyboard landed.

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace lintra::test {

// Presses Tab (Backtab with `forward` false) `presses` times, running `settle` after each;
// returns where the keyboard was after each press (null where it was nowhere).
inline std::vector<QQuickItem*> pressTabs(QQuickWindow& window, int presses, bool forward, const std::function<void()>& settle) {
    std::vector<QQuickItem*> landed;
    for (int i = 0; i < presses; ++i) {
        if (forward) QTest::keyClick(&window, Qt::Key_Tab);
        else QTest::keyClick(&window, Qt::Key_Backtab, Qt::ShiftModifier);
        if (settle) settle();
        landed.push_back(window.activeFocusItem());
    }
    return landed;
}

inline bool within(const QQuickItem* item, const QQuickItem* container) {
    return item && container && (item == container || container->isAncestorOf(item));
}

// The object names from the window's root down to the item, for a failure message.
inline std::string itemPath(const QQuickItem* item) {
    if (!item) return "(nothing)";
    std::string path;
    for (const QQuickItem* i = item; i; i = i->parentItem()) {
        const QString name = i->objectName().isEmpty() ? QString::fromLatin1(i->metaObject()->className()) : i->objectName();
        path = name.toStdString() + (path.empty() ? "" : "/" + path);
    }
    return path;
}

// Tab and Backtab twice round the overlay: every stop lies inside it, more than one control
// takes the keyboard, and the walk comes round again. Returns the controls it met.
inline std::vector<QQuickItem*> expectTabStaysWithin(QQuickWindow& window, const QQuickItem* overlay, const std::function<void()>& settle,
                                                     int presses = 24) {
    std::vector<QQuickItem*> met;
    for (bool forward : {true, false}) {
        for (QQuickItem* at : pressTabs(window, presses, forward, settle)) {
            EXPECT_TRUE(within(at, overlay)) << (forward ? "Tab" : "Backtab") << " left the overlay for " << itemPath(at);
            if (at && std::find(met.begin(), met.end(), at) == met.end()) met.push_back(at);
        }
    }
    EXPECT_GE(met.size(), 2u) << "the keyboard met fewer than two controls in " << itemPath(overlay);
    EXPECT_LT(met.size(), size_t(presses)) << "the walk never came round in " << itemPath(overlay);
    return met;
}

}  // namespace lintra::test
