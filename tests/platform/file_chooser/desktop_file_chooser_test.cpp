// Which file chooser a session gets, from what its desktop offers (portal back ends described in
// a temporary folder, theme plugins as empty files), and where a chooser of pictures opens.
#include "platform/file_chooser/desktop_file_chooser.h"
#include "platform/file_chooser/picture_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace lintra::file_chooser {
namespace {

// Replaces a file that is already there. `ASSERT_TRUE` needs a function returning void, and a
// failure leaves only this helper, not the test that called it.
void write(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

TEST(DesktopFileChooser, ThePlanFollowsWhatTheDesktopOffers) {
    // One row of the table: the facts, the chooser they should lead to and the platform theme to
    // set, where an empty theme means that none is set.
    struct Case {
        const char* what;
        DesktopFacts facts;
        Chooser chooser;
        const char* theme;
    };
    // The starting point has all that a desktop can offer. Each row takes away or changes one or
    // two facts, so its result can be put down to them.
    DesktopFacts everything;
    everything.currentDesktop = QStringLiteral("GNOME");
    everything.sessionBus = everything.portalChooser = everything.portalTheme = everything.gtkTheme = true;
    auto with = [&](auto change) {
        DesktopFacts f = everything;
        change(f);
        return f;
    };
    // The portal needs the session bus, a back end with a chooser and its theme plugin, all three.
    // Failing that, GTK's chooser needs its own plugin and a GTK desktop; a list such as
    // "ubuntu:GNOME" counts if one of its names fits. Otherwise the toolkit's own chooser is used.
    // A theme named by the user, or a platform without a desktop, overrides even a complete offer.
    const Case cases[] = {
        {"a portal with a chooser comes first", everything, Chooser::portal, "xdgdesktopportal"},
        {"no chooser behind the portal: GTK's", with([](auto& f) { f.portalChooser = false; }), Chooser::gtk, "gtk3"},
        {"no session bus reaches the portal", with([](auto& f) { f.sessionBus = false; }), Chooser::gtk, "gtk3"},
        {"the portal theme is not installed", with([](auto& f) { f.portalTheme = false; }), Chooser::gtk, "gtk3"},
        {"GTK's only on a GTK desktop", with([](auto& f) { f.portalTheme = false; f.currentDesktop = QStringLiteral("KDE"); }),
         Chooser::toolkit, ""},
        {"a desktop among several names", with([](auto& f) { f.portalChooser = false; f.currentDesktop = QStringLiteral("ubuntu:GNOME"); }),
         Chooser::gtk, "gtk3"},
        {"no desktop named", with([](auto& f) { f.portalChooser = false; f.currentDesktop.clear(); }), Chooser::toolkit, ""},
        {"nothing installed", with([](auto& f) { f.portalTheme = f.gtkTheme = false; }), Chooser::toolkit, ""},
        {"a theme named by the user stays", with([](auto& f) { f.themeAsked = QStringLiteral("kde"); }), Chooser::asTold, ""},
        {"no desktop under the offscreen platform", with([](auto& f) { f.platform = QStringLiteral("offscreen"); }),
         Chooser::toolkit, ""},
        {"nor under the minimal one", with([](auto& f) { f.platform = QStringLiteral("minimal"); }), Chooser::toolkit, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Plan plan = planFor(c.facts);
        EXPECT_EQ(plan.chooser, c.chooser);
        EXPECT_EQ(plan.theme, QString::fromLatin1(c.theme));
    }
}

TEST(DesktopFileChooser, TheProbeReadsThePortalBackEndsAndTheInstalledThemes) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString portals = root.filePath(QStringLiteral("portals")), others = root.filePath(QStringLiteral("others")),
                  themes = root.filePath(QStringLiteral("themes"));
    for (const QString& d : {portals, others, themes}) ASSERT_TRUE(QDir().mkpath(d));
    // A back end for another desktop, and one that offers no chooser.
    write(portals + QStringLiteral("/kde.portal"),
          "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.kde\n"
          "Interfaces=org.freedesktop.impl.portal.FileChooser;org.freedesktop.impl.portal.Print;\nUseIn=KDE\n");
    // This back end is for the right desktop but has no chooser, while the KDE one has a chooser
    // but serves another desktop. The two must not add up to one that fits.
    write(others + QStringLiteral("/gtk.portal"),
          "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.gtk\nInterfaces=org.freedesktop.impl.portal.AppChooser;\n"
          "UseIn=gnome\n");

    // The environment is filled by hand, so the desktop that runs the test has no influence on the
    // result.
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("ubuntu:GNOME"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/run/user/1000/bus"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb:nograb"));
    // The last folder was never made; the probe has to pass over it and still read the others.
    DesktopFacts f = probe(env, {portals, others, root.filePath(QStringLiteral("missing"))}, themes);
    EXPECT_FALSE(f.portalChooser) << "no back end for this desktop offers a chooser";
    EXPECT_FALSE(f.portalTheme);
    EXPECT_FALSE(f.gtkTheme);
    EXPECT_TRUE(f.sessionBus);
    // Options after the colon are cut off: "xcb:nograb" gives "xcb". Otherwise a platform with
    // options would not match a plain name.
    EXPECT_EQ(f.platform, QStringLiteral("xcb"));
    EXPECT_TRUE(f.themeAsked.isEmpty());

    // A back end for this desktop (its name in another case) that offers one; and one for any desktop.
    write(portals + QStringLiteral("/gnome.portal"),
          "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.gnome\n"
          "Interfaces=org.freedesktop.impl.portal.Access;org.freedesktop.impl.portal.FileChooser;\nUseIn=gnome\n");
    // An empty file is enough, so the probe goes by the plugin's file name and does not load it.
    write(themes + QStringLiteral("/libqxdgdesktopportal.so"), "");
    write(themes + QStringLiteral("/libqgtk3.so"), "");
    f = probe(env, {portals}, themes);
    EXPECT_TRUE(f.portalChooser);
    EXPECT_TRUE(f.portalTheme);
    EXPECT_TRUE(f.gtkTheme);
    EXPECT_EQ(planFor(f).chooser, Chooser::portal);

    // With this file gone, neither back end left over from before fits, so the next result rests
    // on `any.portal` alone. That one has no `UseIn` line, and its interface list has no closing
    // semicolon.
    QFile::remove(portals + QStringLiteral("/gnome.portal"));
    write(others + QStringLiteral("/any.portal"), "[portal]\nInterfaces=org.freedesktop.impl.portal.FileChooser\n");
    EXPECT_TRUE(probe(env, {portals, others}, themes).portalChooser) << "a back end naming no desktop serves all";

    // The portal could still be used here, yet a theme set in the environment wins.
    env.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("gtk3"));
    EXPECT_EQ(planFor(probe(env, {portals, others}, themes)).chooser, Chooser::asTold);
}

TEST(DesktopFileChooser, PicturesOpenInThePicturesFolderOrElseAtHome) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString pictures = home.filePath(QStringLiteral("Pictures"));
    EXPECT_EQ(pictureFolder(pictures, home.path()), home.path()) << "no Pictures folder yet";
    EXPECT_EQ(pictureFolder(QString(), home.path()), home.path()) << "no Pictures folder named";
    // The path now exists but is no folder, so a check for mere existence would wrongly accept it.
    write(pictures, "a file, not a folder");
    EXPECT_EQ(pictureFolder(pictures, home.path()), home.path());
    // The file has to go first, because `mkpath` cannot make a folder where a file has the name.
    QFile::remove(pictures);
    ASSERT_TRUE(QDir().mkpath(pictures));
    EXPECT_EQ(pictureFolder(pictures, home.path()), pictures);
}

}  // namespace
}  // namespace lintra::file_chooser
