/*
 * Presents the stored rooms of ChatHistory as a list model for the history panel and carries out
 * what is done to a row: open, rename, export, delete with undo. attach() must run first; it
 * subscribes to the history, the session and the language, whose changes come back as model
 * signals. rebuild() takes the rooms over only while the panel is shown, so opened() takes them
 * again. Actions name a room by file name and look its position up when they run, because
 * positions move as the list changes. Work that waits carries alive_ and life_ and tests them
 * before it touches the model again.
 */
#include "app/features/history_panel/history_panel_model.h"

#include "app/design/camera/camera_backdrop_access.h"
#include "app/design/controls/anchored_toast.h"
#include "app/design/qml/design_bridge.h"
#include "app/design/text/app_text_styles.h"
#include "app/features/exports/conversation_export.h"
#include "app/features/session/state/session_provider.h"
#include "app/i18n/locale_settings.h"
#include "app/i18n/strings.h"
#include "app/infrastructure/observability/error_type_name.h"
#include "platform/toolkit/async.h"

#include <QFileInfo>
#include <QQmlEngine>

#include <cmath>

namespace lintra {

namespace {

// The toast goes 500 ms before the delete is carried out (4000 against ChatHistory::kDeleteDelayMs
// of 4500), so an undo pressed at the last moment still finds the room waiting. Keep this the
// shorter of the two.
constexpr int kUndoToastMs = 4000;
constexpr int kExportToastMs = 6000;
constexpr double kSwipeDismissShare = 0.4;
constexpr double kSwipeFlingVelocity = 700;

int findByName(ChatHistory& history, const QString& fileName) {
    const Histories& rooms = history.state();
    for (qsizetype i = 0; i < rooms.size(); ++i)
        if (rooms[i].filename() == fileName) return int(i);
    return -1;
}

void toast(Container& c, ToastRequest request) { c.read(anchoredToastProvider).show(std::move(request)); }

}  // namespace

bool historyRowMatches(const QString& searchable, const QString& search) {
    if (search.isEmpty()) return true;
    return searchable.toLower().contains(search.toLower());
}

// Gives 1 for a dismissal to the right, -1 to the left and 0 to let the row spring back. In a row
// 300 wide the distance needed is 120: dx 130 at rest gives 1, dx -20 at velocity -900 gives -1 as
// a fling, and dx 20 at -900 gives 0, since a fling has to go the way the row was dragged. Without
// the dx != 0 test, a leftward fling of an unmoved row would count, both comparisons with zero
// being false and so equal.
int historySwipeVerdict(double dx, double rowWidth, double velocityX) {
    const bool flung = std::abs(velocityX) >= kSwipeFlingVelocity && (velocityX > 0) == (dx > 0) && dx != 0;
    if (!flung && std::abs(dx) < kSwipeDismissShare * rowWidth) return 0;
    return dx > 0 ? 1 : -1;
}

HistoryPanelModel::HistoryPanelModel(QObject* parent) : QAbstractListModel(parent) {}

// Tasks still waiting hold only weak pointers to this flag; it tells them that the model is gone.
HistoryPanelModel::~HistoryPanelModel() { *alive_ = false; }

void HistoryPanelModel::componentComplete() {
    if (Container* c = designEngineOf(qmlEngine(this))) attach(*c);
}

void HistoryPanelModel::attach(Container& c) {
    c_ = &c;
    // The subscriptions call into this model and read the container, so they are dropped through
    // the engine's life and not only with the model.
    life_ = engineLife(c, [this] { subs_.clear(); });
    ChatHistory& history = c.read(chatHistoryProvider);
    subs_.push_back(history.listen([this](const Histories&, const Histories&) { rebuild(); }));
    // The open room can change while the list stays the same, so only the two rows concerned are
    // reported: going from 2 to 0 refreshes rows 2 and 0. Either position may be -1 or lie past
    // rooms_, which can be older than the store's list, hence the range check.
    subs_.push_back(c.read(sessionProvider).listen([this](const PublishedSession&, const PublishedSession&) {
        const int current = c_->read(chatHistoryProvider).currentIndex();
        if (current == current_) return;
        const int before = std::exchange(current_, current);
        for (int row : {before, current})
            if (row >= 0 && row < rooms_.size()) emit dataChanged(index(row), index(row), {SelectedRole});
    }));
    // The panel outlives a change of the interface language: its texts follow it.
    subs_.push_back(Subscription(connect(&localeSettings(c).notifier(), &HolderSignals::changed, this, [this] { emit textsChanged(); })));
    // Asked for after the listener above is in place, so the rooms reach the model when the worker
    // has read them; until then rebuild() shows what the store has.
    if (!history.listLoaded()) history.loadList();
    rebuild();
    emit textsChanged();
}

void HistoryPanelModel::rebuild() {
    if (!c_ || !shown()) return;
    ChatHistory& history = c_->read(chatHistoryProvider);
    // Rooms and selection change inside one reset, so a view never pairs the new rows with the old
    // current_.
    beginResetModel();
    rooms_ = history.state().rooms();
    current_ = history.currentIndex();
    endResetModel();
}

int HistoryPanelModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rooms_.size()); }

QVariant HistoryPanelModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rooms_.size()) return {};
    const Session& room = *rooms_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
        case TitleRole: return room.title();
        case FileRole: return room.filename();
        case SelectedRole: return index.row() == current_;
        case EditingRole: return editing_ && *editing_ == room.filename();
        // Searching removes no row: each one reports whether it matches and the view decides what
        // to show, so row numbers do not shift while the user types.
        case MatchesRole: return historyRowMatches(searchable(room), search_);
        case HeroTagRole: return QStringLiteral("sidemenu-popup-%1").arg(index.row());
        default: return {};
    }
}

QHash<int, QByteArray> HistoryPanelModel::roleNames() const {
    return {{TitleRole, "title"},       {FileRole, "fileName"}, {SelectedRole, "selected"},
            {EditingRole, "editing"},   {MatchesRole, "matches"}, {HeroTagRole, "heroTag"}};
}

// Until the store has indexed a room its words are an empty string, and the search then sees only
// what text() of the listed room holds.
QString HistoryPanelModel::searchable(const Session& room) const {
    return (live() ? c_->read(chatHistoryProvider).words().value(room.filename()) : QString()) + room.text();
}

// The store keeps the rooms' words: an opening asks for them once and then reads no room file.
void HistoryPanelModel::indexWords() {
    if (!c_) return;
    ChatHistory& history = c_->read(chatHistoryProvider);
    // Every opening comes through here, but the listener is added once. It is added before the
    // index is asked for, so the change of version that ends the build is not missed.
    if (!wordsWatched_) {
        wordsWatched_ = true;
        subs_.push_back(history.wordsVersion().listen([this](const std::uint64_t&, const std::uint64_t&) {
            if (shown() && !rooms_.isEmpty()) emit dataChanged(index(0), index(int(rooms_.size()) - 1), {MatchesRole});
        }));
    }
    history.indexWords();
}

// Climbs the visual parents and looks at the QObject parent of each, because a popup is not an
// item and never turns up among the parentItem() links. The class is matched by name, as
// QQuickPopup is private to Qt. The innermost popup is closed; without one nothing happens.
void HistoryPanelModel::closeEnclosingPanel(QQuickItem* content) {
    for (QQuickItem* item = content; item; item = item->parentItem())
        if (QObject* owner = item->parent(); owner && owner->inherits("QQuickPopup")) {
            QMetaObject::invokeMethod(owner, "close");
            return;
        }
}

// Clears what the last opening left behind (search, failure notice, row being edited), then takes
// the rooms anew, since rebuild() passes over changes that come while the panel is not shown.
void HistoryPanelModel::opened() {
    open_ = true;
    setSearchText(QString());
    setLoadFailed(false);
    if (editing_) {
        editing_.reset();
        emit editingChanged();
    }
    rebuild();
    indexWords();
}

// Work under way is not stopped: a room being loaded still reaches the session and an export still
// writes its file, but neither acts on the panel or shows a toast afterwards.
void HistoryPanelModel::closed() { open_ = false; }

void HistoryPanelModel::setSearchText(const QString& text) {
    if (text == search_) return;
    search_ = text;
    emit searchTextChanged();
    if (!rooms_.isEmpty()) emit dataChanged(index(0), index(int(rooms_.size()) - 1), {MatchesRole});
}

void HistoryPanelModel::setLoadFailed(bool on) {
    if (on == loadFailed_) return;
    loadFailed_ = on;
    emit loadFailedChanged();
}

QString HistoryPanelModel::text(const QString& key) const { return c_ ? textOrKey(*c_, key) : QString(); }
QString HistoryPanelModel::hintText() const { return text(QStringLiteral("history.hint.search")); }
QString HistoryPanelModel::loadFailedText() const { return text(QStringLiteral("history.loadFailed")); }
QString HistoryPanelModel::rowMenuTitle() const { return text(QStringLiteral("history.actionSheet.title")); }
QString HistoryPanelModel::listName() const { return text(QStringLiteral("sidemenu.button.history")); }
QString HistoryPanelModel::exportText() const { return text(QStringLiteral("common.button.export")); }
QString HistoryPanelModel::deleteText() const { return text(QStringLiteral("common.button.delete")); }


// Asks the store and not rooms_, because the position is handed back to the store, whose list may
// have moved on.
int HistoryPanelModel::positionOf(const QString& fileName) const {
    return c_ ? findByName(c_->read(chatHistoryProvider), fileName) : -1;
}

// One row at most is in editing. Moving from "a" to "b" refreshes both rows, the first to close
// its field and the second to open one.
void HistoryPanelModel::startEditing(const QString& fileName) {
    if (editing_ == fileName) return;
    const std::optional<QString> before = std::exchange(editing_, fileName);
    emit editingChanged();
    for (int i = 0; i < rooms_.size(); ++i)
        if (rooms_[i]->filename() == fileName || (before && rooms_[i]->filename() == *before))
            emit dataChanged(index(i), index(i), {EditingRole});
}

// Editing ends even when the room has left the list meanwhile; only the rename is dropped then.
void HistoryPanelModel::submitRename(const QString& fileName, const QString& text) {
    if (!c_ || !shown()) return;
    editing_.reset();
    emit editingChanged();
    for (int i = 0; i < rooms_.size(); ++i)
        if (rooms_[i]->filename() == fileName) emit dataChanged(index(i), index(i), {EditingRole});
    const int position = positionOf(fileName);
    if (position < 0) return;
    spawn(c_->scheduler(), c_->read(chatHistoryProvider).rename(position, text));
}

// openTask reports a failed load itself; whatever else it throws ends here without a message.
void HistoryPanelModel::open(const QString& fileName) { spawn(openTask(fileName), [](std::exception_ptr) {}); }

QCoro::Task<> HistoryPanelModel::openTask(QString fileName) {
    if (!c_ || !shown()) co_return;
    Container& c = *c_;
    ChatHistory& history = c.read(chatHistoryProvider);
    const int position = findByName(history, fileName);
    if (position < 0) co_return;
    setLoadFailed(false);
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<bool> life = life_;
    // The order matters: open_ is a member and may be read only after both flags have shown that
    // the model and the engine are still there.
    auto still = [this, alive, life] {
        auto a = alive.lock();
        auto l = life.lock();
        return a && *a && l && *l && open_;
    };
    try {
        // The room goes to the session before the panel is tested, so closing the panel during a
        // load does not cancel the choice. The container is captured directly for the same reason:
        // c_ belongs to a model that may be gone by then.
        auto loading = history.loadChat(position, [this, &c, still](std::unique_ptr<Session> room) {
            c.read(sessionProvider).load(std::move(room));
            if (!still()) return;
            if (editing_) {
                editing_.reset();
                emit editingChanged();
            }
            emit closeRequested();
        });
        co_await std::move(loading);
    } catch (const HistoryLoadException& e) {
        // Only the newest load may say it failed: a tap on another row meanwhile wins.
        if (still() && e.generation() == c.read(chatHistoryProvider).loadGeneration()) setLoadFailed(true);
    }
}

void HistoryPanelModel::exportRoom(const QString& fileName) { spawn(exportTask(fileName), [](std::exception_ptr) {}); }

QCoro::Task<> HistoryPanelModel::exportTask(QString fileName) {
    if (!c_ || !shown()) co_return;
    const int position = positionOf(fileName);
    if (position < 0) co_return;
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<bool> life = life_;
    // The test and the task are named before the co_await: GCC 12 destroys temporaries of a
    // co_await expression twice, which freed the test's guards once the toast let go of it.
    std::function<bool()> shown = [this, alive, life] {
        auto a = alive.lock();
        auto l = life.lock();
        return a && *a && l && *l && open_;
    };
    auto exporting = exportSessionCsvFromMenu(*c_, position, std::move(shown));
    co_await std::move(exporting);
}

void HistoryPanelModel::deleteRoom(const QString& fileName) {
    if (!c_ || !shown()) return;
    const int position = positionOf(fileName);
    if (position >= 0) softDeleteHistoryWithUndo(*c_, position);
}

void softDeleteHistoryWithUndo(Container& c, int index) {
    ChatHistory& history = c.read(chatHistoryProvider);
    if (index < 0 || index >= history.state().size()) return;
    const QString fileName = history.state()[index].filename();
    SessionProvider& sessions = c.read(sessionProvider);
    // The session must let go of the room before it leaves the list. The store's open mark and the
    // live session's file name are both asked, and either one is enough to start a new chat.
    if (index == history.currentIndex() || sessions.live().filename() == fileName) sessions.newChat(QStringLiteral("history_open_room_deleted"));
    // Starting the new room may have moved the list: the position is taken again.
    const int position = findByName(history, fileName);
    if (position < 0) return;
    history.removeFromList(position);
    ToastRequest request;
    request.text = textOrKey(c, QStringLiteral("sidemenu.toast.deleted"));
    request.tone = ToastTone::info;
    request.durationMs = kUndoToastMs;
    request.actionLabel = textOrKey(c, QStringLiteral("sidemenu.toast.undo"));
    // The action keeps the file name, as the position is void once the room is removed, and tests
    // the engine's life because it runs whenever the user presses the button.
    request.action = [&c, fileName, life = engineLife(c)] {
        if (*life) c.read(chatHistoryProvider).undoDelete(fileName);
    };
    toast(c, std::move(request));
}

QCoro::Task<> exportSessionCsvFromMenu(Container& c, int index, std::function<bool()> shown) {
    const AppLogger log = appLog(c).get(QStringLiteral("ui.sidemenu.export"));
    const std::shared_ptr<bool> life = engineLife(c);
    qsizetype messages = 0;
    // Counted before the export starts, while index still means the room that was chosen; the
    // number is used only in the error line.
    if (index >= 0 && index < c.read(chatHistoryProvider).state().size())
        for (const Column& column : c.read(chatHistoryProvider).state()[index].chatColumns()) messages += column.chatList.size();
    try {
        auto exporting = exportSessionCsv(c, c.read(sessionProvider), index);
        const std::optional<QString> file = co_await std::move(exporting);
        // After a wait the engine may have ended, so life is tested before shown() and before
        // anything is read from c.
        if (!*life || !shown()) co_return;
        if (!file) {
            ToastRequest request;
            request.text = textOrKey(c, QStringLiteral("settings.dataExport.nothingToExport"));
            toast(c, std::move(request));
            co_return;
        }
        const QFileInfo info(*file);
        ToastRequest request;
        request.text = textOrKey(c, QStringLiteral("settings.dataExport.exportedOne"), {{QStringLiteral("name"), info.fileName()}});
        request.tone = ToastTone::info;
        request.durationMs = kExportToastMs;
        request.actionLabel = textOrKey(c, QStringLiteral("settings.dataExport.openExportFolder"));
        request.action = [&c, life, shown, folder = info.absolutePath()] {
            if (!*life) return;
            // The coroutine lambda captures nothing and takes all it needs as parameters: those
            // are copied into its frame, whereas captures would go with the lambda object while
            // the coroutine is still waiting for the folder to open.
            spawn(
                [](Container& c, std::shared_ptr<bool> life, std::function<bool()> shown, QString folder) -> QCoro::Task<> {
                    auto opening = openExportFolder(c, folder);  // named, as above
                    const bool opened = co_await std::move(opening);
                    if (opened || !*life || !shown()) co_return;
                    ToastRequest failed;
                    failed.text = textOrKey(c, QStringLiteral("settings.dataExport.openFolderFailed"));
                    toast(c, std::move(failed));
                }(c, life, shown, folder),
                [](std::exception_ptr) {});
        };
        toast(c, std::move(request));
    } catch (const std::exception& e) {
        // A failure is logged even when the panel has been closed, but not once the engine has
        // ended; the toast needs both.
        if (!*life) co_return;
        // Error lines go to reports: the action, the size and the kind of failure, never the
        // room's text or a file name made from its title.
        log.error(QStringLiteral("session csv export failed messages=%1").arg(messages), LogError{errorTypeName(e), QString()});
        if (!shown()) co_return;
        ToastRequest request;
        request.text = textOrKey(c, QStringLiteral("settings.dataExport.failed"));
        toast(c, std::move(request));
    }
}

}  // namespace lintra
