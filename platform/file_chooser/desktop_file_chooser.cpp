/*
 * Chooses the Qt platform theme, and with it the file dialog, before Qt loads one. The `probe`
 * function gathers facts from the environment, the portal description files and the theme plugin
 * folder, and `planFor` turns them into a plan by a fixed order of preference without touching the
 * system. `useDesktopFileChooser` joins the two and passes the choice on through
 * QT_QPA_PLATFORMTHEME, which Qt reads when the GUI application is built.
 */
#include "platform/file_chooser/desktop_file_chooser.h"

#include "platform/files/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QLibraryInfo>

namespace lintra::file_chooser {
namespace {

// Desktops whose file chooser is GTK's.
bool gtkDesktop(const QString& names) {
    // Kept in lower case because the session's names are lower-cased before the lookup.
    static const QStringList gtk{QStringLiteral("gnome"), QStringLiteral("unity"),    QStringLiteral("xfce"),
                                 QStringLiteral("x-cinnamon"), QStringLiteral("cinnamon"), QStringLiteral("mate"),
                                 QStringLiteral("budgie"), QStringLiteral("pantheon"), QStringLiteral("lxde")};
    // A session may give several names: "ubuntu:GNOME" fails on "ubuntu" and matches on "gnome".
    for (const QString& name : names.split(u':', Qt::SkipEmptyParts))
        if (gtk.contains(name.trimmed().toLower())) return true;
    return false;
}

// A portal back end's description names the interfaces it implements and the desktops it serves
// (none named: every desktop), each list ";"-separated.
bool offersFileChooser(const QString& path, const QString& desktop) {
    // Also found in the user's own data folder: a pipe at its name must not hold up the start.
    const FileRead read = readRegularFile(path, 64 * 1024, Links::follow);
    // An unreadable or oversized description counts as offering nothing, so the others still
    // decide.
    if (!read.ok()) return false;
    QStringList interfaces, useIn;
    for (const QByteArray& raw : read.bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const auto list = [&](const char* key) {
            // The extra 1 skips the "=": "UseIn=gnome;KDE;" leaves "gnome;KDE;", which splits into
            // two names, the empty one at the end dropped.
            return line.mid(qsizetype(qstrlen(key)) + 1).split(u';', Qt::SkipEmptyParts);
        };
        if (line.startsWith(QLatin1String("Interfaces="))) interfaces = list("Interfaces");
        else if (line.startsWith(QLatin1String("UseIn="))) useIn = list("UseIn");
    }
    if (!interfaces.contains(QStringLiteral("org.freedesktop.impl.portal.FileChooser"))) return false;
    if (useIn.isEmpty()) return true;
    for (const QString& name : desktop.split(u':', Qt::SkipEmptyParts))
        for (const QString& served : useIn)
            if (name.trimmed().compare(served.trimmed(), Qt::CaseInsensitive) == 0) return true;
    return false;
}

}  // namespace

// The order is the preference: a theme already named wins over all else, and its plan carries no
// theme so that the variable is left alone.
Plan planFor(const DesktopFacts& f) {
    if (!f.themeAsked.isEmpty()) return {Chooser::asTold, {}};
    if (f.platform == QLatin1String("offscreen") || f.platform == QLatin1String("minimal")) return {Chooser::toolkit, {}};
    // All three are needed: the bus to reach the portal, a back end to show the chooser and the
    // plugin to ask for it.
    if (f.sessionBus && f.portalChooser && f.portalTheme) return {Chooser::portal, QStringLiteral("xdgdesktopportal")};
    if (f.gtkTheme && gtkDesktop(f.currentDesktop)) return {Chooser::gtk, QStringLiteral("gtk3")};
    return {Chooser::toolkit, {}};
}

DesktopFacts probe(const QProcessEnvironment& env, const QStringList& portalDirs, const QString& themeDir) {
    DesktopFacts f;
    f.themeAsked = env.value(QStringLiteral("QT_QPA_PLATFORMTHEME"));
    // Arguments may follow the plugin's name after a colon, so "offscreen:x" is compared as
    // "offscreen".
    f.platform = env.value(QStringLiteral("QT_QPA_PLATFORM")).section(u':', 0, 0);
    f.currentDesktop = env.value(QStringLiteral("XDG_CURRENT_DESKTOP"));
    f.sessionBus = !env.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).isEmpty();
    for (const QString& dir : portalDirs) {
        const QDir d(dir);
        // Once one back end qualifies, the `||` stops further descriptions from being read.
        for (const QString& name : d.entryList({QStringLiteral("*.portal")}, QDir::Files))
            f.portalChooser = f.portalChooser || offersFileChooser(d.filePath(name), f.currentDesktop);
    }
    const QDir themes(themeDir);
    f.portalTheme = themes.exists(QStringLiteral("libqxdgdesktopportal.so"));
    f.gtkTheme = themes.exists(QStringLiteral("libqgtk3.so"));
    return f;
}

Plan useDesktopFileChooser() {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList portalDirs;
    QStringList dataDirs = env.value(QStringLiteral("XDG_DATA_DIRS")).split(u':', Qt::SkipEmptyParts);
    // The defaults the XDG base directory specification gives for an unset or empty variable.
    if (dataDirs.isEmpty()) dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    for (const QString& dir : dataDirs) portalDirs << dir + QStringLiteral("/xdg-desktop-portal/portals");
    const Plan plan = planFor(
        probe(env, portalDirs, QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platformthemes")));
    // Processes started later inherit this variable too, unless they are given an environment of
    // their own.
    if (!plan.theme.isEmpty()) qputenv("QT_QPA_PLATFORMTHEME", plan.theme.toUtf8());
    return plan;
}

}  // namespace lintra::file_chooser
