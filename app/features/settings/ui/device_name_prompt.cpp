/*
 * Shows a QML dialog and turns its answer into a value that a coroutine can await. The bridge
 * carries texts to the dialog and one result back through its finished signal.
 */
#include "app/features/settings/ui/device_name_prompt.h"

#include "app/i18n/locale_settings.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

namespace lintra {

DeviceNamePromptBridge::DeviceNamePromptBridge(Container& engine, QString initial, QString hint)
    : title_(t(engine).settings.row.deviceName()),
      helpText_(t(engine).settings.deviceName.help()),
      cancelText_(t(engine).common.button.cancel()),
      saveText_(t(engine).settings.button.save()),
      initialText_(std::move(initial)),
      hintText_(std::move(hint)) {}

// Submitting blank text gives an empty string, which differs from the nullopt of a cancel.
void DeviceNamePromptBridge::submit(const QString& text) { finish(text.trimmed()); }
void DeviceNamePromptBridge::cancel() { finish(std::nullopt); }

void DeviceNamePromptBridge::finish(std::optional<QString> result) {
    // The dialog's close after Save also reports a rejection; only the first answer counts.
    if (done_) return;
    // Set before the signal, since a listener may close the dialog and so come back here.
    done_ = true;
    emit finished(std::move(result));
}

DeviceNamePrompt qmlDeviceNamePrompt(QQmlEngine& qml, QQuickItem& host, Container& engine) {
    // The host is tracked and may disappear, in which case a call returns nullopt; qml and engine
    // are held by reference and must outlive the returned function.
    QPointer<QQuickItem> hostRef(&host);
    return [&qml, hostRef, &engine](QString initial, QString hint) -> QCoro::Task<std::optional<QString>> {
        if (!hostRef) co_return std::nullopt;
        auto* bridge = new DeviceNamePromptBridge(engine, std::move(initial), std::move(hint));
        QQmlComponent component(&qml, QUrl(QStringLiteral("qrc:/qt/qml/Lintra/Settings/DeviceNamePrompt.qml")));
        QObject* dialog = component.createWithInitialProperties({{QStringLiteral("bridge"), QVariant::fromValue(bridge)},
                                                                 {QStringLiteral("parent"), QVariant::fromValue(hostRef.data())}});
        if (!dialog) {
            // The bridge has no parent until the dialog exists, so it is deleted by hand here.
            delete bridge;
            throw std::runtime_error("device-name prompt: " + component.errorString().toStdString());
        }
        bridge->setParent(dialog);
        QPointer<QObject> alive(dialog);
        // After this wait just local variables are used: the captures belong to the function
        // object, which may be gone by then.
        const std::optional<QString> result = co_await qCoro(bridge, &DeviceNamePromptBridge::finished);
        // Deferred, because this can run inside a signal of the bridge, which the dialog owns and
        // would destroy with itself.
        if (alive) alive->deleteLater();
        co_return result;
    };
}

}  // namespace lintra
