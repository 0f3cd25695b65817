/*
 * Declares the QML types of the status rail and the functions behind them. NetStatusView and
 * BatteryView start without data, get their container in attach and then emit changed whenever a
 * provider reports. BatteryGauge knows neither the container nor BatteryView: it draws what QML
 * puts into its properties, so level, colour and charging state reach it through QML.
 */
#pragma once
// The status rail's indicators as Qt Quick sees them: the network dot and toast, the battery
// gauge and its painter. Every rule is in C++; the QML only lays out and binds.

#include "app/features/status_indicators/device_status.h"
#include "app/features/status_indicators/net_toast.h"
#include "platform/state/container.h"

#include <QColor>
#include <QObject>
#include <QPainter>
#include <QQmlParserStatus>
#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

#include <memory>
#include <vector>

namespace lintra {

QColor netDotColour(const Net& state);
// The key of the state's text below "ui.netStatus.".
QString netStateTextKey(const Net& state);
// The result lies between 5 and 12 whatever the scale.
double netDotDiameter(double scale);

// The properties are computed on each read and share one signal, so a change of either the network
// state or the toast makes QML read them all again.
class NetStatusView : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QColor dotColour READ dotColour NOTIFY changed)
    Q_PROPERTY(QString stateText READ stateText NOTIFY changed)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
    Q_PROPERTY(QString toastVariant READ toastVariant NOTIFY changed)
    Q_PROPERTY(bool toastShown READ toastShown NOTIFY changed)
    Q_PROPERTY(bool toastAmbient READ toastAmbient NOTIFY changed)
    Q_PROPERTY(QString toastText READ toastText NOTIFY changed)
    Q_PROPERTY(QString actionText READ actionText NOTIFY changed)

public:
    explicit NetStatusView(QObject* parent = nullptr);
    ~NetStatusView() override;
    // Nothing to prepare here: QML calls componentComplete after the initial property values are
    // set, and the view attaches there.
    void classBegin() override {}
    void componentComplete() override;
    void attach(Container& c);

    QString state() const;
    QColor dotColour() const;
    QString stateText() const;
    QString tooltip() const;
    QString toastVariant() const { return netToastVariantName(variant()); }
    // Derived from the same variant() as the text and the action, so the three cannot disagree
    // within one read.
    bool toastShown() const { return variant() != NetToastVariant::none; }
    // True for reconnecting alone; the other shown variants are alerts.
    bool toastAmbient() const { return variant() == NetToastVariant::reconnecting; }
    QString toastText() const;
    QString actionText() const;

    Q_INVOKABLE double dotDiameter(double scale) const { return netDotDiameter(scale); }
    Q_INVOKABLE void openPortalSignIn();

signals:
    void changed();

private:
    NetToastVariant variant() const;
    QString text(const QString& key) const;

    // Not owned. It may be used only after life_ has been found set and true.
    Container* c_ = nullptr;
    // Clearing the vector is how the view stops listening.
    std::vector<Subscription> subs_;
    std::shared_ptr<bool> life_;
};

// Readings come from the status_ copy. A status without a level counts as no battery, which keeps
// level, charging and shown consistent.
class BatteryView : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(int level READ level NOTIFY changed)
    Q_PROPERTY(bool charging READ charging NOTIFY changed)
    Q_PROPERTY(int filled READ filled NOTIFY changed)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
    // The gauge's own colour, shown above 30 %.
    Q_PROPERTY(QColor normalColour MEMBER normal_ NOTIFY changed)
    Q_PROPERTY(QColor levelColour READ levelColour NOTIFY changed)
    // The signal bars have no source of readings here.
    Q_PROPERTY(bool signalShown READ signalShown CONSTANT)

public:
    explicit BatteryView(QObject* parent = nullptr);
    ~BatteryView() override;
    void classBegin() override {}
    void componentComplete() override;
    void attach(Container& c);

    bool shown() const { return status_ && status_->level.has_value(); }
    // Zero also stands for an unknown level, so shown() must be asked to tell the two apart.
    int level() const { return shown() ? *status_->level : 0; }
    // A charging flag that arrives without a level is not passed on.
    bool charging() const { return shown() && status_->charging; }
    int filled() const { return batteryFilledSegments(level()); }
    QString tooltip() const;
    bool signalShown() const { return currentSignalReading().has_value(); }
    // normalColour notifies through changed as well, so setting it from QML refreshes this colour
    // too.
    QColor levelColour() const { return batteryLevelColor(level(), kBatteryLowColour, normal_, kBatteryMidColour); }

signals:
    void changed();

private:
    Container* c_ = nullptr;
    // Empty until attach copies the stream's state, and again whenever the stream reports no
    // status.
    std::optional<BatteryStatus> status_;
    QColor normal_ = Qt::white;
    Subscription sub_;
    std::shared_ptr<bool> life_;
};

// Ten segments in a rounded body with a nub, and a bolt while charging.
void paintBattery(QPainter& p, QSizeF size, int segments, int filled, const QColor& levelColour,
                  const QColor& frameColour, bool charging);

// The four properties are plain members with one shared signal; the constructor ties that signal
// to a repaint.
class BatteryGauge : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int filled MEMBER filled_ NOTIFY looksChanged)
    Q_PROPERTY(QColor levelColour MEMBER levelColour_ NOTIFY looksChanged)
    Q_PROPERTY(QColor frameColour MEMBER frameColour_ NOTIFY looksChanged)
    Q_PROPERTY(bool charging MEMBER charging_ NOTIFY looksChanged)

public:
    explicit BatteryGauge(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

signals:
    void looksChanged();

private:
    int filled_ = 0;
    // An invalid colour until QML assigns one, unlike normal_ in BatteryView, which starts as
    // white.
    QColor levelColour_;
    QColor frameColour_;
    bool charging_ = false;
};

}  // namespace lintra
