/*
 * Relays the controller's state and the user's actions between QML and the chooser in the engine's
 * container. Until componentComplete finds that container, the chooser reads as closed, texts are
 * empty and actions do nothing.
 */
#include "app/features/app_audio_chooser/app_audio_chooser_view.h"

#include "app/design/qml/design_bridge.h"
#include "app/i18n/locale_settings.h"

#include <QQmlEngine>

namespace lintra {

AppAudioChooserView::AppAudioChooserView(QObject* parent) : QObject(parent) {}

AppAudioChooserView::~AppAudioChooserView() {
    // The QPointer is null if the controller was destroyed first, so either order of destruction
    // works.
    if (chooser_) chooser_->setViewAttached(false);
}

void AppAudioChooserView::componentComplete() {
    engine_ = designEngineOf(qmlEngine(this));
    if (!engine_) {
        // A wiring fault of the window: picks keep failing at once rather than waiting unseen.
        qCritical("AppAudioChooserView used in a QML engine without an attached container");
        return;
    }
    chooser_ = &engine_->read(appAudioChooserProvider);
    connect(chooser_, &AppAudioChooserController::changed, this, &AppAudioChooserView::changed);
    localeSub_ = localeSettings(*engine_).listen([this](auto&, auto&) { emit textsChanged(); });
    // Done after connecting, because asks are accepted from here on and their changes must reach
    // QML.
    chooser_->setViewAttached(true);
    // Bindings read before this point saw empty values, so both signals make them read again.
    emit textsChanged();
    emit changed();
}

QString AppAudioChooserView::title() const { return engine_ ? t(*engine_).settings.row.captureAppAudio() : QString(); }
QString AppAudioChooserView::emptyText() const {
    return engine_ ? t(*engine_).settings.console.noActiveSources() : QString();
}
QString AppAudioChooserView::cancelText() const { return engine_ ? t(*engine_).common.button.cancel() : QString(); }

void AppAudioChooserView::choose(int index) {
    if (chooser_) chooser_->choose(index);
}

void AppAudioChooserView::cancel() {
    if (chooser_) chooser_->cancel();
}

}  // namespace lintra
