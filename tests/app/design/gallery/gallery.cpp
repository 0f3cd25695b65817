// Renders every shared control under each palette, and in an Urdu interface, to PNG files, and
// checks each picture as a reader would: every control inside its cell, no text cut off, no
// glyph missing from the fonts. Usage: design_gallery --out DIR
#include "app/design/qml/design_bridge.h"
#include "app/design/text/app_text_styles.h"
#include "app/design/theme/colour_theme.h"
#include "app/design/theme/theme_selection.h"
#include "app/i18n/locale_resolution.h"
#include "app/i18n/locale_settings.h"
#include "platform/toolkit/scheduler.h"

#include <QDir>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTextLayout>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <memory>

// A statically linked QML plugin has to be imported by name, or the linker may drop it and the QML
// import then finds no module.
Q_IMPORT_QML_PLUGIN(Lintra_DesignPlugin)

namespace lintra {
namespace {

// An entry that holds something other than a string comes back as its key, so the picture shows
// which one it was.
QString text(Container& engine, const char* key) {
    const FlatValue v = t(engine)[QString::fromLatin1(key)];
    const QString* s = std::get_if<QString>(&v);
    return s ? *s : QString::fromLatin1(key);
}

// The texts are looked up once, at the call, so the engine must already have its locale. The names
// on the left are what the QML scene reads from its samples property. The language list mixes
// Latin, Arabic and Japanese script whatever the interface language.
QVariantMap samples(Container& engine) {
    const QString autoLabel = text(engine, "contents.label.languageAuto");
    return {
        {"long", text(engine, "history.loadFailed")},
        {"mixed", text(engine, "ui.teach.banner")},
        {"body", text(engine, "history.loadFailed")},
        {"short", text(engine, "sidemenu.toast.deleted")},
        {"toast", text(engine, "history.loadFailed")},
        {"undo", text(engine, "sidemenu.toast.undo")},
        {"tooltip", text(engine, "sidemenu.tooltip.newSession")},
        {"gain", text(engine, "contents.detectionLevel.label")},
        {"language", autoLabel},
        {"recent", text(engine, "contents.languageFilter.recent")},
        {"hint", text(engine, "contents.label.columnNamePlaceholder")},
        {"label", text(engine, "contents.label.columnName")},
        {"cancel", text(engine, "common.button.cancel")},
        {"deleteText", text(engine, "common.button.delete")},
        {"dialogTitle", text(engine, "history.actionSheet.title")},
        {"languages", QStringList{autoLabel, "English", u"اردو"_qs, u"العربية"_qs, "Deutsch", u"日本語"_qs}},
    };
}

// Walks the visual tree, parents before children. The pointers are plain and stay valid only while
// the scene keeps its items, so the list is for use at once.
QList<QQuickItem*> allItems(QQuickItem* root) {
    QList<QQuickItem*> out{root};
    for (QQuickItem* child : root->childItems()) out << allItems(child);
    return out;
}

// Opacity has to be checked on every ancestor: a child keeps its own opacity of 1 while a parent
// at 0 makes it invisible.
bool visibleInTree(QQuickItem* item) {
    for (QQuickItem* i = item; i; i = i->parentItem()) {
        if (!i->isVisible() || i->opacity() <= 0) return false;
    }
    return true;
}

QRectF sceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// The characters the fonts could not draw (shaped to glyph 0, the box).
QString missingGlyphs(const QFont& font, const QString& s) {
    QTextLayout layout(s, font);
    layout.beginLayout();
    // The layout yields glyphs only for lines that were created, so this takes lines until the
    // text is used up; the body has nothing to do.
    while (layout.createLine().isValid()) {
    }
    layout.endLayout();
    // One glyph 0 is enough to return the whole string. An empty result means that every character
    // was drawn.
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (quint32 g : run.glyphIndexes())
            if (g == 0) return s;
    }
    return {};
}

// One list collects the findings of all pictures, so a failure in one does not stop the rest, and
// main takes its exit code from it.
struct Problems {
    QStringList lines;
    void add(const QString& where, const QString& what) { lines << where + ": " + what; }
};

// Looks at the scene as it stands, so overlays must be open and laid out by now. Controls and
// cells are recognised only by the object name prefixes "control-" and "cell-"; a control without
// the prefix is not measured.
void check(QQuickWindow* window, const QString& shot, Problems& p) {
    const QList<QQuickItem*> items = allItems(window->contentItem());
    const QRectF windowRect(0, 0, window->width(), window->height());
    for (QQuickItem* item : items) {
        const QString name = item->objectName();
        if (name.startsWith(u"control-")) {
            QQuickItem* cell = nullptr;
            // The walk ends at the nearest ancestor that is a cell, so with nested cells the inner
            // one counts.
            for (QQuickItem* i = item->parentItem(); i && !cell; i = i->parentItem())
                if (i->objectName().startsWith(u"cell-")) cell = i;
            if (!cell) {
                p.add(shot + " " + name, "not in a cell");
                continue;
            }
            // Half a pixel of slack on each side keeps fractional positions from being reported.
            const QRectF c = sceneRect(cell).adjusted(-0.5, -0.5, 0.5, 0.5);
            // A control's own area: itself and everything it draws that is not in the overlay.
            QRectF drawn = sceneRect(item);
            for (QQuickItem* d : allItems(item)) {
                // Skipping an item here does not skip its children, since allItems has already
                // listed them separately. An item without size can therefore still hold one that
                // counts.
                if (!visibleInTree(d) || d->width() <= 0 || d->height() <= 0) continue;
                QRectF r = sceneRect(d);
                // What a clipping item holds is drawn only inside it.
                for (QQuickItem* a = d->parentItem(); a && a != item->parentItem(); a = a->parentItem())
                    if (a->clip()) r &= sceneRect(a);
                // The clip loop above runs up to and including the control itself. A 400 high list
                // in a clipping item 100 high counts as 100, and a row scrolled wholly out of view
                // adds nothing.
                if (!r.isEmpty()) drawn |= r;
            }
            if (!c.contains(drawn))
                p.add(shot + " " + name, QStringLiteral("outside its cell (%1,%2 %3x%4)").arg(drawn.x()).arg(drawn.y()).arg(drawn.width()).arg(drawn.height()));
        }
        if (!visibleInTree(item)) continue;
        // The class is matched by name through the meta-object, which also covers types derived
        // from it and needs no private Qt header.
        if (item->inherits("QQuickText")) {
            const QString s = item->property("text").toString();
            if (s.isEmpty()) continue;
            const QString where = shot + " text \"" + s.left(30) + "\"";
            const bool elides = item->property("elide").toInt() != 0;
            if (item->property("truncated").toBool() && !elides) p.add(where, "cut off");
            // The text's box is shrunk by a pixel on each side first, so an overshoot of up to one
            // pixel passes.
            if (!windowRect.contains(sceneRect(item).adjusted(1, 1, -1, -1))) p.add(where, "outside the window");
            const QString missing = missingGlyphs(item->property("font").value<QFont>(), s);
            if (!missing.isEmpty()) p.add(where, "drawn with boxes");
        }
    }
}

bool nextFrame(QQuickWindow* window) {
    // The spy has to exist before the update is asked for, or a quick frame could end unseen. The
    // update is needed because an idle window draws no new frame; after 10 seconds without one the
    // result is false.
    QSignalSpy drawn(window, &QQuickWindow::afterFrameEnd);
    window->update();
    const bool ok = drawn.wait(10000);
    QCoreApplication::processEvents();
    return ok;
}

// One picture: a palette and an interface locale, with the overlays of `shot` open.
bool render(const QString& outDir, const QString& palette, AppLocale locale, const QString& shot, Problems& problems) {
    // Each picture gets its own engine, so no palette or locale carries over from the last. The
    // scheduler is declared first because the engine refers to it and must be destroyed before it.
    auto scheduler = makeQtScheduler();
    Container engine(*scheduler);
    configureFontLoading(engine, QString());
    appTextStyles(engine).setActiveLocaleTag(locale.languageTag());
    localeSettings(engine).setLocaleSync(locale);
    recordBootTheme(engine, palette, "Lintra_2026");

    QQmlApplicationEngine qml;
    attachDesignEngine(qml, engine);
    qml.addImportPath("qrc:/qt/qml");
    QStringList warnings;
    // Connected before the load so that errors in the scene itself are collected too; they explain
    // a window that did not come up.
    QObject::connect(&qml, &QQmlEngine::warnings, [&](const QList<QQmlError>& w) {
        for (const auto& e : w) warnings << e.toString();
    });
    // Initial properties reach the root object as it is created, so they have to be set before the
    // load.
    qml.setInitialProperties({{"shot", shot}, {"samples", samples(engine)}});
    qml.load(QUrl::fromLocalFile(QStringLiteral(LINTRA_GALLERY_SOURCE_DIR "/Gallery.qml")));
    const QString tag = QStringLiteral("%1_%2_%3").arg(palette, locale.languageTag(), shot);
    // No root object and a root that is not a window both end as null and are reported the same
    // way.
    auto* window = qml.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(qml.rootObjects().first());
    if (!window) {
        problems.add(tag, "did not load: " + warnings.join("; "));
        return false;
    }
    nextFrame(window);
    // The function is called by name, so renaming it in the QML scene would not break the build.
    // The frame before it lets the scene settle first, and the frames after it let the opened
    // overlays be drawn before the check.
    QMetaObject::invokeMethod(window, "openOverlays");
    nextFrame(window);
    nextFrame(window);
    check(window, tag, problems);
    for (const QString& w : warnings) problems.add(tag, "warning " + w);

    const QImage image = window->grabWindow();
    const QString file = QDir(outDir).filePath(tag + ".png");
    if (image.isNull() || !image.save(file)) {
        problems.add(tag, "could not save " + file);
        return false;
    }
    std::printf("wrote %s\n", qPrintable(file));
    return true;
}

}  // namespace
}  // namespace lintra

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QString outDir = QStringLiteral("gallery");
    const QStringList args = app.arguments();
    // An "--out" at the very end has no value after it and leaves the default directory in place.
    if (const qsizetype i = args.indexOf("--out"); i >= 0 && i + 1 < args.size()) outDir = args[i + 1];
    QDir().mkpath(outDir);

    lintra::Problems problems;
    int pictures = 0;
    // Each palette is drawn in English, but only light and dark in Urdu, two scenes apiece: with 5
    // palettes that would make 10 + 4 = 14 pictures. render returns a bool, so each saved picture
    // adds 1.
    for (const QString& palette : lintra::ColourTheme::keys())
        for (const char* shot : {"controls", "dialog"})
            pictures += lintra::render(outDir, palette, lintra::parseUiLocaleTag("en"), shot, problems);
    for (const char* palette : {"light", "dark"})
        for (const char* shot : {"controls", "dialog"})
            pictures += lintra::render(outDir, palette, lintra::parseUiLocaleTag("ur"), shot, problems);

    for (const QString& line : problems.lines) std::printf("PROBLEM %s\n", qPrintable(line));
    std::printf("%d pictures in %s, %d problems\n", pictures, qPrintable(QDir(outDir).absolutePath()), int(problems.lines.size()));
    // Any problem fails the run, even when all pictures were written, so a build step can rely on
    // the exit code.
    return problems.lines.isEmpty() ? 0 : 1;
}
