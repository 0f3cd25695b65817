#pragma once
// Qt Quick in tests: the offscreen GUI application (made before any QML engine) and items found
// by object name below an item.

#include <QGuiApplication>
#include <QQuickItem>
#include <QString>

namespace lintra::test {

inline QGuiApplication& guiApp() {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return *app;
    static int argc = 1;
    static char name[] = "lintra-quick-test";
    static char* argv[] = {name, nullptr};
    static auto* app = new QGuiApplication(argc, argv);  // kept to the end of the process
    return *app;
}

inline QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
        if (auto* hit = findItem(child, name)) return hit;
    }
    return nullptr;
}

}  // namespace lintra::test
