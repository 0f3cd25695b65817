#pragma once
// The toolkit's file dialogs open the desktop's own file chooser only through a platform theme
// that offers one, and on a plain desktop session it loads none: the dialogs fall back to Qt
// Quick's own, which knows nothing of the user's folders. Before the GUI application exists, this
// asks for the desktop portal's chooser where a portal offers one, else the GTK theme's on a GTK
// desktop; Qt Quick's dialog stays the fall-back where neither is there.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace lintra::file_chooser {

enum class Chooser { portal, gtk, toolkit, asTold };

struct DesktopFacts {
    QString themeAsked;      // a platform theme the user or the session named already
    QString platform;        // the platform plugin named (offscreen and minimal have no desktop)
    QString currentDesktop;  // the desktop's names, ":"-separated
    bool sessionBus = false;
    bool portalChooser = false;  // a portal back end offers the file chooser
    bool portalTheme = false;    // the toolkit's portal theme is installed
    bool gtkTheme = false;       // the toolkit's GTK theme is installed
};

struct Plan {
    Chooser chooser = Chooser::toolkit;
    QString theme;  // the platform theme to ask for; empty: ask for none
};

Plan planFor(const DesktopFacts& facts);

// What this session offers: `portalDirs` hold the portal back ends' descriptions, `themeDir` the
// toolkit's platform theme plugins.
DesktopFacts probe(const QProcessEnvironment& env, const QStringList& portalDirs, const QString& themeDir);

// Probes this session and asks for the planned theme. Call before the GUI application is made.
Plan useDesktopFileChooser();

}  // namespace lintra::file_chooser
