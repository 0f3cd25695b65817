#pragma once
// The device-name prompt drawn in Qt Quick, for the device-name row of the settings screens.

#include "app/features/settings/state/device_name.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QQuickItem;

namespace lintra {

class Container;

// What the prompt shows and where its result goes; the prompt's QML only binds to it.
class DeviceNamePromptBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the device-name row")
    Q_PROPERTY(QString title MEMBER title_ CONSTANT)
    Q_PROPERTY(QString helpText MEMBER helpText_ CONSTANT)
    Q_PROPERTY(QString cancelText MEMBER cancelText_ CONSTANT)
    Q_PROPERTY(QString saveText MEMBER saveText_ CONSTANT)
    Q_PROPERTY(QString initialText MEMBER initialText_ CONSTANT)
    Q_PROPERTY(QString hintText MEMBER hintText_ CONSTANT)

public:
    DeviceNamePromptBridge(Container& engine, QString initial, QString hint);

    // Save and Enter close with the field's text, trimmed; Cancel and Escape with none.
    Q_INVOKABLE void submit(const QString& text);
    Q_INVOKABLE void cancel();

signals:
    void finished(std::optional<QString> result);

private:
    void finish(std::optional<QString> result);

    QString title_, helpText_, cancelText_, saveText_, initialText_, hintText_;
    bool done_ = false;
};

// A prompt that opens the dialog over `host` (its window's overlay) in the engine's interface texts.
DeviceNamePrompt qmlDeviceNamePrompt(QQmlEngine& qml, QQuickItem& host, Container& engine);

}  // namespace lintra
