#pragma once
// The keyboard and controller monitor panel: the recent input samples, either as compact lines
// of presses and releases or as raw tiles of every sample, newest first. Its texts are fixed
// English, as the diagnostics screens' are.

#include "platform/state/state_holder.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace lintra {

class Container;

class ControllerMonitorModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool raw READ raw WRITE setRaw NOTIFY viewChanged)
    Q_PROPERTY(int visibleCount READ visibleCount NOTIFY samplesChanged)
    Q_PROPERTY(bool clearEnabled READ clearEnabled NOTIFY samplesChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY samplesChanged)
    Q_PROPERTY(QString translatedText READ translatedText NOTIFY samplesChanged)
    Q_PROPERTY(QString translatedHtml READ translatedHtml NOTIFY samplesChanged)
    // {lines, highlighted} per visible sample, newest first.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY samplesChanged)

public:
    explicit ControllerMonitorModel(QObject* parent = nullptr);
    ~ControllerMonitorModel() override;

    void open(Container& c);
    void classBegin() override {}
    void componentComplete() override;

    bool raw() const { return raw_; }
    void setRaw(bool raw);
    int visibleCount() const;
    bool clearEnabled() const;
    QString emptyText() const;
    QString translatedText() const;
    QString translatedHtml() const;
    QVariantList tiles() const;

    Q_INVOKABLE void clear();
    Q_INVOKABLE void close();

signals:
    void viewChanged();
    void samplesChanged();

private:
    bool live() const { return c_ && life_ && *life_; }
    Container* c_ = nullptr;
    std::shared_ptr<bool> life_;
    bool open_ = false;
    bool raw_ = false;
    Subscription samplesSub_;
};

}  // namespace lintra
