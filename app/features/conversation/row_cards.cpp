/*
 * Turns the cells of a conversation row into card items, building as few as it can. RowCards
 * decides which slots need a card and reports this as list model changes; RowCardSet listens to
 * those changes and takes, fills, moves or returns the items; CardStock builds the items and keeps
 * spare ones. Row i of the model and cards_[i] stand for the same card, so the set follows each
 * insertion and removal at the same index. Work on the items waits for componentComplete(), which
 * catches up with the rows that came before it.
 */
#include "app/features/conversation/row_cards.h"

#include "app/design/qml/control_models.h"
#include "app/features/conversation/conversation_model.h"
#include "platform/state/container.h"
#include "platform/toolkit/scheduler.h"

#include <QQmlEngine>

#include <algorithm>

namespace lintra {

RowCards::RowCards(QObject* parent) : QAbstractListModel(parent) {}

RowCards::~RowCards() { dropLinks(); }

QVariant RowCards::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(built_.size())) return {};
    const Built& b = built_[size_t(index.row())];
    switch (role) {
    case SlotCellRole: return QVariant::fromValue(b.cell.data());
    case ShownLateRole: return b.shownLate;
    }
    return {};
}

QHash<int, QByteArray> RowCards::roleNames() const { return {{SlotCellRole, "slotCell"}, {ShownLateRole, "shownLate"}}; }

void RowCards::dropLinks() {
    for (const QMetaObject::Connection& link : links_) disconnect(link);
    links_.clear();
}

// Lists the cards the new cells need, then turns built_ into that list by cutting the tail,
// rewriting the cards kept and adding the missing ones. Cards are matched by position and not by
// slot, so a kept card may move to another slot.
void RowCards::setCells(const std::vector<ConversationCell*>& cells) {
    const std::vector<QPointer<ConversationCell>> next(cells.begin(), cells.end());
    // With the same cells nothing is touched, so cards that were added late keep their place and
    // their shownLate mark.
    if (next == slots_) return;
    dropLinks();
    slots_ = std::move(next);
    std::vector<Built> built;
    // One link per slot, so cellShown() can find its own by slot number. Slots without a hidden
    // cell keep an empty connection, which disconnect() merely refuses.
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
    // With three cards built and one needed, rows 1 to 2 go; with three built and five needed,
    // rows 3 to 4 are added further down.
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
        // A card that keeps its cell but changes slot or mark has its roles refreshed without
        // starting over.
        if (b.cell != n.cell) restarted.push_back(i);
        b = n;
        emit dataChanged(index(i), index(i));
    }
    if (now > was) {
        beginInsertRows({}, was, now - 1);
        built_.insert(built_.end(), built.begin() + was, built.end());
        endInsertRows();
    }
    // Sent after the last row change, so a listener that looks up a card by index finds the model
    // and its cards in their final order.
    for (int i : restarted) emit cardRestarted(i);
}

// Rows are emptied, not removed, so the listening set keeps its items. The links go first: a cell
// that shows later must not add a card to a row that has let go.
void RowCards::release() {
    dropLinks();
    slots_.clear();
    for (int i = 0; i < int(built_.size()); ++i) {
        Built& b = built_[size_t(i)];
        // A card already empty is skipped, so releasing twice sends no second change.
        if (!b.cell && !b.shownLate) continue;
        b.cell = nullptr;
        b.shownLate = false;
        emit dataChanged(index(i), index(i));
    }
}

void RowCards::cellShown(int slot) {
    ConversationCell* cell = slots_[size_t(slot)];
    // The look may change while the cell stays hidden; the link then remains for the next change.
    if (!cell || cell->hidden()) return;
    // One card per slot: without this, a later look change of the same cell would insert a second
    // one. A cell that hides again keeps its card.
    disconnect(links_[size_t(slot)]);
    // Finds the place that keeps built_ in slot order. With cards for slots 0 and 3, a cell
    // showing in slot 2 goes in at row 1.
    const auto at = std::lower_bound(built_.begin(), built_.end(), slot, [](const Built& b, int s) { return b.slot < s; });
    const int row = int(at - built_.begin());
    beginInsertRows({}, row, row);
    built_.insert(at, {cell, slot, true});
    endInsertRows();
}

// --- CardStock

CardStock::CardStock(QObject* parent) : QObject(parent) {}

CardStock::~CardStock() = default;

void CardStock::setCard(QQmlComponent* card) {
    if (card == card_) return;
    card_ = card;
    emit cardChanged();
    arm();
}

void CardStock::setAhead(int n) {
    n = std::max(0, n);
    if (n == ahead_) return;
    ahead_ = n;
    emit aheadChanged();
    arm();
}

void CardStock::componentComplete() {
    complete_ = true;
    // Without an engine there is no timer and nothing is built ahead; take() still builds on
    // demand.
    if (Container* c = designEngineFor(this)) timer_ = std::make_unique<Timer>(c->scheduler());
    arm();
}

QQuickItem* CardStock::build(bool ahead) {
    if (!card_ || !card_->isReady()) return nullptr;
    // Only a card built between frames holds parts ahead: one built for a row now would build
    // them and let them go at once for a cell that shows none.
    QObject* made = card_->createWithInitialProperties({{QStringLiteral("builtAhead"), ahead}});
    // A card that is not a visual item is deleted here, and the caller gets null as it does when
    // creation fails.
    auto* item = qobject_cast<QQuickItem*>(made);
    if (!item) {
        delete made;
        return nullptr;
    }
    // Keeps the QML engine from collecting a card that C++ still points to.
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    ++built_;
    return item;
}

// Starts one wait if the stock is short and everything needed is there. The setters,
// componentComplete() and take() all call it, so the properties may arrive in any order.
void CardStock::arm() {
    if (!complete_ || !timer_ || timer_->isActive() || int(spare_.size()) >= ahead_ || !card_) return;
    timer_->start(kStepMs, [this] {
        // Counted again, as cards may have been given back during the wait.
        if (int(spare_.size()) < ahead_)
            if (QQuickItem* item = build(true)) {
                item->setParent(this);
                spare_.push_back(item);
                emit spareChanged();
            }
        arm();
    });
}

// Hands out the spare card added last, without a parent, since the caller owns it from here.
QQuickItem* CardStock::take(bool* fresh) {
    QQuickItem* item = nullptr;
    if (!spare_.empty()) {
        item = spare_.back();
        spare_.pop_back();
        item->setParent(nullptr);
        emit spareChanged();
    } else {
        item = build(false);
    }
    // A card found here has held a cell before. Its entry is erased because given_ lists waiting
    // cards only; give() adds it again when it comes back.
    const auto given = std::find(given_.begin(), given_.end(), item);
    if (fresh) *fresh = given == given_.end();
    if (given != given_.end()) given_.erase(given);
    arm();
    return item;
}

void CardStock::give(QQuickItem* card) {
    if (!card) return;
    // Taken out of the scene first, then cleared of its cell and model, so a waiting card points
    // at nothing of its old row.
    card->setParentItem(nullptr);
    card->setProperty("cell", QVariant::fromValue<QObject*>(nullptr));
    card->setProperty("startedOn", QVariant::fromValue<QObject*>(nullptr));
    card->setProperty("conversation", QVariant::fromValue<QObject*>(nullptr));
    // Enough wait already: this one goes.
    if (int(spare_.size()) >= std::max(ahead_, 1) * 2) {
        card->deleteLater();
        return;
    }
    card->setParent(this);
    spare_.push_back(card);
    given_.push_back(card);
    emit spareChanged();
}

// --- RowCardSet

RowCardSet::RowCardSet(QObject* parent) : QObject(parent) {
    // Insertions are handled after the fact because place() reads the new rows from the model;
    // removals are handled before, while the indexes still match the cards.
    connect(&model_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) { place(first, last); });
    connect(&model_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { drop(first, last); });
    connect(&model_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        for (int i = from.row(); i <= to.row(); ++i) refill(i);
    });
    connect(&model_, &RowCards::cardRestarted, this, [this](int i) {
        if (QQuickItem* card = cardAt(i)) QMetaObject::invokeMethod(card, "restart");
    });
}

RowCardSet::~RowCardSet() = default;

QQuickItem* RowCardSet::cardAt(int index) const {
    return index >= 0 && index < int(cards_.size()) ? cards_[size_t(index)].data() : nullptr;
}

void RowCardSet::componentComplete() {
    complete_ = true;
    // place() ignored the rows inserted until now, so they all get their cards here.
    if (model_.rowCount() > 0) place(0, model_.rowCount() - 1);
}

void RowCardSet::place(int first, int last) {
    if (!complete_) return;
    for (int i = first; i <= last; ++i) {
        bool fresh = true;
        QQuickItem* card = stock_ ? stock_->take(&fresh) : nullptr;
        if (!card) {
            qWarning("RowCardSet: no stock to take a card from");
            return;
        }
        card->setParent(this);
        card->setProperty("inRow", true);
        card->setProperty("conversation", QVariant::fromValue<QObject*>(conversation_.data()));
        // Its row's key before the pace: a box placed in the pace without a key takes no turn.
        card->setProperty("rowKey", rowKey_);
        card->setProperty("rowItem", QVariant::fromValue<QObject*>(rowItem_.data()));
        card->setProperty("paceScope", QVariant::fromValue<QObject*>(paceScope_.data()));
        // Must come before refill(), which finds the card by its index.
        cards_.insert(cards_.begin() + i, card);
        refill(i);
        // The card enters the row only once its cell and geometry are set.
        card->setParentItem(container_);
        // Kept in slot order among the slots' children, as a screen reader meets them.
        if (QQuickItem* next = cardAt(i + 1); next && next->parentItem() == card->parentItem()) card->stackBefore(next);
        // A card that never held a cell starts as one built for this one; another one starts over.
        QMetaObject::invokeMethod(card, fresh ? "begin" : "restart");
    }
    emit countChanged();
}

void RowCardSet::drop(int first, int last) {
    if (!complete_) return;
    // Goes backwards so that an erased card does not shift the ones still to be dropped.
    for (int i = last; i >= first; --i) {
        QQuickItem* card = cardAt(i);
        cards_.erase(cards_.begin() + i);
        if (!card) continue;
        if (stock_) stock_->give(card);
        else card->deleteLater();
    }
    emit countChanged();
}

void RowCardSet::refill(int index) {
    QQuickItem* card = cardAt(index);
    if (!card) return;
    const QModelIndex at = model_.index(index);
    const QVariant cell = model_.data(at, RowCards::SlotCellRole);
    // The cell's whole look goes in before any part is built for it, at its width: its text is laid
    // out once.
    card->setProperty("taking", true);
    if (conversation_)
        placeInSlot(card, qobject_cast<ConversationCell*>(cell.value<QObject*>()), conversation_->columnXs(),
                    conversation_->columnWidths());
    card->setProperty("builtOnShow", model_.data(at, RowCards::ShownLateRole));
    card->setProperty("cell", cell);
    card->setProperty("taking", false);
}

void RowCardSet::placeInSlot(QQuickItem* card, const ConversationCell* cell, const QVariantList& xs,
                             const QVariantList& widths) const {
    // No cell, or a column outside the lists, gives place 0 and width 0.
    const int column = cell ? cell->column() : -1;
    card->setProperty("slotX", column >= 0 && column < xs.size() ? xs[column].toDouble() : 0.0);
    card->setProperty("slotWidth", column >= 0 && column < widths.size() ? widths[column].toDouble() : 0.0);
}

void RowCardSet::placeAll() {
    if (!conversation_) return;
    // Both lists are fetched once for the whole pass rather than once per card.
    const QVariantList xs = conversation_->columnXs(), widths = conversation_->columnWidths();
    for (int i = 0; i < int(cards_.size()); ++i)
        if (QQuickItem* card = cardAt(i)) {
            const QVariant cell = model_.data(model_.index(i), RowCards::SlotCellRole);
            placeInSlot(card, qobject_cast<ConversationCell*>(cell.value<QObject*>()), xs, widths);
        }
}

void RowCardSet::toAll(const char* name, const QVariant& value) {
    for (const QPointer<QQuickItem>& card : cards_)
        if (card) card->setProperty(name, value);
}

void RowCardSet::takeCells() {
    // Reached from row changes, pooling and the row's destruction alike, so row_ and pooled_ must
    // be up to date before the call.
    if (row_ && !pooled_)
        model_.setCells(row_->cells());
    else
        model_.release();
}

void RowCardSet::setRow(ConversationRow* row) {
    // A row whose entry went reads null here before its binding gives null: it still lets go.
    const bool changed = row != row_;
    if (changed) {
        if (row_) disconnect(row_, nullptr, this, nullptr);
        row_ = row;
        if (row) {
            connect(row, &ConversationRow::cellsChanged, this, &RowCardSet::takeCells);
            // Qt clears guarded pointers before it emits destroyed, so takeCells() then sees no
            // row and releases the cards.
            connect(row, &QObject::destroyed, this, &RowCardSet::takeCells);
        }
    }
    takeCells();
    if (changed) emit rowChanged();
}

void RowCardSet::setPooled(bool pooled) {
    if (pooled == pooled_) return;
    pooled_ = pooled;
    takeCells();
    emit pooledChanged();
}

void RowCardSet::setStock(CardStock* stock) {
    if (stock == stock_) return;
    stock_ = stock;
    emit stockChanged();
}

void RowCardSet::setContainer(QQuickItem* item) {
    if (item == container_) return;
    container_ = item;
    // Moves the cards in the scene only; the set remains their QObject parent.
    for (const QPointer<QQuickItem>& card : cards_)
        if (card) card->setParentItem(item);
    emit containerChanged();
}

void RowCardSet::setConversation(ConversationModel* model) {
    if (model == conversation_) return;
    // Drops both the geometry and the destroyed link, so an old model can no longer move or delete
    // the cards.
    if (conversation_) disconnect(conversation_, nullptr, this, nullptr);
    conversation_ = model;
    if (model) connect(model, &ConversationModel::geometryChanged, this, &RowCardSet::placeAll);
    // The cards are the model's cells drawn: they go first, before their cells and model let go of
    // them one binding at a time.
    if (model)
        connect(model, &QObject::destroyed, this, [this] {
            for (const QPointer<QQuickItem>& card : cards_) delete card.data();
            cards_.clear();
        });
    toAll("conversation", QVariant::fromValue<QObject*>(model));
    placeAll();
    emit conversationChanged();
}

void RowCardSet::setPaceScope(QObject* scope) {
    if (scope == paceScope_) return;
    paceScope_ = scope;
    toAll("paceScope", QVariant::fromValue<QObject*>(scope));
    emit paceScopeChanged();
}

void RowCardSet::setRowKey(double key) {
    if (key == rowKey_) return;
    rowKey_ = key;
    toAll("rowKey", key);
    emit rowKeyChanged();
}

void RowCardSet::setRowItem(QQuickItem* item) {
    if (item == rowItem_) return;
    rowItem_ = item;
    toAll("rowItem", QVariant::fromValue<QObject*>(item));
    emit rowItemChanged();
}

}  // namespace lintra
