#pragma once
// The data export and import dialog: its busy flag and status line, the export folder it shows,
// and the four actions, each run through one guard so that only one runs at a time. The file
// work itself is the exports' (on the engine's worker); this model turns results into texts.

#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include <functional>
#include <memory>
#include <optional>

namespace lintra {

struct ImportCounts;
class Translations;

class DataExportDialogModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(QString location READ location NOTIFY stateChanged)
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY textsChanged)

public:
    explicit DataExportDialogModel(QObject* parent = nullptr);
    explicit DataExportDialogModel(Container& engine, QObject* parent = nullptr);
    ~DataExportDialogModel() override;

    void classBegin() override {}
    void componentComplete() override;

    bool busy() const { return busy_; }
    QString status() const { return status_; }
    // "done / total" while an import walks a large archive, else empty.
    QString progress() const { return progress_; }
    QString location() const { return location_; }
    QVariantMap texts() const;

    Q_INVOKABLE void exportArchive();
    Q_INVOKABLE void exportCsv();
    Q_INVOKABLE void importArchive();
    Q_INVOKABLE void openFolder();
    Q_INVOKABLE void tapCloud();
    // The archive name prompt's answers: the field's text (Export or Enter), or a cancel.
    Q_INVOKABLE void answerName(const QString& text);
    Q_INVOKABLE void cancelName();
    // The dialog has closed: a result that arrives later changes nothing on screen.
    Q_INVOKABLE void dialogClosed() { open_ = false; }

    // The status of an import's counts.
    static QString importResultMessage(const Translations& texts, const ImportCounts& counts);

signals:
    void stateChanged();
    void textsChanged();
    // Ask for the archive's name, starting from the suggested one.
    void nameRequested(const QString& suggested);
    // The cloud segment's toast.
    void toastRequested(const QString& text);

private:
    using Action = std::function<QCoro::Task<std::optional<QString>>()>;
    void attach(Container& engine);
    // The one guard every action runs through; `keepBusy` leaves the dialog busy afterwards
    // (the name prompt is open).
    void run(Action action);
    QCoro::Task<> runGuarded(Action action);
    void finish(std::optional<QString> status);
    void setBusy(bool busy);
    const Translations& tx() const;
    QString text(const char* key) const;

    Container* c_ = nullptr;
    bool busy_ = false;
    bool open_ = true;
    QString status_;
    QString progress_;
    QString location_;
    QString suggested_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<QMetaObject::Connection> connections_;
};

}  // namespace lintra
