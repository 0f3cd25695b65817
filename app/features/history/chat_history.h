#pragma once
// The room history: the list of stored rooms, newest first, and their files in "chat_history".
// Room files are written and read on a worker, so a long room never holds up the screens; saves
// of one room that arrive while it is being written are folded into one write of the newest.
// A room that fails to save stays in memory (its JSON is kept and read from there) and is written
// again later; a deleted room can be undone for a while before its file and audio go.

#include "app/domain/session/histories.h"
#include "app/domain/session/session.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace lintra {

class AppStoragePaths;
class BackgroundWork;
class MonoClock;

// The room asked for could not be read; carries the generation of its load.
class HistoryLoadException : public std::runtime_error {
public:
    HistoryLoadException(const std::string& what, int generation) : std::runtime_error(what), generation_(generation) {}
    int generation() const { return generation_; }

private:
    int generation_;
};

struct ImportCounts {
    int imported = 0;
    int skipped = 0;
    int unreadable = 0;
    bool operator==(const ImportCounts&) const = default;
};

// How far an import is: entries looked at of all the archive holds; called on the engine's thread.
using ImportProgress = std::function<void(int done, int total)>;

class ChatHistory : public StateHolder<Histories> {
public:
    static constexpr std::int64_t kDeleteDelayMs = 4'500;
    static constexpr std::int64_t kFirstRetryMs = 1'000;
    static constexpr std::int64_t kLastRetryMs = 60'000;

    enum class SaveOutcome { written, skippedTransient, skippedEmpty, heldBack, failed };

    ChatHistory(Container& c, AppStoragePaths& paths, BackgroundWork& work);
    ~ChatHistory() override;

    // Reads every room file on a worker; the list then holds them, newest first, together with
    // whatever was saved meanwhile.
    void loadList();
    bool listLoaded() const { return listLoaded_; }

    // Position of the room held open, -1 when none.
    int currentIndex() const;
    void markOpen(std::optional<QString> fileName) { open_ = std::move(fileName); }

    // Reads the room at the position. Only the newest load delivers: it calls onLoaded with the
    // room, marks it open and yields true; an older one yields false. Throws HistoryLoadException.
    QCoro::Task<bool> loadChat(int position, std::function<void(std::unique_ptr<Session>)> onLoaded);
    int loadGeneration() const { return loadGeneration_; }

    QCoro::Task<> rename(int position, QString title);
    // Out of the list at once; its file and audio go after kDeleteDelayMs unless undone.
    void removeFromList(int position);
    bool undoDelete(const QString& fileName);
    bool pendingDelete(const QString& fileName) const { return pendingDeletes_.contains(fileName); }
    // Carries out every delete still waiting for its undo time: what quitting asks, so that a
    // room deleted just before it does not come back at the next start.
    QCoro::Task<> finishPendingDeletes();

    // Writes the room's file, following the saving rules; completes when the text of the room as
    // it is now, or of a newer save, is on disk (or has failed and is kept for a retry).
    QCoro::Task<SaveOutcome> save(const Session& room);
    // Writes every room whose last write failed.
    QCoro::Task<> retryPendingWrites();
    // Completes once every write of a room asked for so far has ended: what quitting waits for.
    QCoro::Task<> allWritten();
    bool hasPendingWrite(const QString& fileName) const { return pendingWrites_.contains(fileName); }

    // The stored JSON map of a listed room: its unwritten JSON, else its file; none when it
    // cannot be read.
    QCoro::Task<Json> readStored(QString fileName);
    QCoro::Task<std::optional<Json>> storedMap(QString fileName);
    // Every listed room's stored map, in list order, skipping those that cannot be read.
    QCoro::Task<std::vector<Json>> storedMaps();

    // Decodes, checks and writes on the worker, a batch of entries at a time, reporting progress
    // after each; a room counts as imported once its file is written. Throws ArchiveFormatError
    // when the text is not an archive; nothing is imported then.
    QCoro::Task<ImportCounts> importArchive(std::string text, ImportProgress progress = {});
    static constexpr int kImportBatch = 64;

    // The words of the stored rooms' messages by file name, for searching the list without
    // reading any room. Built once from the files on a worker when first asked for, then kept in
    // step by every save, import and delete; `wordsVersion` moves whenever it changes.
    void indexWords();
    bool wordsIndexed() const { return wordsBuilt_; }
    const QHash<QString, QString>& words() const { return words_; }
    StateHolder<std::uint64_t>& wordsVersion() { return wordsVersion_; }

    // Only audio under these folders is deleted with a room.
    void setAudioRoots(QStringList roots) { audioRoots_ = std::move(roots); }

    SessionEnv env() const;

    // Whether a room of that file name is listed, waiting, or on disk.
    bool nameInUse(const QString& fileName) const;
    // Whether a write of that room file is running or waiting.
    bool writing(const QString& fileName) const { return lanes_.contains(fileName); }

private:
    // Says once a run, in the log and on screen, that the room folder cannot be written (a
    // read-only disk, a locked folder).
    void sayOnceIfUnwritable(const QString& folder);
    void showUnwritable();
    bool unwritableTold_ = false;
    struct PendingDelete {
        std::shared_ptr<Session> entry;
        std::uint64_t timer = 0;
    };
    // The text of a room file, made on the worker.
    using RoomText = std::function<std::string()>;
    struct WriteTicket;
    struct TicketAwait;
    // The writes of one room file: one runs at a time, and only the newest waiting one is kept.
    struct WriteLane {
        std::shared_ptr<WriteTicket> running;
        std::shared_ptr<WriteTicket> next;
        RoomText nextText;
    };

    QCoro::Task<QString> dir() const;
    bool listed(const QString& fileName) const;
    std::shared_ptr<Session> entryOf(const Json& map) const;
    void upsert(std::shared_ptr<Session> entry);
    QCoro::Task<bool> writeRoom(QString fileName, RoomText text);
    void startWrite(const QString& fileName, RoomText text, std::shared_ptr<WriteTicket> ticket);
    QCoro::Task<> runWrite(QString fileName, RoomText text, std::shared_ptr<WriteTicket> ticket);
    void finishWrite(const QString& fileName, const std::shared_ptr<WriteTicket>& ticket);
    // Completes once every write of the room file asked for so far has ended.
    QCoro::Task<> settled(QString fileName);
    void armRetry();
    QCoro::Task<> finishDelete(QString fileName);
    void deleteAudio(const QStringList& paths) const;
    Json withPendingTitle(Json map) const;
    // Sets a room's words once `words` has run on a worker, unless a newer change of them came first.
    void reindex(const QString& fileName, std::function<QString()> words);
    void setWords(const QString& fileName, std::optional<QString> words);

    Container& c_;
    AppStoragePaths& paths_;
    BackgroundWork& work_;
    MonoClock& clock_;
    AppLogger log_;
    std::optional<QString> open_;
    mutable std::optional<QString> dirCache_;
    bool listLoaded_ = false;
    int loadGeneration_ = 0;
    QHash<QString, std::string> pendingWrites_;
    QHash<QString, WriteLane> lanes_;
    QHash<QString, PendingDelete> pendingDeletes_;
    QHash<QString, QString> pendingTitles_;
    QStringList audioRoots_;
    QHash<QString, QString> words_;
    // Each change of a room's words takes the next number; the newest asked for wins.
    QHash<QString, std::uint64_t> wordsAsked_;
    std::uint64_t wordsSequence_ = 0;
    bool wordsStarted_ = false;
    bool wordsBuilt_ = false;
    StateHolder<std::uint64_t> wordsVersion_{0};
    std::uint64_t retryTimer_ = 0;
    std::int64_t retryDelayMs_ = kFirstRetryMs;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

extern const Provider<ChatHistory> chatHistoryProvider;

// A room id of this application: a UUID in its usual text form.
bool isAppRoomId(const QString& id);

}  // namespace lintra
