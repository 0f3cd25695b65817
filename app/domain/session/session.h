#pragma once

#include "app/domain/cell/cell_event.h"
#include "app/domain/cell/cell_state.h"
#include "app/domain/cell/effect.h"
#include "app/domain/json/bounded_json.h"
#include "app/domain/session/cell_map.h"
#include "app/domain/session/column.h"
#include "app/domain/session/json_read.h"
#include "app/domain/session/message.h"
#include "app/domain/session/session_env.h"
#include "app/domain/session/session_log_event.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace lintra {

// The callbacks the session holder installs on the live room; rooms read from disk and published
// copies have none.
struct SessionListeners {
    // After every mutation that must be published and saved.
    std::function<void()> mutationListener;
    // Whenever a source row's cell is (re)seeded: (message id, column number, spinning).
    std::function<void(const QString&, int, bool)> sourceCellListener;
    // The room's diagnostic events.
    std::function<void(const SessionLogEvent&)> logSink;
};

// One room: its columns, the rows of every column and the live cell of every row. Mutated in place
// by its operations; rows and columns themselves are values, so a copy made earlier keeps showing
// the state at the time of the copy.
class Session {
public:
    static constexpr int kMaxTombstones = 512;

    // An empty room with every default computed now.
    explicit Session(SessionEnv env);
    Session(Session&&) = default;
    Session& operator=(Session&&) = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Reads the JSON form; throws JsonTypeError or std::invalid_argument when a column or row
    // lacks a mandatory key or holds a value of the wrong kind. Installs no listeners.
    static Session fromJson(const Json& map, SessionEnv env);
    // The same read straight from the room's text: rows are built as they are parsed, without a
    // JSON tree of the whole room. `fileName`, when given, is the room's whatever the text says.
    // Throws JsonReadError when the text is not JSON, else as fromJson.
    static Session fromJsonText(std::string_view text, const JsonReadLimits& limits, SessionEnv env,
                                const std::optional<QString>& fileName = std::nullopt);
    // "modifiedAt" is the time of writing.
    Json toJson() const;
    // The same with every row written as its cell shows it (a row without a cell as Idle): the
    // form another window rebuilds the same cells from.
    Json toJsonAsShown() const;
    // Carries identity, times, revision, the same columns and cells; the in-memory fields
    // (transient, tombstones, dead utterances, listeners, ordinals) start empty.
    Session copyWith(std::optional<QString> title = std::nullopt, std::optional<bool> renamed = std::nullopt) const;

    // The room as the history list keeps it: its columns without their rows, written at modifiedAt.
    Session withoutRows(std::int64_t modifiedAt) const;
    // A room read on a worker is given the engine's clock and ids on the engine's thread, and the
    // title a rename gave it meanwhile.
    void setEnv(SessionEnv env) { env_ = std::move(env); }
    void setTitle(const QString& title, bool renamed) {
        title_ = title;
        renamed_ = renamed;
    }

    // Compares title, renamed, personaId, structuralRevision and the columns.
    bool operator==(const Session& o) const;

    // Persisted fields.
    const QString& title() const { return title_; }
    const QString& filename() const { return filename_; }
    bool renamed() const { return renamed_; }
    std::int64_t modifiedAt() const { return modifiedAt_; }
    std::int64_t createdAt() const { return createdAt_; }
    const QString& sessionId() const { return sessionId_; }
    const QString& personaId() const { return personaId_; }
    const std::optional<QString>& speakVoice() const { return speakVoice_; }
    const QList<Column>& chatColumns() const { return chatColumns_; }
    std::int64_t structuralRevision() const { return structuralRevision_; }

    // In-memory fields.
    bool transient() const { return transient_; }
    void setTransient(bool transient) { transient_ = transient; }
    const CellMap& cells() const { return cells_; }
    std::optional<cell::CellState> cellOf(const QString& msgId) const;
    bool isTombstoned(const QString& msgId) const { return tombstoneSet_.contains(msgId); }
    qsizetype tombstoneCount() const { return qsizetype(tombstoneOrder_.size()); }
    bool isUtteranceDead(int colN, std::int64_t ts) const { return deadUtterances_.contains(utteranceKey(colN, ts)); }

    void installListeners(SessionListeners listeners) { listeners_ = std::move(listeners); }
    void clearListeners() { listeners_ = {}; }

    // Cells.
    // Reduces the cell of msgId and projects the result onto its row; returns the effects the
    // cell engine must run.
    std::vector<cell::Effect> dispatch(const QString& msgId, const cell::CellEvent& event);
    void seedCellsFromMessages();
    void terminalizeStaleCellsOnLoad();
    void pruneOrphanCells();

    // Rows.
    // startLostMs: how much of the take's start the input no longer held (0: none), kept on the row.
    std::optional<Message> updateSource(int colN, const QString& text, std::int64_t ts, int startLostMs = 0);
    void updateTranslation(int colN, std::int64_t ts, std::optional<QString> language = std::nullopt,
                           std::optional<SourceMode> origin = std::nullopt,
                           std::optional<int> userColN = std::nullopt);
    void removeMessagesAt(std::int64_t ts);
    // Removes the rows at ts outside `sourceColN` that wait for their translation, empty or with
    // an interim preview: the assistant answers that utterance instead of it being translated.
    void removePendingTranslationsAt(std::int64_t ts, int sourceColN);
    std::optional<QString> sourceMsgIdFor(int colN, std::int64_t ts) const;
    std::optional<QString> sourceMsgIdAt(std::int64_t ts) const;
    SourceMode originOf(std::int64_t ts) const;
    bool existMessage(int colN, std::int64_t ts) const;
    int msgIndexOf(std::int64_t ts);
    // The ordinal already given to the timestamp, or 0: a read that never numbers a new one, for
    // readers of a published copy.
    int knownMsgIndexOf(std::int64_t ts) const { return messageOrdinals_.value(ts, 0); }

    // Columns.
    const Column* getColumnById(int colN) const;
    void addColumn(std::optional<int> channel, const QString& colUuid, int displayN, int colN,
                   const QString& language, const QString& name);
    void removeEmptyColumn();
    // Gives the column a new language; its rows keep theirs until they are translated again.
    // False when the room has no such column.
    bool setColumnLanguage(int colN, const QString& language);

    // Room attributes.
    void setPersona(const QString& personaId);
    // The room's voice, drawn once with random() (true: "male") when none is set yet.
    QString speakVoiceOrDraw(const std::function<bool()>& random);

    // Read-only views.
    bool hasRecordedMessages() const;
    QString text() const;
    QList<int> getColumnIds() const;
    QStringList getColumnDisplayNames() const;
    // The rows of the given columns merged by timestamp: one line per timestamp, one entry per
    // column (a placeholder where it has none). For export, a missing column is skipped and
    // several rows of one column at one timestamp are merged into one entry whose content is
    // their contents joined by line breaks, so a line never has more entries than columns.
    QList<QList<Message>> convertList(const QList<int>& columnIds, bool exportMode = false) const;

    const SessionEnv& env() const { return env_; }

private:
    struct NoDefaults {};
    Session(SessionEnv env, NoDefaults);
    Json toJson(bool asShown) const;
    static Session fromJson(const Json& map, SessionEnv env, const std::vector<ReadRows>* rows);

    static QString utteranceKey(int colN, std::int64_t ts);
    void mutated();
    void emitEvent(int colN, std::int64_t ts, const QString& name, Json data, std::optional<QString> text = std::nullopt);
    void tombstone(const QString& id);
    void projectCellToMessage(const QString& msgId, const cell::CellState& state, const cell::CellState& prev);
    void logCellState(int colN, const cell::CellState& state, const cell::CellState& prev, std::int64_t ts);
    void seedSourceCell(const Message& row, int colN);
    int displayNOf(int colN) const;
    void restoreMsgIndex();

    SessionEnv env_;
    QString title_;
    QString filename_;
    bool renamed_ = false;
    std::int64_t modifiedAt_ = 0;
    std::int64_t createdAt_ = 0;
    QString sessionId_;
    QString personaId_ = QStringLiteral("dev_default");
    bool transient_ = false;
    std::optional<QString> speakVoice_;
    QList<Column> chatColumns_;
    CellMap cells_;
    std::int64_t structuralRevision_ = 0;
    std::deque<QString> tombstoneOrder_;
    QSet<QString> tombstoneSet_;
    QSet<QString> deadUtterances_;
    SessionListeners listeners_;
    QHash<std::int64_t, int> messageOrdinals_;
};

size_t qHash(const Session& s, size_t seed = 0);

}  // namespace lintra
