/*
 * Looks up the download question's texts in the engine's translations on each call, and gives an
 * empty string when an entry has an unexpected kind.
 */
#include "app/design/backdrops/backdrop_texts.h"

#include "app/design/qml/design_bridge.h"
#include "app/i18n/locale_settings.h"

#include <QQmlEngine>

namespace lintra {
namespace {

QString plain(Container& engine, const char* key) {
    const FlatValue v = t(engine)[QString::fromLatin1(key)];
    const QString* s = std::get_if<QString>(&v);
    return s ? *s : QString();
}

}  // namespace

BackdropTexts* BackdropTexts::create(QQmlEngine* qml, QJSEngine*) {
    Container* engine = designEngineOf(qml);
    // The texts hold a reference to this container, so there is nothing to fall back on; qFatal
    // ends the process.
    if (!engine) qFatal("BackdropTexts: no design engine attached to this QML engine");
    return new BackdropTexts(*engine);
}

QString BackdropTexts::downloadTitle(const QString& size) const {
    const FlatValue v = t(engine_)[QStringLiteral("ui.videoBackdrop.downloadTitle")];
    // A title that is a function gets the size filled in; a plain string is returned as it stands,
    // without the size.
    if (const auto* fn = std::get_if<TextFunction>(&v)) return (*fn)({{QStringLiteral("size"), TextArg(size)}});
    if (const auto* s = std::get_if<QString>(&v)) return *s;
    return {};
}

QString BackdropTexts::downloadBody() const { return plain(engine_, "ui.videoBackdrop.downloadBody"); }
QString BackdropTexts::download() const { return plain(engine_, "ui.videoBackdrop.download"); }

}  // namespace lintra
