#pragma once
// The cards of one aligned row. A row has a slot per shown column, and most slots of a room with
// many columns never show a cell: the row builds a slot's card only once its cell first shows, and
// keeps it after (as the card keeps its face), so a row of eight columns showing one cell builds
// one card, not eight bare ones. A row the list reuses for another entry keeps its cards: each
// takes one of the new cells in place, and is told so (cardRestarted) to start as a new card.

#include <QAbstractListModel>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <vector>

namespace lintra {

class ConversationCell;

class RowCards : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // The row's cells, one per slot in slot order (the model's "cells" role).
    Q_PROPERTY(QVariantList cells READ cells WRITE setCells NOTIFY cellsChanged)
public:
    // slotCell: the cell of a built card; shownLate: its cell showed after the row was built.
    enum Role { SlotCellRole = Qt::UserRole + 1, ShownLateRole };

    explicit RowCards(QObject* parent = nullptr);
    ~RowCards() override;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(built_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QVariantList& cells() const { return cells_; }
    // Other cells go to the cards already built, in order (a card more or fewer at the end).
    void setCells(const QVariantList& cells);

signals:
    void cellsChanged();
    // The card at `index` shows another cell now; emitted once its roles all hold the new one.
    void cardRestarted(int index);

private:
    struct Built {
        ConversationCell* cell;
        int slot;
        bool shownLate;
    };
    void cellShown(int slot);
    void dropLinks();

    QVariantList cells_;
    std::vector<QPointer<ConversationCell>> slots_;
    std::vector<Built> built_;  // in slot order
    std::vector<QMetaObject::Connection> links_;  // per slot, while its cell has not shown
};

}  // namespace lintra
