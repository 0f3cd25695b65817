/*
 * Fills one list model per conversation column with that column's cells, newest first. Signals
 * from the conversation and the settings lead to refreshWanted(), which decides whether tails are
 * called for, and to refresh(), which matches the models to the column count and hands each its
 * cells. setCells() then turns the new list into row inserts and removals where the order allows
 * it. Row signals are gathered into one queued refresh, while a geometry change is handled at
 * once.
 */
#include "app/features/conversation/column_tails.h"

#include "app/design/camera/camera_backdrop_access.h"
#include "app/design/qml/design_bridge.h"
#include "app/domain/settings/row_sync.h"
#include "app/features/conversation/conversation_model.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/infrastructure/runtime/app_runtime_role.h"

#include <QQmlEngine>

#include <algorithm>

namespace lintra {

QVariant ColumnTailModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(cells_.size())) return {};
    ConversationCell* cell = cells_[size_t(index.row())];
    // The guarded pointer reads null once its cell is destroyed, and the row then answers -1 until
    // the next refresh.
    if (role == TimestampRole) return QVariant::fromValue(qint64(cell ? cell->timestamp() : -1));
    if (role != CellRole) return {};
    return QVariant::fromValue(static_cast<QObject*>(cell));
}

void ColumnTailModel::setCells(const std::vector<ConversationCell*>& cells) {
    std::vector<QPointer<ConversationCell>> next(cells.begin(), cells.end());
    if (next == cells_) return;
    // Where the current newest cell stands in the next list: the cells before it are new.
    std::size_t fresh = next.size();
    if (!cells_.empty()) {
        const auto at = std::find(next.begin(), next.end(), cells_.front());
        // One more than the list's size marks "not found", which the order check below turns into
        // a reset.
        fresh = at == next.end() ? next.size() + 1 : std::size_t(at - next.begin());
    }
    // With C, B, A held and D, C, B coming, fresh is 1 and C, B match, so D is inserted at the
    // front and A is cut from the end. The comparison stops where the new list ends, because older
    // cells beyond it are to be removed.
    const bool keepsOrder = fresh <= next.size() && [&] {
        for (std::size_t i = 0; i < cells_.size() && fresh + i < next.size(); ++i)
            if (next[fresh + i] != cells_[i]) return false;
        return true;
    }();
    if (!keepsOrder) {
        beginResetModel();
        cells_ = std::move(next);
        endResetModel();
        return;
    }
    if (fresh > 0) {
        beginInsertRows({}, 0, int(fresh) - 1);
        cells_.insert(cells_.begin(), next.begin(), next.begin() + std::ptrdiff_t(fresh));
        endInsertRows();
    }
    if (cells_.size() > next.size()) {
        beginRemoveRows({}, int(next.size()), int(cells_.size()) - 1);
        cells_.resize(next.size());
        endRemoveRows();
    }
}

ColumnTailSet::ColumnTailSet(QObject* parent) : QObject(parent) {}

ColumnTailSet::ColumnTailSet(Container& engine, QObject* parent) : QObject(parent) { attach(engine); }

ColumnTailSet::~ColumnTailSet() {
    // Cut here while the members still exist; QObject's own destructor would do it only after they
    // are gone.
    for (auto& l : links_) disconnect(l);
}

void ColumnTailSet::componentComplete() {
    // A set built on an engine directly is attached already, and a second attach would subscribe
    // twice.
    if (c_) return;
    Container* engine = designEngineOf(qmlEngine(this));
    if (!engine) {
        qCritical("ColumnTailSet used in a QML engine without an attached container");
        return;
    }
    attach(*engine);
}

void ColumnTailSet::attach(Container& engine) {
    c_ = &engine;
    // The callback does nothing once the set is destroyed. With c_ cleared, refreshWanted() finds
    // tails not wanted.
    QPointer<ColumnTailSet> self(this);
    life_ = engineLife(engine, [self] {
        if (!self) return;
        self->subs_.clear();
        self->c_ = nullptr;
    });
    subs_.push_back(engine.read(settingProvider).listen([this](const Settings& a, const Settings& b) {
        if (a.rowSync != b.rowSync || a.externalRowSync != b.externalRowSync) refreshWanted();
    }));
    refreshWanted();
    refresh();
}

void ColumnTailSet::setConversation(ConversationModel* model) {
    if (conversation_ == model) return;
    for (auto& l : links_) disconnect(l);
    links_.clear();
    conversation_ = model;
    if (model) {
        auto again = [this] { refreshSoon(); };
        links_ << connect(model, &QAbstractItemModel::rowsInserted, this, again)
               << connect(model, &QAbstractItemModel::rowsRemoved, this, again)
               << connect(model, &QAbstractItemModel::modelReset, this, again)
               << connect(model, &QAbstractItemModel::dataChanged, this, again)
               << connect(model, &ConversationModel::geometryChanged, this, [this] {
                      refreshWanted();
                      refresh();
                  });
    }
    emit conversationChanged();
    refreshWanted();
    refresh();
}

void ColumnTailSet::refreshSoon() {
    if (refreshPending_) return;
    refreshPending_ = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before the work, so that a change arriving during refresh() can queue another.
        refreshPending_ = false;
        refresh();
    }, Qt::QueuedConnection);
}

QList<QObject*> ColumnTailSet::tails() const {
    QList<QObject*> out;
    for (ColumnTailModel* t : tails_) out << t;
    return out;
}

void ColumnTailSet::refreshWanted() {
    bool wanted = false;
    if (c_ && conversation_ && conversation_->columnCount() > 1) {
        const Settings& s = c_->read(settingProvider).state();
        const bool audience = c_->read(appRuntimeRoleProvider).state() == AppRuntimeRole::externalDisplay;
        // The external display follows its own row-sync setting, other windows the common one.
        wanted = (audience ? s.externalRowSync : s.rowSync) == RowSync::onScrollBack;
    }
    if (wanted == wanted_) return;
    // Must be set before refresh(), which gathers no cells while it is false.
    wanted_ = wanted;
    // The tails are filled before anything shows them.
    if (wanted_) refresh();
    emit wantedChanged();
}

void ColumnTailSet::refresh() {
    const int columns = conversation_ ? conversation_->columnCount() : 0;
    if (int(tails_.size()) != columns) {
        // Deleted later, so that whoever is bound to the old models can let go of them on
        // tailsChanged.
        for (ColumnTailModel* t : tails_) t->deleteLater();
        tails_.clear();
        for (int j = 0; j < columns; ++j) tails_.push_back(new ColumnTailModel(j, this));
        emit tailsChanged();
    }
    // Unwanted tails are not shown: a room's deltas do not gather them.
    if (!conversation_ || !wanted_) return;
    const ColumnTailRows newest = tailRows(conversation_->rows());
    for (int j = 0; j < columns; ++j) {
        std::vector<ConversationCell*> cells;
        // Walking the rows backwards puts the newest first. With rows (a1, b1) and (a2, empty),
        // column 0 gets a2, a1 and column 1 gets b1 alone, without a gap.
        for (auto it = newest.rows.crbegin(); it != newest.rows.crend(); ++it) {
            if (j >= it->entries.size() || it->entries[j].msgId.isEmpty()) continue;
            if (ConversationCell* cell = conversation_->cellOf(it->entries[j].msgId)) cells.push_back(cell);
        }
        tails_[size_t(j)]->setCells(std::move(cells));
    }
}

}  // namespace lintra
