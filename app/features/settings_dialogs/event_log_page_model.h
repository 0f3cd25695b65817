#pragma once
// The event log page: the newest lines of the application's log file, read afresh at every
// opening through the bounded tail reader and shown through the same secret scrubber as the
// reports that leave the device (the file on disk stays as it is).

#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include <functional>
#include <memory>

namespace lintra {

class LogRepository;

// The lines of the newest log file's tail, oldest first, each scrubbed (on the engine's worker).
QCoro::Task<QStringList> readScrubbedEventLogLines(Container& c, LogRepository& repository);

class EventLogPageModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // "loading", "failed", "empty" or "lines".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QStringList lines READ lines NOTIFY changed)
    // The same lines newest first, as a list that grows upward from its bottom edge reads them.
    Q_PROPERTY(QStringList newestFirst READ newestFirst NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // The page is always in English.
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)

public:
    explicit EventLogPageModel(QObject* parent = nullptr);
    // Tests give the repository to read; by default it lists the engine's log files.
    EventLogPageModel(Container& engine, LogRepository* repository, QObject* parent = nullptr);
    ~EventLogPageModel() override;

    void classBegin() override {}
    void componentComplete() override;

    QString state() const { return state_; }
    QStringList lines() const { return lines_; }
    QStringList newestFirst() const {
        QStringList out(lines_.rbegin(), lines_.rend());
        return out;
    }
    QString error() const { return error_; }
    QVariantMap texts() const;

    // Reads the file again.
    Q_INVOKABLE void reload();

signals:
    void changed();

private:
    void attach(Container& engine, LogRepository* repository);

    Container* c_ = nullptr;
    LogRepository* repository_ = nullptr;
    std::unique_ptr<LogRepository> owned_;
    QString state_ = QStringLiteral("loading");
    QStringList lines_;
    QString error_;
    int generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lintra
