#include "app/features/conversation/row_cards.h"

#include "app/features/conversation/conversation_model.h"

#include <algorithm>

namespace lintra {

RowCards::RowCards(QObject* parent) : QAbstractListModel(parent) {}

RowCards::~RowCards() { dropLinks(); }

QVariant RowCards::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(built_.size())) return {};
    const Built& b = built_[size_t(index.row())];
    switch (role) {
    case SlotCellRole: return QVariant::fromValue(b.cell);
    case ShownLateRole: return b.shownLate;
    }
    return {};
}

QHash<int, QByteArray> RowCards::roleNames() const { return {{SlotCellRole, "slotCell"}, {ShownLateRole, "shownLate"}}; }

void RowCards::dropLinks() {
    for (const QMetaObject::Connection& link : links_) disconnect(link);
    links_.clear();
}

void RowCards::setCells(const QVariantList& cells) {
    std::vector<QPointer<ConversationCell>> next;
    next.reserve(size_t(cells.size()));
    for (const QVariant& v : cells) next.emplace_back(qobject_cast<ConversationCell*>(v.value<QObject*>()));
    cells_ = cells;
    if (next == slots_) return;
    dropLinks();
    slots_ = std::move(next);
    std::vector<Built> built;
    links_.resize(slots_.size());
    for (int slot = 0; slot < int(slots_.size()); ++slot) {
        ConversationCell* cell = slots_[size_t(slot)];
        if (!cell) continue;
        if (!cell->hidden())
            built.push_back({cell, slot, false});
        else
            links_[size_t(slot)] = connect(cell, &ConversationCell::lookChanged, this, [this, slot] { cellShown(slot); });
    }
    // The cards built stay (building one costs far more than giving it another cell).
    const int was = int(built_.size()), now = int(built.size()), kept = std::min(was, now);
    if (now < was) {
        beginRemoveRows({}, now, was - 1);
        built_.resize(size_t(now));
        endRemoveRows();
    }
    std::vector<int> restarted;
    for (int i = 0; i < kept; ++i) {
        Built& b = built_[size_t(i)];
        const Built& n = built[size_t(i)];
        if (b.cell == n.cell && b.slot == n.slot && b.shownLate == n.shownLate) continue;
        if (b.cell != n.cell) restarted.push_back(i);
        b = n;
        emit dataChanged(index(i), index(i));
    }
    if (now > was) {
        beginInsertRows({}, was, now - 1);
        built_.insert(built_.end(), built.begin() + was, built.end());
        endInsertRows();
    }
    emit cellsChanged();
    for (int i : restarted) emit cardRestarted(i);
}

void RowCards::cellShown(int slot) {
    ConversationCell* cell = slots_[size_t(slot)];
    if (!cell || cell->hidden()) return;
    disconnect(links_[size_t(slot)]);
    const auto at = std::lower_bound(built_.begin(), built_.end(), slot, [](const Built& b, int s) { return b.slot < s; });
    const int row = int(at - built_.begin());
    beginInsertRows({}, row, row);
    built_.insert(at, {cell, slot, true});
    endInsertRows();
}

}  // namespace lintra
