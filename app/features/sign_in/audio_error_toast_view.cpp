#include "app/features/sign_in/audio_error_toast_view.h"

#include "app/design/qml/control_models.h"

#include <QPointer>

namespace lintra {

AudioErrorToastView::~AudioErrorToastView() = default;

void AudioErrorToastView::componentComplete() {
    Container* c = designEngineFor(this);
    if (!c) {
        qWarning("AudioErrorToastListener made outside a design engine: audio errors show no toast");
        return;
    }
    listener_ = std::make_unique<AudioErrorToastListener>(c->read(audioErrorNoticeProvider), c->read(anchoredToastProvider));
    // A window's engine goes before its items: the listener lets go of the notices and the toast
    // while they still stand.
    QPointer<AudioErrorToastView> self(this);
    c->onDispose([self] {
        if (self) self->listener_.reset();
    });
}

}  // namespace lintra
