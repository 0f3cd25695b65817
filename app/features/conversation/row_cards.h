#pragma once
// The cards of one aligned row. A row has a slot per shown column, and most slots of a room with
// many columns never show a cell: the row builds a slot's card only once its cell first shows, and
// keeps it after (as the card keeps its face), so a row of eight columns showing one cell builds
// one card, not eight bare ones. A row the list reuses for another entry keeps its cards: each
// takes one of the new cells in place, and is told so (cardRestarted) to start as a new card.
// Cells are held only by guarded pointers: a row's cells go with it, whoever still shows them.

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqml.h>
#include <QtQml/qqmlparserstatus.h>

#include <memory>
#include <vector>

namespace lintra {

class ConversationCell;
class ConversationModel;
class ConversationRow;
class Timer;

class RowCards : public QAbstractListModel {
    Q_OBJECT
public:
    // slotCell: the cell of a built card; shownLate: its cell showed after the row was built.
    enum Role { SlotCellRole = Qt::UserRole + 1, ShownLateRole };

    explicit RowCards(QObject* parent = nullptr);
    ~RowCards() override;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(built_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row's cells, one per slot in slot order; other cells go to the cards already built, in
    // order (a card more or fewer at the end).
    void setCells(const std::vector<ConversationCell*>& cells);
    // Lets go of every cell (a row waiting in its list's pool, or one whose entry went): the cards
    // built stay, holding none, for the cells the row takes next.
    void release();

signals:
    // The card at `index` shows another cell now; emitted once its roles all hold the new one.
    void cardRestarted(int index);

private:
    struct Built {
        QPointer<ConversationCell> cell;
        int slot;
        bool shownLate;
    };
    void cellShown(int slot);
    void dropLinks();

    std::vector<QPointer<ConversationCell>> slots_;
    std::vector<Built> built_;  // in slot order
    std::vector<QMetaObject::Connection> links_;  // per slot, while its cell has not shown
};

// Cards built ahead, between frames, for the rows to come. A room's first rows find no row to
// reuse, and building a card costs several times what giving a built one its cell does: the frame
// where a row of every column appears built them all. The stock keeps `ahead` cards waiting, built
// one at a time a frame's length apart on the engine's scheduler, so a room that has just opened
// fills it before anyone speaks, and a stock drawn down fills again one card a frame.
class CardStock : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // What a card is; the stock builds it bare (no cell, no row, out of any window).
    Q_PROPERTY(QQmlComponent* card READ card WRITE setCard NOTIFY cardChanged)
    Q_PROPERTY(int ahead READ ahead WRITE setAhead NOTIFY aheadChanged)
    Q_PROPERTY(int spare READ spare NOTIFY spareChanged)
public:
    static constexpr int kStepMs = 16;

    explicit CardStock(QObject* parent = nullptr);
    ~CardStock() override;

    QQmlComponent* card() const { return card_; }
    void setCard(QQmlComponent* card);
    int ahead() const { return ahead_; }
    void setAhead(int n);
    int spare() const { return int(spare_.size()); }
    // Cards built since the stock was made, ahead or on demand.
    int built() const { return built_; }

    // A waiting card, else one built now; the caller owns it. Null without a card to build.
    // `fresh`: it never held a cell (nothing of another cell to undo).
    QQuickItem* take(bool* fresh = nullptr);
    // A card no row holds any more: it waits bare for the next one (or goes, when enough wait).
    void give(QQuickItem* card);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void cardChanged();
    void aheadChanged();
    void spareChanged();

private:
    // `ahead`: built between frames, not for a row waiting for it now.
    QQuickItem* build(bool ahead);
    void arm();

    QPointer<QQmlComponent> card_;
    int ahead_ = 0;
    int built_ = 0;
    bool complete_ = false;
    std::vector<QQuickItem*> spare_;  // children of the stock
    std::vector<QQuickItem*> given_;  // of the spare ones, those that held a cell
    std::unique_ptr<Timer> timer_;
};

// The cards of one row, placed in its slots' item: a card per built slot of its cells, taken from
// the stock and given back when its slot no longer shows one. A card that takes a cell, new to it or
// another one, starts over as a card built for that cell (its restart()).
class RowCardSet : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_MOC_INCLUDE("app/features/conversation/conversation_model.h")
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The row whose cells the cards show.
    Q_PROPERTY(lintra::ConversationRow* row READ row WRITE setRow NOTIFY rowChanged)
    Q_PROPERTY(lintra::CardStock* stock READ stock WRITE setStock NOTIFY stockChanged)
    // Where the cards stand (the row's slots).
    Q_PROPERTY(QQuickItem* container READ container WRITE setContainer NOTIFY containerChanged)
    // Handed to every card: the list's model and pace, the row's key and item.
    Q_PROPERTY(lintra::ConversationModel* conversation READ conversation WRITE setConversation NOTIFY conversationChanged)
    Q_PROPERTY(QObject* paceScope READ paceScope WRITE setPaceScope NOTIFY paceScopeChanged)
    Q_PROPERTY(double rowKey READ rowKey WRITE setRowKey NOTIFY rowKeyChanged)
    Q_PROPERTY(QQuickItem* rowItem READ rowItem WRITE setRowItem NOTIFY rowItemChanged)
    // The row waits in its list's pool: its cards hold no cell until it is used again.
    Q_PROPERTY(bool pooled READ pooled WRITE setPooled NOTIFY pooledChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    explicit RowCardSet(QObject* parent = nullptr);
    ~RowCardSet() override;

    ConversationRow* row() const { return row_; }
    void setRow(ConversationRow* row);
    CardStock* stock() const { return stock_; }
    void setStock(CardStock* stock);
    QQuickItem* container() const { return container_; }
    void setContainer(QQuickItem* item);
    ConversationModel* conversation() const { return conversation_; }
    void setConversation(ConversationModel* model);
    QObject* paceScope() const { return paceScope_; }
    void setPaceScope(QObject* scope);
    double rowKey() const { return rowKey_; }
    void setRowKey(double key);
    QQuickItem* rowItem() const { return rowItem_; }
    void setRowItem(QQuickItem* item);
    bool pooled() const { return pooled_; }
    void setPooled(bool pooled);
    int count() const { return int(cards_.size()); }
    Q_INVOKABLE QQuickItem* cardAt(int index) const;

    void classBegin() override {}
    void componentComplete() override;

signals:
    void rowChanged();
    void stockChanged();
    void containerChanged();
    void conversationChanged();
    void paceScopeChanged();
    void rowKeyChanged();
    void rowItemChanged();
    void pooledChanged();
    void countChanged();

private:
    // The cards take the row's cells, or let go of them when there is no row or it is pooled.
    void takeCells();
    void place(int first, int last);
    void drop(int first, int last);
    void refill(int index);
    // Its column's place and width in the row, from the list's geometry.
    void placeInSlot(QQuickItem* card, const ConversationCell* cell, const QVariantList& xs,
                     const QVariantList& widths) const;
    void placeAll();
    void toAll(const char* name, const QVariant& value);

    RowCards model_;
    QPointer<ConversationRow> row_;
    QPointer<CardStock> stock_;
    QPointer<QQuickItem> container_;
    QPointer<ConversationModel> conversation_;
    QPointer<QObject> paceScope_;
    double rowKey_ = -1;
    QPointer<QQuickItem> rowItem_;
    bool pooled_ = false;
    bool complete_ = false;
    std::vector<QPointer<QQuickItem>> cards_;  // in slot order, children of the set
};

}  // namespace lintra
