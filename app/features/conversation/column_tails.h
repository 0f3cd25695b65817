#pragma once
// The per-column tails: while the view follows the newest text with the row-sync setting
// "OnScrollBack", each column shows its own cells packed one after the other up to the bottom,
// so a column that talks much is not stretched by the others' rows. One list model per column,
// newest cell first; a cell keeps its place (and its card) when rows are added.

#include "app/features/conversation/conversation_model.h"
#include "platform/state/state_holder.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqml.h>

#include <vector>

namespace lintra {

class Container;

class ColumnTailModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int column READ column CONSTANT)
public:
    // The timestamp of a cell is its row's key for the tail's line pacing.
    enum Role { CellRole = Qt::UserRole + 1, TimestampRole };
    ColumnTailModel(int column, QObject* parent) : QAbstractListModel(parent), column_(column) {}
    int column() const { return column_; }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(cells_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return {{CellRole, "tailCell"}, {TimestampRole, "timestamp"}}; }

    // Newest first. New cells at the front are inserted and old ones past the cap removed, so
    // the cards that stay keep their state.
    void setCells(const std::vector<ConversationCell*>& next);

private:
    int column_;
    // Guarded: a row that goes takes its cells before the tails are next refreshed.
    std::vector<QPointer<ConversationCell>> cells_;
};

class ColumnTailSet : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(lintra::ConversationModel* conversation READ conversation WRITE setConversation NOTIFY conversationChanged)
    // The row-sync setting of this window asks for tails and more than one column is shown.
    Q_PROPERTY(bool wanted READ wanted NOTIFY wantedChanged)
    Q_PROPERTY(QList<QObject*> tails READ tails NOTIFY tailsChanged)
public:
    explicit ColumnTailSet(QObject* parent = nullptr);
    // On an engine directly (tests).
    ColumnTailSet(Container& engine, QObject* parent = nullptr);
    ~ColumnTailSet() override;

    void classBegin() override {}
    void componentComplete() override;

    ConversationModel* conversation() const { return conversation_; }
    void setConversation(ConversationModel* model);
    bool wanted() const { return wanted_; }
    QList<QObject*> tails() const;
    ColumnTailModel* tail(int column) const { return column < int(tails_.size()) ? tails_[size_t(column)] : nullptr; }

signals:
    void conversationChanged();
    void wantedChanged();
    void tailsChanged();

private:
    void attach(Container& engine);
    void refresh();
    // The conversation model tells of new rows before it holds them: refresh on the next turn.
    void refreshSoon();
    void refreshWanted();
    bool refreshPending_ = false;

    Container* c_ = nullptr;
    QPointer<ConversationModel> conversation_;
    std::vector<ColumnTailModel*> tails_;
    bool wanted_ = false;
    std::vector<Subscription> subs_;
    QList<QMetaObject::Connection> links_;
    std::shared_ptr<bool> life_;
};

}  // namespace lintra
