#pragma once
// Qt Quick in tests: the offscreen GUI application (made before any QML engine), items found
// by object name below an item, animations stepped in virtual time, and the libraries mapped.

#include <QAnimationDriver>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QString>

#include <algorithm>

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

// Qt Quick's animations on a clock the test moves. Made with no frame length, one step of `ms` is
// one frame; with one, a step is cut into frames of at most that length, as a display shows them.
class SteppedAnimationDriver : public QAnimationDriver {
public:
    explicit SteppedAnimationDriver(qint64 frameMs = 0) : frameMs_(frameMs) {}
    qint64 elapsed() const override { return ms_; }
    void step(qint64 ms) {
        if (frameMs_ <= 0) {
            ms_ += ms;
            advance();
            return;
        }
        for (qint64 done = 0; done < ms; done += frameMs_) {
            ms_ += std::min(frameMs_, ms - done);
            advance();
        }
    }

private:
    qint64 frameMs_;
    qint64 ms_ = 0;
};

// Whether this process has a library whose file name holds `name` mapped.
inline bool libraryMapped(const char* name) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

}  // namespace lintra::test
