#pragma once
// The environment a test starts Lintra in: every per-user folder inside `home` (a private runtime
// folder among them), offscreen with software drawing, and no desktop session bus.

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

namespace lintra::test {

inline QProcessEnvironment lintraEnvironment(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.insert("XDG_STATE_HOME", home + "/state");
    QDir().mkpath(home + "/run");
    QFile::setPermissions(home + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    // Offscreen has no OpenGL context to give Qt Quick, so these runs draw in software; the runs
    // that show a window (the accessibility walks, the desktop starts) take xcb and the default
    // renderer.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    return env;
}

}  // namespace lintra::test
