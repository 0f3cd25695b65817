#pragma once
// The window's picker of an archive file: the exports ask it for one ".json" file and wait; the
// screen opens its file dialog on `pickRequested` and answers with the file chosen or with none.

#include "platform/state/container.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QUrl>
#include <QtQml/qqml.h>

#include <memory>

namespace lintra {

class ArchiveFilePicker : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool pending READ pending NOTIFY pendingChanged)

public:
    explicit ArchiveFilePicker(QObject* parent = nullptr);
    ~ArchiveFilePicker() override;

    void classBegin() override {}
    void componentComplete() override;
    // Registers this picker with the engine's exports (done by the screen for itself).
    void attach(Container& engine);

    bool pending() const { return pending_; }
    // The file dialog's answers.
    Q_INVOKABLE void choose(const QUrl& file);
    Q_INVOKABLE void cancel();

signals:
    void pickRequested();
    void pendingChanged();
    // The path chosen, empty for none.
    void answered(const QString& path);

private:
    void answer(const QString& path);

    Container* c_ = nullptr;
    bool pending_ = false;
    std::shared_ptr<bool> engineAlive_;
};

}  // namespace lintra
