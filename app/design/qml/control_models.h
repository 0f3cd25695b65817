#pragma once
// The view models behind the shared controls. Each finds its engine's container through the QML
// engine it was made in (attachDesignEngine) and keeps every rule in app/design/controls.

#include "app/design/controls/anchored_toast.h"
#include "app/design/controls/dropdown_options.h"
#include "app/design/controls/layout_rules.h"
#include "app/design/controls/rotary_gain_knob.h"
#include "app/design/controls/touch_feedback.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QRectF>
#include <QtQml/qqml.h>

#include <memory>

namespace lintra {

// The container of the engine `object` was made in; null outside a design engine.
Container* designEngineFor(const QObject* object);

// A one-shot or repeating timer on the engine's scheduler, so waits in the controls (a tooltip's
// wait time) run in virtual time under test.
class SchedulerTimer : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)

public:
    using QObject::QObject;
    ~SchedulerTimer() override;
    int interval() const { return interval_; }
    void setInterval(int ms);
    bool running() const { return running_; }
    void setRunning(bool on);
    Q_INVOKABLE void start() { setRunning(true); }
    Q_INVOKABLE void stop() { setRunning(false); }
    Q_INVOKABLE void restart();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void intervalChanged();
    void runningChanged();
    void triggered();

private:
    void arm();
    std::unique_ptr<Timer> timer_;
    int interval_ = 500;
    bool running_ = false;
    bool complete_ = false;
};

// A window's toast overlay: while it exists the engine's toasts have somewhere to show, and it
// shows what the engine's AnchoredToast holds.
class AnchoredToastModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)
    Q_PROPERTY(QString tone READ tone NOTIFY changed)
    Q_PROPERTY(bool hasAnchor READ hasAnchor NOTIFY changed)
    Q_PROPERTY(double anchorX READ anchorX NOTIFY changed)
    Q_PROPERTY(double anchorY READ anchorY NOTIFY changed)
    Q_PROPERTY(double anchorWidth READ anchorWidth NOTIFY changed)
    Q_PROPERTY(double anchorHeight READ anchorHeight NOTIFY changed)
    Q_PROPERTY(int serial READ serial NOTIFY changed)

public:
    using QObject::QObject;
    ~AnchoredToastModel() override;
    // Only the window's drawing overlay shows the toast (see AnchoredToast::Overlay).
    bool shown() const { return overlay_ && overlay_->drawing() && active().has_value(); }
    QString text() const { return shown() ? active()->text : QString(); }
    QString actionLabel() const { return shown() ? active()->actionLabel : QString(); }
    QString tone() const;
    bool hasAnchor() const { return shown() && active()->anchor.has_value(); }
    QRectF anchorRect() const { return hasAnchor() ? *active()->anchor : QRectF(); }
    double anchorX() const { return anchorRect().x(); }
    double anchorY() const { return anchorRect().y(); }
    double anchorWidth() const { return anchorRect().width(); }
    double anchorHeight() const { return anchorRect().height(); }
    int serial() const { return shown() ? int(active()->serial) : 0; }
    Q_INVOKABLE void triggerAction();
    Q_INVOKABLE void dismiss();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void changed();

private:
    std::optional<ActiveToast> active() const;
    AnchoredToast* toasts_ = nullptr;
    std::unique_ptr<AnchoredToast::Overlay> overlay_;
    Subscription sub_;
};

// The rows of an anchored dropdown and its keyboard highlight.
class DropdownSelectionModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList values READ values WRITE setValues NOTIFY optionsChanged)
    Q_PROPERTY(QStringList labels READ labels WRITE setLabels NOTIFY optionsChanged)
    Q_PROPERTY(QStringList searchCorpus READ searchCorpus WRITE setSearchCorpus NOTIFY optionsChanged)
    Q_PROPERTY(QStringList topValues READ topValues WRITE setTopValues NOTIFY optionsChanged)
    Q_PROPERTY(QStringList pinnedValues READ pinnedValues WRITE setPinnedValues NOTIFY optionsChanged)
    Q_PROPERTY(QString pinnedHeader READ pinnedHeader WRITE setPinnedHeader NOTIFY optionsChanged)
    Q_PROPERTY(QString shortcutValue READ shortcutValue WRITE setShortcutValue NOTIFY optionsChanged)
    Q_PROPERTY(bool searchable READ searchable WRITE setSearchable NOTIFY optionsChanged)
    Q_PROPERTY(QString selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int highlighted READ highlighted WRITE setHighlighted NOTIFY highlightedChanged)
    Q_PROPERTY(QString highlightedValue READ highlightedValue NOTIFY highlightedChanged)

public:
    enum Role { KindRole = Qt::UserRole + 1, ValueRole, LabelRole, SelectedRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QStringList values() const { return o_.values; }
    void setValues(const QStringList& v) { setOption(&DropdownOptions::values, v); }
    QStringList labels() const { return o_.labels; }
    void setLabels(const QStringList& v) { setOption(&DropdownOptions::labels, v); }
    QStringList searchCorpus() const { return o_.searchCorpus; }
    void setSearchCorpus(const QStringList& v) { setOption(&DropdownOptions::searchCorpus, v); }
    QStringList topValues() const { return o_.topValues; }
    void setTopValues(const QStringList& v) { setOption(&DropdownOptions::topValues, v); }
    QStringList pinnedValues() const { return o_.pinnedValues; }
    void setPinnedValues(const QStringList& v) { setOption(&DropdownOptions::pinnedValues, v); }
    QString pinnedHeader() const { return o_.pinnedHeader; }
    void setPinnedHeader(const QString& v) { setOption(&DropdownOptions::pinnedHeader, v); }
    QString shortcutValue() const { return o_.shortcutValue; }
    void setShortcutValue(const QString& v) { setOption(&DropdownOptions::shortcutValue, v); }
    bool searchable() const { return o_.searchable; }
    void setSearchable(bool v) { setOption(&DropdownOptions::searchable, v); }
    QString selected() const { return selected_; }
    void setSelected(const QString& v);
    QString query() const { return query_; }
    void setQuery(const QString& q);
    int highlighted() const { return int(highlighted_); }
    void setHighlighted(int row);
    QString highlightedValue() const;

    // Arrow keys: the next or previous option, skipping headers.
    Q_INVOKABLE void moveHighlight(int step);
    // Back to the selected value (or the first option) and no search: the state on opening.
    Q_INVOKABLE void reset();

signals:
    void optionsChanged();
    void selectedChanged();
    void queryChanged();
    void highlightedChanged();

private:
    template <typename T>
    void setOption(T DropdownOptions::*field, const T& v) {
        if (o_.*field == v) return;
        o_.*field = v;
        rebuild();
        emit optionsChanged();
    }
    void rebuild();

    DropdownOptions o_;
    QString selected_;
    QString query_;
    QList<DropdownRow> rows_;
    qsizetype highlighted_ = -1;
};

// The gain knob's value, kept by its rules.
class GainKnobModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(double from READ from WRITE setFrom NOTIFY rangeChanged)
    Q_PROPERTY(double to READ to WRITE setTo NOTIFY rangeChanged)
    Q_PROPERTY(double fraction READ fraction NOTIFY valueChanged)

public:
    explicit GainKnobModel(QObject* parent = nullptr);
    double value() const { return knob_.value(); }
    void setValue(double v);
    double from() const { return knob_.min(); }
    void setFrom(double v);
    double to() const { return knob_.max(); }
    void setTo(double v);
    double fraction() const { return knob_.fraction(); }
    Q_INVOKABLE void dragBy(double dy) { knob_.dragBy(dy); }
    Q_INVOKABLE void doubleTap() { knob_.doubleTap(); }

signals:
    void valueChanged();
    void rangeChanged();
    // The user turned the knob to a new value.
    void moved(double value);

private:
    void applyRange();
    RotaryGainKnobModel knob_;
    double wantFrom_ = 0;
    double wantTo_ = 1;
    // The value asked for (by the caller or the last turn), kept whole while a range that cuts
    // it is being set: QML may set the value before the bounds.
    double wantValue_ = 0;
};

// Reports its height after each frame in which it moved by more than half a pixel (always after
// the first frame it is shown in).
class SizeReportingItem : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit SizeReportingItem(QQuickItem* parent = nullptr);

signals:
    void report(double height);

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void afterFrame();
    void watchNextFrame();
    SizeReporter reporter_;
    QPointer<QQuickWindow> window_;
    QMetaObject::Connection frame_;
};

// The rings of one region (a rail side, a column) as rows that stay while they fade, so each
// ring animates once from its start.
class TouchRingModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString region READ region WRITE setRegion NOTIFY regionChanged)

public:
    enum Role { SerialRole = Qt::UserRole + 1, XRole, YRole, ScaleRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rings_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    QString region() const { return region_; }
    void setRegion(const QString& r);
    // A pointer went down at this window position.
    Q_INVOKABLE void notePointer(double x, double y);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void regionChanged();

private:
    void sync();
    TouchFeedback* touch_ = nullptr;
    Subscription sub_;
    QString region_;
    QList<TouchRing> rings_;
};

}  // namespace lintra
