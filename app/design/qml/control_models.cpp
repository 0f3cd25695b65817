/*
 * Connects QML controls to rules and state kept outside QML. The timer, toast and touch ring
 * models fetch their engine's container in componentComplete and stay idle without one; properties
 * set earlier are stored and take effect then. The dropdown, knob and size item need no container
 * and turn changes in their own state into signals. The dropdown resets its rows as a whole, while
 * the rings are removed and appended singly so that surviving rows keep their delegates.
 */
#include "app/design/qml/control_models.h"

#include "app/design/qml/design_bridge.h"

#include <QQmlEngine>
#include <QQuickWindow>

#include <cmath>

namespace lintra {

Container* designEngineFor(const QObject* object) { return designEngineOf(qmlEngine(object)); }

// --- SchedulerTimer

SchedulerTimer::~SchedulerTimer() = default;

void SchedulerTimer::componentComplete() {
    complete_ = true;
    if (Container* c = designEngineFor(this)) timer_ = std::make_unique<Timer>(c->scheduler());
    else qWarning("SchedulerTimer made outside a design engine: it never fires");
    // QML may set running before the timer exists; arm did nothing then, so the stored request is
    // carried out here.
    if (running_) arm();
}

void SchedulerTimer::setInterval(int ms) {
    if (ms == interval_) return;
    // A wait already started keeps its old length, as the interval is read only when the timer is
    // armed.
    interval_ = ms;
    emit intervalChanged();
}

void SchedulerTimer::setRunning(bool on) {
    if (on == running_) return;
    running_ = on;
    if (on) arm();
    else if (timer_) timer_->cancel();
    emit runningChanged();
}

void SchedulerTimer::restart() {
    if (!running_) {
        setRunning(true);
        return;
    }
    arm();
}

void SchedulerTimer::arm() {
    if (!complete_ || !timer_) return;
    timer_->start(std::max(0, interval_), [this] {
        // Cleared before the signals go out, so a triggered handler can start the timer again;
        // with running_ still true, setRunning(true) would return early.
        running_ = false;
        emit runningChanged();
        emit triggered();
    });
}

// --- AnchoredToastModel

AnchoredToastModel::~AnchoredToastModel() {
    // The listener captures this, so it is cancelled before the overlay goes and cannot emit for a
    // change made during that removal.
    sub_.cancel();
    overlay_.reset();
}

void AnchoredToastModel::componentComplete() {
    Container* c = designEngineFor(this);
    if (!c) {
        qWarning("AnchoredToastModel made outside a design engine: toasts have no overlay");
        return;
    }
    toasts_ = &c->read(anchoredToastProvider);
    overlay_ = std::make_unique<AnchoredToast::Overlay>(*toasts_, [this] { emit changed(); });
    sub_ = toasts_->listen([this](auto&, auto&) { emit changed(); });
    // Until now the properties read as nothing shown, so bindings must read them again.
    emit changed();
}

std::optional<ActiveToast> AnchoredToastModel::active() const { return toasts_ ? toasts_->state() : std::nullopt; }

QString AnchoredToastModel::tone() const {
    // Anything but a shown info toast reads as warn, including no toast at all.
    return shown() && active()->tone == ToastTone::info ? QStringLiteral("info") : QStringLiteral("warn");
}

void AnchoredToastModel::triggerAction() {
    if (toasts_ && toasts_->state()) toasts_->triggerAction(toasts_->state()->serial);
}

void AnchoredToastModel::dismiss() {
    if (toasts_) toasts_->dismissActiveNow();
}

// --- DropdownSelectionModel

QVariant DropdownSelectionModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const DropdownRow& r = rows_[index.row()];
    switch (role) {
    case KindRole:
        switch (r.kind) {
        case DropdownRow::Kind::option: return QStringLiteral("option");
        case DropdownRow::Kind::header: return QStringLiteral("header");
        case DropdownRow::Kind::divider: return QStringLiteral("divider");
        case DropdownRow::Kind::noMatches: return QStringLiteral("noMatches");
        }
        return {};
    case ValueRole: return r.value;
    case LabelRole:
    case Qt::DisplayRole: return r.label;
    // Only options can match; a row of another kind whose value equals the selection stays
    // unselected.
    case SelectedRole: return r.kind == DropdownRow::Kind::option && r.value == selected_;
    default: return {};
    }
}

QHash<int, QByteArray> DropdownSelectionModel::roleNames() const {
    return {{KindRole, "kind"}, {ValueRole, "value"}, {LabelRole, "label"}, {SelectedRole, "isSelected"}};
}

void DropdownSelectionModel::setSelected(const QString& v) {
    if (v == selected_) return;
    selected_ = v;
    // The whole range is announced for this one role, which spares a search for the old and new
    // rows. The highlight stays where it is.
    if (!rows_.isEmpty()) emit dataChanged(index(0), index(int(rows_.size()) - 1), {SelectedRole});
    emit selectedChanged();
}

void DropdownSelectionModel::setQuery(const QString& q) {
    if (q == query_) return;
    query_ = q;
    rebuild();
    emit queryChanged();
}

void DropdownSelectionModel::rebuild() {
    beginResetModel();
    rows_ = dropdownRows(o_, query_);
    endResetModel();
    // Searching puts the highlight on the first match; otherwise on the selected value.
    const QString keep = query_.trimmed().isEmpty() ? selected_ : QString();
    setHighlighted(int(optionRowOf(rows_, keep)));
    // The same row number may now hold another value, and setHighlighted is silent when the number
    // stays the same. highlightedValue needs the signal even so; when the number did change, it
    // goes out twice.
    emit highlightedChanged();
}

void DropdownSelectionModel::setHighlighted(int row) {
    // A row out of range or not an option clears the highlight to -1: with a header in row 0,
    // asking for 0 gives -1.
    const qsizetype next = row >= 0 && row < rows_.size() && rows_[row].kind == DropdownRow::Kind::option ? row : -1;
    if (next == highlighted_) return;
    highlighted_ = next;
    emit highlightedChanged();
}

QString DropdownSelectionModel::highlightedValue() const {
    // The range is checked again because endResetModel runs before rebuild moves the highlight, so
    // a view may ask while the index still belongs to a longer list.
    return highlighted_ >= 0 && highlighted_ < rows_.size() ? rows_[highlighted_].value : QString();
}

void DropdownSelectionModel::moveHighlight(int step) { setHighlighted(int(nextOptionRow(rows_, highlighted_, step))); }

void DropdownSelectionModel::reset() {
    // Clearing the query first rebuilds the rows, so the selected value is then looked up in the
    // unfiltered list.
    if (!query_.isEmpty()) setQuery(QString());
    setHighlighted(int(optionRowOf(rows_, selected_)));
}

// --- GainKnobModel

GainKnobModel::GainKnobModel(QObject* parent) : QObject(parent), knob_(0, 0, 1) {
    knob_.setOnChanged([this](double v) {
        // A turn replaces the wanted value, so a later range change starts from it and not from an
        // older request.
        wantValue_ = v;
        emit valueChanged();
        emit moved(v);
    });
}

void GainKnobModel::setValue(double v) {
    wantValue_ = v;
    const double before = knob_.value();
    knob_.setValue(v);
    // Compares what the knob holds, not what was asked for: a request cut back to the current
    // value changes nothing to announce.
    if (knob_.value() != before) emit valueChanged();
}

void GainKnobModel::applyRange() {
    const double before = knob_.value();
    knob_.setRange(wantFrom_, wantTo_);
    // Asks for the uncut value again under the new range. With the initial range 0 to 1, a value
    // of 5 set before an upper bound of 10 is cut at first, then comes back as 5 here.
    knob_.setValue(wantValue_);
    emit rangeChanged();
    if (knob_.value() != before) emit valueChanged();
}

void GainKnobModel::setFrom(double v) {
    wantFrom_ = v;
    applyRange();
}

void GainKnobModel::setTo(double v) {
    wantTo_ = v;
    applyRange();
}

// --- SizeReportingItem

SizeReportingItem::SizeReportingItem(QQuickItem* parent) : QQuickItem(parent) {
    connect(this, &QQuickItem::heightChanged, this, &SizeReportingItem::watchNextFrame);
}

void SizeReportingItem::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange) {
        // A pending watch belongs to the window being left. Once disconnected, frame_ tests false,
        // so watchNextFrame can connect to the new window, or returns when there is none.
        QObject::disconnect(frame_);
        window_ = data.window;
        watchNextFrame();
    }
}

void SizeReportingItem::watchNextFrame() {
    // One watch serves several height changes before a frame; afterFrame reads the height as it is
    // by then.
    if (!window_ || frame_) return;
    // After the frame that shows the new height; the height change has already asked for it.
    frame_ = connect(window_, &QQuickWindow::afterFrameEnd, this, &SizeReportingItem::afterFrame, Qt::QueuedConnection);
    window_->update();
}

void SizeReportingItem::afterFrame() {
    QObject::disconnect(frame_);
    // Cleared before reporting, because a handler of report may change the height, and
    // watchNextFrame would return while a watch is still set.
    frame_ = {};
    if (reporter_.offer(height())) emit report(height());
}

// --- TouchRingModel

QVariant TouchRingModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rings_.size()) return {};
    const TouchRing& r = rings_[index.row()];
    switch (role) {
    case SerialRole: return QVariant::fromValue(qulonglong(r.serial));
    case XRole: return r.position.x();
    case YRole: return r.position.y();
    case ScaleRole: return r.scale;
    default: return {};
    }
}

QHash<int, QByteArray> TouchRingModel::roleNames() const {
    return {{SerialRole, "serial"}, {XRole, "ringX"}, {YRole, "ringY"}, {ScaleRole, "ringScale"}};
}

void TouchRingModel::setRegion(const QString& r) {
    if (r == region_) return;
    region_ = r;
    emit regionChanged();
    // Rings of the former region leave and those of the new one come in. Before completion touch_
    // is null and the list stays empty.
    sync();
}

void TouchRingModel::componentComplete() {
    Container* c = designEngineFor(this);
    if (!c) return;
    touch_ = &c->read(touchFeedbackProvider);
    sub_ = touch_->listen([this](auto&, auto&) { sync(); });
    sync();
}

void TouchRingModel::notePointer(double x, double y) {
    if (touch_) touch_->notePointer(QPointF(x, y));
}

void TouchRingModel::sync() {
    QList<TouchRing> want;
    if (touch_) {
        for (const TouchRing& r : touch_->state())
            if (r.region == region_) want << r;
    }
    // Rings only come and go (new ones last), so rows are removed and appended, never moved.
    for (qsizetype i = rings_.size() - 1; i >= 0; --i) {
        const auto serial = rings_[i].serial;
        if (std::none_of(want.begin(), want.end(), [serial](const TouchRing& r) { return r.serial == serial; })) {
            beginRemoveRows({}, int(i), int(i));
            // The loop runs from the last row down, so a removal does not shift the rows still to
            // be checked.
            rings_.removeAt(i);
            endRemoveRows();
        }
    }
    for (const TouchRing& r : want) {
        // A ring already held keeps its row and its first copy of the data. Holding serials 4 and
        // 5 while 5 and 6 are wanted, row 0 is removed, 5 stays, and 6 is appended.
        if (std::any_of(rings_.begin(), rings_.end(), [&](const TouchRing& h) { return h.serial == r.serial; })) continue;
        beginInsertRows({}, int(rings_.size()), int(rings_.size()));
        rings_ << r;
        endInsertRows();
    }
}

}  // namespace lintra
