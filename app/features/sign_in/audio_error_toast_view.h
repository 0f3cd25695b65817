#pragma once
// The shell's overlay for audio error notices: while it is in the window, each new notice shows as
// the engine's anchored toast.

#include "app/features/audio/notices/audio_error_toast_listener.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqml.h>

#include <memory>

namespace lintra {

class AudioErrorToastView : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(AudioErrorToastListener)
public:
    using QObject::QObject;
    ~AudioErrorToastView() override;
    void classBegin() override {}
    void componentComplete() override;

private:
    std::unique_ptr<AudioErrorToastListener> listener_;
};

}  // namespace lintra
