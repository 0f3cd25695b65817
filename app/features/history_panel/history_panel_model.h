#pragma once
// The history panel as Qt Quick sees it: the stored rooms, newest first, filtered by the search
// text, and what each gesture on a row does (open, rename, export as CSV, delete with undo).
// Every action looks its room up again by file name, since the list may have moved meanwhile.

#include "app/design/text/icon_family_gate.h"
#include "app/features/history/chat_history.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/state/container.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QtQml/qqml.h>

#include <memory>
#include <optional>
#include <vector>

namespace lintra {

// Whether a room's searchable text holds the search, ignoring case; an empty search matches all.
bool historyRowMatches(const QString& searchable, const QString& search);

// A horizontal swipe's verdict: +1 export (to the right), -1 delete (to the left), 0 spring back.
int historySwipeVerdict(double dx, double rowWidth, double velocityX);

class HistoryPanelModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY loadFailedChanged)
    Q_PROPERTY(QString editingFile READ editingFile NOTIFY editingChanged)
    Q_PROPERTY(QString hintText READ hintText NOTIFY textsChanged)
    Q_PROPERTY(QString loadFailedText READ loadFailedText NOTIFY textsChanged)
    // The row menu's title and actions, for the keyboard and screen readers beside the swipes.
    Q_PROPERTY(QString rowMenuTitle READ rowMenuTitle NOTIFY textsChanged)
    Q_PROPERTY(QString listName READ listName NOTIFY textsChanged)
    Q_PROPERTY(QString exportText READ exportText NOTIFY textsChanged)
    Q_PROPERTY(QString deleteText READ deleteText NOTIFY textsChanged)
    Q_PROPERTY(double bodySize READ bodySize CONSTANT)
    Q_PROPERTY(double smallBodySize READ smallBodySize CONSTANT)
    Q_PROPERTY(QString iconFamily READ iconFamily NOTIFY iconFamilyChanged)
    Q_PROPERTY(QString searchGlyph READ searchGlyph CONSTANT)
    Q_PROPERTY(QString shareGlyph READ shareGlyph CONSTANT)
    Q_PROPERTY(QString deleteGlyph READ deleteGlyph CONSTANT)

public:
    enum Role { TitleRole = Qt::UserRole + 1, FileRole, SelectedRole, EditingRole, MatchesRole, HeroTagRole };

    explicit HistoryPanelModel(QObject* parent = nullptr);
    ~HistoryPanelModel() override;
    void classBegin() override {}
    void componentComplete() override;
    void attach(Container& c);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString searchText() const { return search_; }
    void setSearchText(const QString& text);
    bool loadFailed() const { return loadFailed_; }
    QString editingFile() const { return editing_.value_or(QString()); }
    QString hintText() const;
    QString loadFailedText() const;
    QString rowMenuTitle() const;
    QString listName() const;
    QString exportText() const;
    QString deleteText() const;
    double bodySize() const { return 14; }
    double smallBodySize() const { return 12; }
    QString iconFamily() const { return iconGate_.family(); }
    QString searchGlyph() const { return QString(QChar(0xe8b6)); }
    QString shareGlyph() const { return QString(QChar(0xe80d)); }
    QString deleteGlyph() const { return QString(QChar(0xe872)); }

    // The panel's state lives from its opening to its closing: each opening starts afresh.
    Q_INVOKABLE void opened();
    Q_INVOKABLE void closed();
    Q_INVOKABLE void open(const QString& fileName);
    Q_INVOKABLE void startEditing(const QString& fileName);
    Q_INVOKABLE void submitRename(const QString& fileName, const QString& text);
    // The swipe's end: exports, or deletes once the row has gone.
    Q_INVOKABLE int swipeVerdict(double dx, double rowWidth, double velocityX) const {
        return historySwipeVerdict(dx, rowWidth, velocityX);
    }
    Q_INVOKABLE void exportRoom(const QString& fileName);
    Q_INVOKABLE void deleteRoom(const QString& fileName);

    // Closes the dropdown panel that holds `content`, if any.
    Q_INVOKABLE void closeEnclosingPanel(QQuickItem* content);

    // For tests: what the running actions await.
    QCoro::Task<> openTask(QString fileName);
    QCoro::Task<> exportTask(QString fileName);

signals:
    void searchTextChanged();
    void loadFailedChanged();
    void editingChanged();
    void textsChanged();
    // A room opened while the panel was the topmost layer: the panel closes.
    void closeRequested();
    void iconFamilyChanged();

private:
    IconFamilyGate iconGate_{[this] { emit iconFamilyChanged(); }};
    int positionOf(const QString& fileName) const;
    void rebuild();
    void setLoadFailed(bool on);
    bool live() const { return life_ && *life_ && *alive_; }
    bool shown() const { return live() && open_; }
    QString text(const QString& key) const;
    // The list keeps rooms without their messages; the search reads their words from the store.
    void indexWords();
    QString searchable(const Session& room) const;

    Container* c_ = nullptr;
    QList<std::shared_ptr<Session>> rooms_;
    int current_ = -1;
    QString search_;
    bool wordsWatched_ = false;
    std::optional<QString> editing_;
    bool loadFailed_ = false;
    bool open_ = false;
    std::vector<Subscription> subs_;
    std::shared_ptr<bool> life_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Deletes the room at the position with an undo toast; a room held open is first replaced by a
// new one, and the room is then found again by its file name.
void softDeleteHistoryWithUndo(Container& c, int index);
// Exports the room at the position as CSV and says so in a toast whose action opens the folder.
// `shown` tells whether the panel is still on screen.
QCoro::Task<> exportSessionCsvFromMenu(Container& c, int index, std::function<bool()> shown);

}  // namespace lintra
