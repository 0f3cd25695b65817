#include "app/features/history/chat_history.h"
#include "app/features/audio_error_notice/audio_error_notice.h"
#include "app/i18n/locale_settings.h"

#include "app/domain/clock/mono_clock.h"
#include "app/domain/json/bounded_json.h"
#include "app/domain/session/conversation_archive.h"
#include "app/domain/session/room_text.h"
#include "app/domain/uuid/uuid7.h"
#include "app/features/history/background_work.h"
#include "app/features/history/room_files.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "platform/toolkit/async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace lintra {

using namespace json_read;

namespace {

std::string dumpRoom(const Json& map) { return map.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json parseKept(const std::string& bytes) {
    return readBoundedJson(bytes, JsonReadLimits{room_files::kMaxRoomFileBytes, kMaxJsonDepth});
}

QString qs(std::size_t n) { return QString::number(qulonglong(n)); }

// The search words of a room: the text of every row, each followed by a space.
QString wordsOfMap(const Json& map) {
    QString text;
    room_files::forEachRowOf(map, [&](const Json& row) {
        const Json& content = member(row, "content");
        if (!content.is_string()) return;
        text += toQ(content.get_ref<const std::string&>());
        text += QLatin1Char(' ');
    });
    return text;
}

QString wordsOfRoom(const Session& room) {
    QString text;
    for (const Column& column : room.chatColumns())
        for (const Message& row : column.chatList) {
            text += row.content;
            text += QLatin1Char(' ');
        }
    return text;
}

}  // namespace

// One write of a room file. The worker fills in the outcome; the engine's thread reads it once the
// write is back, then wakes whoever waits for it.
struct ChatHistory::WriteTicket {
    bool written = false;
    std::size_t size = 0;
    std::string failure;
    std::string kept;  // the text of a failed write, for the retry

    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;

    void complete() {
        done = true;
        const auto woken = std::move(waiters);
        waiters.clear();
        for (auto h : woken) h.resume();
    }
};

struct ChatHistory::TicketAwait {
    std::shared_ptr<WriteTicket> ticket;
    bool await_ready() const noexcept { return ticket->done; }
    void await_suspend(std::coroutine_handle<> h) { ticket->waiters.push_back(h); }
    // Whether that write, or the newer one it was folded into, reached the disk.
    bool await_resume() const noexcept { return ticket->written; }
};

bool isAppRoomId(const QString& id) {
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return uuid.match(id).hasMatch();
}

ChatHistory::ChatHistory(Container& c, AppStoragePaths& paths, BackgroundWork& work)
    : c_(c),
      paths_(paths),
      work_(work),
      clock_(monoClock(c)),
      log_(appLog(c).get(QStringLiteral("history"))),
      audioRoots_{QDir::homePath() + QStringLiteral("/vexame_audio")} {}

ChatHistory::~ChatHistory() {
    *alive_ = false;
    // Nothing waits for a write any more once the history is gone.
    for (WriteLane& lane : lanes_) {
        if (lane.running) lane.running->waiters.clear();
        if (lane.next) lane.next->waiters.clear();
    }
    Scheduler& s = c_.scheduler();
    if (retryTimer_) s.cancel(retryTimer_);
    for (const PendingDelete& d : std::as_const(pendingDeletes_)) s.cancel(d.timer);
}

SessionEnv ChatHistory::env() const { return SessionEnv::of(clock_); }

QCoro::Task<QString> ChatHistory::dir() const {
    dirCache_ = co_await paths_.chatHistoryDir();
    co_return *dirCache_;
}

void ChatHistory::sayOnceIfUnwritable(const QString& folder) {
    if (unwritableTold_ || ::access(QFile::encodeName(folder).constData(), W_OK) == 0) return;
    unwritableTold_ = true;
    log_.warn(QStringLiteral("the room folder cannot be written: %1 (%2); its rooms are read, and new ones are kept in memory")
                  .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    showUnwritable();
}

// Said on screen too, once: nothing a user makes from now on is kept.
void ChatHistory::showUnwritable() {
    unwritableTold_ = true;
    c_.read(audioErrorNoticeProvider).show(t(c_).contents.inputGate.storageUnwritable());
}

bool ChatHistory::nameInUse(const QString& fileName) const {
    if (listed(fileName) || pendingDeletes_.contains(fileName) || pendingWrites_.contains(fileName)) return true;
    const auto path = dirCache_ ? room_files::pathInside(*dirCache_, fileName) : std::nullopt;
    return path && QFileInfo::exists(*path);
}

bool ChatHistory::listed(const QString& fileName) const {
    for (const auto& r : state().rooms())
        if (r->filename() == fileName) return true;
    return false;
}

int ChatHistory::currentIndex() const {
    if (!open_) return -1;
    const auto& rooms = state().rooms();
    for (qsizetype i = 0; i < rooms.size(); ++i)
        if (rooms[i]->filename() == *open_) return int(i);
    return -1;
}

std::shared_ptr<Session> ChatHistory::entryOf(const Json& map) const {
    return std::make_shared<Session>(Session::fromJson(room_files::lightMapOf(map), env()));
}

void ChatHistory::upsert(std::shared_ptr<Session> entry) {
    Histories next = state();
    next.upsertHistory(std::move(entry));
    setState(next.sort());
}

Json ChatHistory::withPendingTitle(Json map) const {
    auto it = pendingTitles_.constFind(lenientString(member(map, "filename")).value_or(QString()));
    if (it != pendingTitles_.cend()) {
        map["title"] = str(*it);
        map["renamed"] = true;
    }
    return map;
}

// ---- the list ----------------------------------------------------------------------------------

void ChatHistory::loadList() {
    auto task = [](ChatHistory* self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
        QString folder;
        std::optional<std::string> missing;
        try {
            folder = co_await self->dir();
        } catch (const StorageError& e) {
            missing = e.what();
        }
        if (!*alive) co_return;
        if (missing) {
            // No room folder and none can be made (a read-only disk): there is nothing to list, and
            // the start goes on with an empty history.
            self->log_.warn(QStringLiteral("history not loaded: ") + QString::fromStdString(*missing));
            if (!self->unwritableTold_) self->showUnwritable();
            self->listLoaded_ = true;
            co_return;
        }
        self->sayOnceIfUnwritable(folder);
        struct Read {
            std::vector<Json> maps;
            int unreadable = 0;
            std::vector<QString> refused;
        };
        auto read = std::make_shared<Read>();
        self->work_.run(
            [folder, read] {
                for (const auto& [name, path] : room_files::listRoomFiles(folder)) {
                    try {
                        Json light = room_files::lightMapOf(room_files::readRoomHead(path));
                        // The file's own name is the room's: later saves and deletes reach that file.
                        light["filename"] = name.toStdString();
                        read->maps.push_back(std::move(light));
                    } catch (const room_files::RoomFileError& e) {
                        ++read->unreadable;
                        read->refused.push_back(QString::fromUtf8(e.what()));
                    }
                }
            },
            [self, alive, read] {
                if (!*alive) return;
                for (const QString& why : read->refused) self->log_.warn(QStringLiteral("room file not read: ") + why);
                Histories next = self->state();
                int unreadable = read->unreadable;
                for (const Json& map : read->maps) {
                    const QString name = lenientString(member(map, "filename")).value_or(QString());
                    // What was saved meanwhile is newer than the file that was read.
                    if (self->listed(name) || self->pendingDeletes_.contains(name)) continue;
                    if (member(map, "title").is_null() || member(map, "chatColumns").is_null()) {
                        ++unreadable;
                        continue;
                    }
                    try {
                        next.upsertHistory(std::make_shared<Session>(Session::fromJson(map, self->env())));
                    } catch (const std::exception&) {
                        ++unreadable;
                    }
                }
                self->listLoaded_ = true;
                self->log_.info(QStringLiteral("history loaded count=%1 unreadable=%2").arg(next.size()).arg(unreadable));
                self->setState(next.sort());
            });
    };
    spawn(c_.scheduler(), task(this, alive_));
}

// ---- opening, renaming, deleting -------------------------------------------------------------

QCoro::Task<bool> ChatHistory::loadChat(int position, std::function<void(std::unique_ptr<Session>)> onLoaded) {
    auto alive = alive_;
    const int generation = ++loadGeneration_;
    if (position < 0 || position >= state().size())
        throw HistoryLoadException("no room at position " + std::to_string(position), generation);
    const QString name = state()[position].filename();
    // Read and built on the worker; the room gets the engine's clock once it is back. Its
    // defaults (a missing date or id) are drawn from the time the load began.
    struct Built {
        std::unique_ptr<Session> room;
        std::string readError;
        std::string roomError;
    };
    using Read = std::function<Session(SessionEnv)>;
    auto build = [now = clock_.nowWallMs()](const Read& read) {
        auto b = std::make_shared<Built>();
        try {
            b->room = std::make_unique<Session>(read(SessionEnv::standard([now] { return now; })));
        } catch (const room_files::RoomFileError& e) {
            b->readError = e.what();
        } catch (const std::exception& e) {
            b->roomError = e.what();
        }
        return b;
    };
    std::shared_ptr<Built> built;
    {
        auto writes = settled(name);
        co_await std::move(writes);
        if (!*alive) co_return false;
        Read read;
        if (auto kept = pendingWrites_.constFind(name); kept != pendingWrites_.cend()) {
            read = [bytes = *kept, name](SessionEnv env) { return room_files::readRoomText(bytes, name, std::move(env)); };
        } else {
            auto folder = dir();
            const auto path = room_files::pathInside(co_await std::move(folder), name);
            if (!path)
                throw HistoryLoadException("cannot read room " + name.toStdString() + ": unusable file name", generation);
            read = [p = *path, name](SessionEnv env) { return room_files::readRoom(p, name, std::move(env)); };
        }
        auto reading = inBackground<std::shared_ptr<Built>>(work_, [build, read] { return build(read); });
        built = co_await std::move(reading);
    }
    if (!built->readError.empty())
        throw HistoryLoadException(std::string("cannot read room ") + name.toStdString() + ": " + built->readError, generation);
    if (!*alive || generation != loadGeneration_ || !listed(name)) co_return false;
    if (!built->room)
        throw HistoryLoadException(std::string("not a room: ") + name.toStdString() + ": " + built->roomError, generation);
    std::unique_ptr<Session> room = std::move(built->room);
    room->setEnv(env());
    if (auto title = pendingTitles_.constFind(name); title != pendingTitles_.cend()) room->setTitle(*title, true);
    pendingTitles_.remove(name);
    open_ = name;
    if (onLoaded) onLoaded(std::move(room));
    co_return true;
}

QCoro::Task<> ChatHistory::rename(int position, QString title) {
    if (position < 0 || position >= state().size()) co_return;
    const QString name = state()[position].filename();
    pendingTitles_.insert(name, title);
    Histories next = state();
    next.updateHistory(std::make_shared<Session>(state()[position].copyWith(title, true)));
    setState(next);
    auto alive = alive_;
    auto stored = storedMap(name);
    std::optional<Json> map = co_await std::move(stored);
    if (!*alive || !map) co_return;
    auto write = writeRoom(name, [map = withPendingTitle(std::move(*map))] { return dumpRoom(map); });
    co_await std::move(write);
}

void ChatHistory::removeFromList(int position) {
    if (position < 0 || position >= state().size()) return;
    std::shared_ptr<Session> entry = state().rooms()[position];
    const QString name = entry->filename();
    if (open_ == name) open_.reset();
    Histories next = state();
    setState(next.removeHistory(*entry));
    auto alive = alive_;
    const std::uint64_t timer = c_.scheduler().schedule(kDeleteDelayMs, [this, alive, name] {
        if (*alive) spawn(c_.scheduler(), finishDelete(name));
    });
    pendingDeletes_.insert(name, PendingDelete{std::move(entry), timer});
}

bool ChatHistory::undoDelete(const QString& fileName) {
    auto it = pendingDeletes_.find(fileName);
    if (it == pendingDeletes_.end()) return false;
    c_.scheduler().cancel(it->timer);
    std::shared_ptr<Session> entry = it->entry;
    pendingDeletes_.erase(it);
    upsert(std::move(entry));
    if (pendingWrites_.contains(fileName)) armRetry();
    return true;
}

QCoro::Task<> ChatHistory::finishPendingDeletes() {
    const QStringList names = pendingDeletes_.keys();
    auto alive = alive_;
    for (const QString& name : names) {
        if (const auto it = pendingDeletes_.constFind(name); it != pendingDeletes_.cend()) c_.scheduler().cancel(it->timer);
        auto deleting = finishDelete(name);
        co_await std::move(deleting);
        if (!*alive) co_return;
    }
}

QCoro::Task<> ChatHistory::finishDelete(QString fileName) {
    if (!pendingDeletes_.remove(fileName)) co_return;
    auto alive = alive_;
    auto stored = storedMap(fileName);
    const std::optional<Json> map = co_await std::move(stored);
    if (!*alive) co_return;
    // A write still on its way must not bring the file back after it goes.
    auto writes = settled(fileName);
    co_await std::move(writes);
    if (!*alive) co_return;
    pendingWrites_.remove(fileName);
    if (wordsStarted_) {
        wordsAsked_.insert(fileName, ++wordsSequence_);
        setWords(fileName, std::nullopt);
    }
    if (const auto path = room_files::pathInside(co_await dir(), fileName)) QFile::remove(*path);
    if (map) deleteAudio(room_files::audioPathsOf(*map));
    log_.info(QStringLiteral("history deleted file=") + fileName);
}

void ChatHistory::deleteAudio(const QStringList& paths) const {
    QStringList roots;
    for (const QString& r : audioRoots_) {
        const QString canonical = QFileInfo(r).canonicalFilePath();
        if (!canonical.isEmpty()) roots << canonical + QLatin1Char('/');
    }
    for (const QString& p : paths) {
        // A room file names its audio; only what lies in a recordings folder is ours to delete.
        const QString canonical = QFileInfo(p).canonicalFilePath();
        if (canonical.isEmpty()) continue;
        const bool ours = std::any_of(roots.cbegin(), roots.cend(), [&](const QString& r) { return canonical.startsWith(r); });
        if (ours)
            QFile::remove(canonical);
        else
            log_.warn(QStringLiteral("history kept audio outside the recordings folders: ") + p);
    }
}

// ---- saving ------------------------------------------------------------------------------------

QCoro::Task<ChatHistory::SaveOutcome> ChatHistory::save(const Session& room) {
    const QString name = room.filename();
    if (room.transient()) {
        log_.debug(QStringLiteral("save skipped: transient session ") + name);
        co_return SaveOutcome::skippedTransient;
    }
    const QString folder = co_await dir();
    const auto path = room_files::pathInside(folder, name);
    if (!path) {
        log_.error(QStringLiteral("save refused: not a room file name \"%1\"").arg(name));
        co_return SaveOutcome::failed;
    }
    if (!room.hasRecordedMessages() && !listed(name) && !pendingDeletes_.contains(name) &&
        !pendingWrites_.contains(name) && !QFileInfo::exists(*path)) {
        log_.debug(QStringLiteral("save skipped: empty session ") + name);
        co_return SaveOutcome::skippedEmpty;
    }
    // The room is copied as it is now (its rows are shared, not duplicated) and its text is made
    // and written on the worker.
    const std::int64_t modifiedAt = room.env().nowMs();
    const auto pendingTitle = pendingTitles_.constFind(name);
    auto snapshot = std::make_shared<const Session>(
        pendingTitle == pendingTitles_.cend() ? room.copyWith() : room.copyWith(*pendingTitle, true));
    if (pendingTitles_.value(name) == room.title()) pendingTitles_.remove(name);
    auto entry = std::make_shared<Session>(snapshot->withoutRows(modifiedAt));
    reindex(name, [snapshot] { return wordsOfRoom(*snapshot); });
    if (auto d = pendingDeletes_.find(name); d != pendingDeletes_.end()) {
        // Written only if the delete is undone.
        d->entry = std::move(entry);
        pendingWrites_.insert(name, roomJsonText(*snapshot, modifiedAt));
        co_return SaveOutcome::heldBack;
    }
    upsert(std::move(entry));
    auto write = writeRoom(name, [snapshot, modifiedAt] { return roomJsonText(*snapshot, modifiedAt); });
    co_return co_await std::move(write) ? SaveOutcome::written : SaveOutcome::failed;
}

QCoro::Task<bool> ChatHistory::writeRoom(QString fileName, RoomText text) {
    std::shared_ptr<WriteTicket> ticket;
    auto lane = lanes_.find(fileName);
    if (lane == lanes_.end()) {
        ticket = std::make_shared<WriteTicket>();
        startWrite(fileName, std::move(text), ticket);
    } else {
        // Folded into the write that follows the one running: only the newest text is written.
        if (!lane->next) lane->next = std::make_shared<WriteTicket>();
        lane->nextText = std::move(text);
        ticket = lane->next;
    }
    // A named awaiter: the compiler destroys a braced temporary awaited here twice.
    TicketAwait awaiting{std::move(ticket)};
    const bool written = co_await awaiting;
    co_return written;
}

void ChatHistory::startWrite(const QString& fileName, RoomText text, std::shared_ptr<WriteTicket> ticket) {
    lanes_[fileName].running = ticket;
    spawn(c_.scheduler(), runWrite(fileName, std::move(text), std::move(ticket)));
}

QCoro::Task<> ChatHistory::runWrite(QString fileName, RoomText text, std::shared_ptr<WriteTicket> ticket) {
    auto alive = alive_;
    const QString folder = co_await dir();
    if (!*alive) co_return;
    const auto path = room_files::pathInside(folder, fileName);
    work_.run(
        [path, text = std::move(text), ticket] {
            std::string bytes;
            try {
                if (!path) throw room_files::RoomFileError("not a room file name");
                bytes = text();
                ticket->size = bytes.size();
                room_files::writeBytes(*path, bytes);
                ticket->written = true;
            } catch (const std::exception& e) {
                ticket->failure = e.what();
                ticket->kept = std::move(bytes);
            }
        },
        [this, alive, fileName, ticket] {
            if (*alive) finishWrite(fileName, ticket);
        });
}

void ChatHistory::finishWrite(const QString& fileName, const std::shared_ptr<WriteTicket>& ticket) {
    if (ticket->written) {
        pendingWrites_.remove(fileName);
        log_.debug(QStringLiteral("history saved file=%1 bytes=%2").arg(fileName, qs(ticket->size)));
    } else {
        pendingWrites_.insert(fileName, std::move(ticket->kept));
        log_.warn(QStringLiteral("history save failed file=%1 bytes=%2 — kept in memory, retrying: %3")
                      .arg(fileName, qs(ticket->size), QString::fromStdString(ticket->failure)));
        armRetry();
    }
    auto lane = lanes_.find(fileName);
    if (lane != lanes_.end() && lane->running == ticket) {
        if (lane->next) {
            std::shared_ptr<WriteTicket> next = std::move(lane->next);
            RoomText text = std::move(lane->nextText);
            lane->next.reset();
            lane->nextText = nullptr;
            startWrite(fileName, std::move(text), std::move(next));
        } else {
            lanes_.erase(lane);
        }
    }
    ticket->complete();
}

QCoro::Task<> ChatHistory::allWritten() {
    std::vector<std::shared_ptr<WriteTicket>> last;
    for (const WriteLane& lane : std::as_const(lanes_)) last.push_back(lane.next ? lane.next : lane.running);
    for (auto& ticket : last) {
        TicketAwait awaiting{std::move(ticket)};
        co_await awaiting;
    }
}

// Only the writes asked for before the call: a room saved again and again must not keep its
// readers waiting.
QCoro::Task<> ChatHistory::settled(QString fileName) {
    const auto lane = lanes_.constFind(fileName);
    if (lane == lanes_.cend()) co_return;
    TicketAwait awaiting{lane->next ? lane->next : lane->running};
    co_await awaiting;
}

void ChatHistory::armRetry() {
    if (retryTimer_) return;
    auto alive = alive_;
    retryTimer_ = c_.scheduler().schedule(retryDelayMs_, [this, alive] {
        if (!*alive) return;
        retryTimer_ = 0;
        spawn(c_.scheduler(), retryPendingWrites());
    });
    retryDelayMs_ = std::min(retryDelayMs_ * 2, kLastRetryMs);
}

QCoro::Task<> ChatHistory::retryPendingWrites() {
    const auto kept = pendingWrites_;
    bool allWritten = true;
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        // A write on its way carries a newer text and settles what is kept either way.
        if (pendingDeletes_.contains(it.key()) || lanes_.contains(it.key())) continue;
        auto write = writeRoom(it.key(), [bytes = it.value()] { return bytes; });
        allWritten = co_await std::move(write) && allWritten;
    }
    if (allWritten) retryDelayMs_ = kFirstRetryMs;
}

// ---- search words ------------------------------------------------------------------------------

void ChatHistory::indexWords() {
    if (wordsStarted_) return;
    wordsStarted_ = true;
    auto task = [](ChatHistory* self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
        // Saves asked for before this point are on disk (or kept) once these writes end; those
        // asked for after it bring their own words, which win over what the files give.
        const std::uint64_t startedAt = self->wordsSequence_;
        auto writes = self->allWritten();
        co_await std::move(writes);
        if (!*alive) co_return;
        const QString folder = co_await self->dir();
        if (!*alive) co_return;
        std::vector<std::pair<QString, std::string>> kept;
        for (auto it = self->pendingWrites_.cbegin(); it != self->pendingWrites_.cend(); ++it)
            kept.emplace_back(it.key(), it.value());
        auto found = std::make_shared<QHash<QString, QString>>();
        self->work_.run(
            [folder, kept = std::move(kept), found] {
                for (const auto& [name, path] : room_files::listRoomFiles(folder)) {
                    try {
                        found->insert(name, wordsOfMap(room_files::readRoomMap(path)));
                    } catch (const std::exception&) {
                        // An unreadable file has no words; the list skips it too.
                    }
                }
                // A text kept after a failed write is newer than its file.
                for (const auto& [name, bytes] : kept) {
                    try {
                        found->insert(name, wordsOfMap(parseKept(bytes)));
                    } catch (const std::exception&) {
                    }
                }
            },
            [self, alive, found, startedAt] {
                if (!*alive) return;
                for (auto it = found->cbegin(); it != found->cend(); ++it)
                    if (self->wordsAsked_.value(it.key(), 0) <= startedAt) self->words_.insert(it.key(), it.value());
                self->wordsBuilt_ = true;
                self->log_.debug(QStringLiteral("history words indexed rooms=%1").arg(found->size()));
                self->wordsVersion_.setState(self->wordsVersion_.state() + 1);
            });
    };
    spawn(c_.scheduler(), task(this, alive_));
}

void ChatHistory::reindex(const QString& fileName, std::function<QString()> words) {
    if (!wordsStarted_) return;
    const std::uint64_t asked = ++wordsSequence_;
    wordsAsked_.insert(fileName, asked);
    auto out = std::make_shared<QString>();
    auto alive = alive_;
    work_.run([words = std::move(words), out] { *out = words(); },
              [this, alive, fileName, asked, out] {
                  if (*alive && wordsAsked_.value(fileName) == asked) setWords(fileName, std::move(*out));
              });
}

void ChatHistory::setWords(const QString& fileName, std::optional<QString> words) {
    if (words)
        words_.insert(fileName, std::move(*words));
    else
        words_.remove(fileName);
    wordsVersion_.setState(wordsVersion_.state() + 1);
}

// ---- reading for exports -----------------------------------------------------------------------

// The room as kept for writing, else as its file holds it, read on the worker: a room file may be
// large, and exports read every one.
QCoro::Task<Json> ChatHistory::readStored(QString fileName) {
    auto alive = alive_;
    auto writes = settled(fileName);
    co_await std::move(writes);
    if (!*alive) throw room_files::RoomFileError("the history is gone");
    if (auto kept = pendingWrites_.constFind(fileName); kept != pendingWrites_.cend()) {
        auto parse = inBackground<Json>(work_, [bytes = *kept] { return parseKept(bytes); });
        co_return co_await std::move(parse);
    }
    const auto path = room_files::pathInside(co_await dir(), fileName);
    if (!path) throw room_files::RoomFileError("unusable file name");
    auto read = inBackground<Json>(work_, [p = *path] { return room_files::readRoomMap(p); });
    co_return co_await std::move(read);
}

QCoro::Task<std::optional<Json>> ChatHistory::storedMap(QString fileName) {
    auto alive = alive_;
    try {
        auto reading = readStored(fileName);
        co_return co_await std::move(reading);
    } catch (const std::exception& e) {
        if (*alive) log_.warn(QStringLiteral("history cannot read file=%1: %2").arg(fileName, QString::fromUtf8(e.what())));
    }
    co_return std::nullopt;
}

QCoro::Task<std::vector<Json>> ChatHistory::storedMaps() {
    std::vector<Json> out;
    const auto rooms = state().rooms();
    auto alive = alive_;
    for (const auto& r : rooms) {
        auto stored = storedMap(r->filename());
        std::optional<Json> map = co_await std::move(stored);
        if (!*alive) co_return out;
        if (map) out.push_back(std::move(*map));
    }
    co_return out;
}

// ---- import ------------------------------------------------------------------------------------

namespace {

// One import's state, handed from batch to batch; only one worker or the engine's thread uses it
// at a time. Names are compared case-folded: two rooms whose names differ only in case would be
// one file where the file system ignores case.
struct ImportJob {
    std::string text;
    QString folder;
    SessionEnv env;
    std::int64_t nowMs = 0;
    QSet<QString> ids;                // rooms that exist, wait for deletion, or came earlier
    QSet<QString> takenNames;         // case-folded: listed, waiting, on disk, or imported now
    QHash<QString, int> nextCounter;  // case-folded base -> the counter to try next
    std::vector<std::string_view> entries;  // texts inside `text`, read one at a time
    ImportCounts counts;
    std::vector<std::shared_ptr<Session>> written;
    std::vector<std::pair<QString, QString>> words;  // of the written rooms, for the search index
    QHash<QString, int> unreadable;  // why an entry was not read -> how many, logged once at the end
    QStringList failures;  // WARN lines
};

bool nameTaken(const ImportJob& job, const QString& name) { return job.takenNames.contains(name.toCaseFolded()); }

// The wanted name, else it with "-" and the id's first 8 characters, else that with "-2", "-3",
// ...: one look-up per try, and a base's counter goes on from where the last room left it.
QString freeName(ImportJob& job, const QString& wanted, const QString& id) {
    if (!nameTaken(job, wanted)) return wanted;
    const QString base = wanted + QLatin1Char('-') + (id.size() > 15 ? id.left(8) : id);
    if (!nameTaken(job, base)) return base;
    int& n = job.nextCounter[base.toCaseFolded()];
    if (n < 2) n = 2;
    QString name;
    do {
        name = base + QLatin1Char('-') + QString::number(n++);
    } while (nameTaken(job, name));
    return name;
}

// An id of ours is a UUID, whatever the case of its letters.
QString idKey(const QString& id) { return id.toLower(); }

void importEntry(ImportJob& job, std::string_view text) {
    auto unreadable = [&](const char* why) {
        ++job.counts.unreadable;
        ++job.unreadable[QLatin1String(why)];
    };
    Json e;
    try {
        // A room larger than a room file may be could be written but never opened again.
        e = ConversationArchive::readSession(text, room_files::kMaxRoomFileBytes);
    } catch (const JsonReadError& err) {
        unreadable(err.reason() == JsonReadError::Reason::tooLarge ? "larger than a room file may be" : "not a room");
        return;
    }
    if (member(e, "title").is_null() || member(e, "filename").is_null() || member(e, "chatColumns").is_null()) {
        unreadable("missing required keys");
        return;
    }
    QString id;
    const Json& given = member(e, "session_id");
    if (!given.is_null()) {
        id = given.is_string() ? toQ(given.get<std::string>()) : QString();
        if (!isAppRoomId(id)) {
            unreadable("session_id is not an app id");
            return;
        }
    } else {
        id = uuid7(job.nowMs);
    }
    if (job.ids.contains(idKey(id))) {
        ++job.counts.skipped;
        return;
    }
    job.ids.insert(idKey(id));
    const QString wanted = lenientString(member(e, "filename")).value_or(QString());
    if (!room_files::isImportableName(wanted)) {
        unreadable("unusable file name");
        return;
    }
    QString name = freeName(job, wanted, id);
    std::optional<QString> path = room_files::isImportableName(name) ? room_files::pathInside(job.folder, name) : std::nullopt;
    // A file that appeared since the folder was listed is never written over.
    while (path && QFileInfo::exists(*path)) {
        job.takenNames.insert(name.toCaseFolded());
        name = freeName(job, wanted, id);
        path = room_files::isImportableName(name) ? room_files::pathInside(job.folder, name) : std::nullopt;
    }
    if (!path) {
        unreadable("unusable file name");
        return;
    }
    e["filename"] = name.toStdString();
    e["session_id"] = id.toStdString();
    std::shared_ptr<Session> entry;
    try {
        Session::fromJson(e, job.env);
        entry = std::make_shared<Session>(Session::fromJson(room_files::lightMapOf(e), job.env));
    } catch (const std::exception&) {
        unreadable("not a room");
        return;
    }
    const std::string bytes = dumpRoom(e);
    if (bytes.size() > room_files::kMaxRoomFileBytes) {
        unreadable("larger than a room file may be");
        return;
    }
    try {
        room_files::writeBytes(*path, bytes);
    } catch (const std::exception& err) {
        ++job.counts.unreadable;
        job.failures << QStringLiteral("importArchive: entry not written file=%1: %2").arg(name, QString::fromUtf8(err.what()));
        return;
    }
    job.takenNames.insert(name.toCaseFolded());
    job.written.push_back(std::move(entry));
    job.words.emplace_back(name, wordsOfMap(e));
    ++job.counts.imported;
}

}  // namespace

QCoro::Task<ImportCounts> ChatHistory::importArchive(std::string text, ImportProgress progress) {
    auto alive = alive_;
    auto job = std::make_shared<ImportJob>();
    job->text = std::move(text);
    job->folder = co_await dir();
    job->nowMs = clock_.nowWallMs();
    const std::int64_t now = job->nowMs;
    job->env = SessionEnv::standard([now] { return now; });
    for (const auto& r : state().rooms()) {
        job->ids.insert(idKey(r->sessionId()));
        job->takenNames.insert(r->filename().toCaseFolded());
    }
    // The room held open may not be saved yet; its first save would write over a room given its name.
    if (open_) job->takenNames.insert(open_->toCaseFolded());
    for (auto d = pendingDeletes_.cbegin(); d != pendingDeletes_.cend(); ++d) {
        job->ids.insert(idKey(d->entry->sessionId()));
        job->takenNames.insert(d.key().toCaseFolded());
    }
    for (auto w = pendingWrites_.cbegin(); w != pendingWrites_.cend(); ++w) job->takenNames.insert(w.key().toCaseFolded());

    // The archive may be large and its rooms many: reading, checking and writing all run on the
    // worker, and the engine's thread only hears of progress and takes the written rooms.
    auto decoding = inBackground<int>(work_, [job] {
        job->entries = ConversationArchive::sessionTexts(job->text);
        // Every room file keeps its name, also one the list could not read.
        for (const QFileInfo& f : QDir(job->folder).entryInfoList({QStringLiteral("*.json")}, QDir::Files))
            job->takenNames.insert(f.completeBaseName().toCaseFolded());
        return int(job->entries.size());
    });
    const int total = co_await std::move(decoding);
    if (!*alive) co_return job->counts;
    if (progress) progress(0, total);
    for (int from = 0; from < total; from += kImportBatch) {
        const int to = std::min(total, from + kImportBatch);
        auto batch = inBackground<int>(work_, [job, from, to] {
            for (int i = from; i < to; ++i) {
                importEntry(*job, job->entries[std::size_t(i)]);
            }
            return to;
        });
        co_await std::move(batch);
        if (!*alive) co_return job->counts;
        for (const QString& line : std::as_const(job->failures)) log_.warn(line);
        job->failures.clear();
        if (progress) progress(to, total);
    }

    // Into the list in one pass: a room whose name came to be listed meanwhile is replaced.
    QList<std::shared_ptr<Session>> rooms = state().rooms();
    QHash<QString, qsizetype> at;
    for (qsizetype i = 0; i < rooms.size(); ++i) at.insert(rooms[i]->filename(), i);
    for (auto& entry : job->written) {
        if (auto it = at.constFind(entry->filename()); it != at.cend()) {
            rooms[*it] = std::move(entry);
        } else {
            at.insert(entry->filename(), rooms.size());
            rooms.push_back(std::move(entry));
        }
    }
    setState(Histories(std::move(rooms)).sort());
    if (wordsStarted_ && !job->words.empty()) {
        for (auto& [name, words] : job->words) {
            wordsAsked_.insert(name, ++wordsSequence_);
            words_.insert(name, std::move(words));
        }
        wordsVersion_.setState(wordsVersion_.state() + 1);
    }
    job->text = std::string();
    for (auto it = job->unreadable.cbegin(); it != job->unreadable.cend(); ++it)
        log_.warn(QStringLiteral("importArchive: unreadable entries count=%1 \u2014 %2").arg(it.value()).arg(it.key()));
    const ImportCounts counts = job->counts;
    log_.info(QStringLiteral("importArchive: imported=%1 skipped=%2 unreadable=%3")
                  .arg(counts.imported)
                  .arg(counts.skipped)
                  .arg(counts.unreadable));
    co_return counts;
}

const Provider<ChatHistory> chatHistoryProvider{"chatHistory", [](Container& c) {
    auto history = std::make_unique<ChatHistory>(c, appStoragePaths(c), c.read(backgroundWorkProvider));
    history->loadList();
    return history;
}};

}  // namespace lintra
