/*
 * Holds a room's columns of messages together with the live state of each cell, and changes both
 * in step. Events enter through dispatch, which runs the reducer, stores the new state in cells_
 * and projects it onto the row with the same message id; updateSource and updateTranslation create
 * or patch rows by column and timestamp. Removals leave tombstones first, so that late events for
 * a removed id are ignored, then drop the rows, then prune the cells left without one.
 * structuralRevision_ counts changes to the layout of rows and columns, not streamed text, and
 * listeners hear of changes through mutated(). Loading fills the columns first, then derives
 * message numbers and cells from them.
 */
#include "app/domain/session/session.h"

#include "app/domain/cell/cell_reducer.h"
#include "app/domain/session/cell_projection.h"
#include "app/domain/session/record_keys.h"

#include <algorithm>
#include <map>
#include <utility>

namespace lintra {

using namespace json_read;

namespace {

// Builds rawContent from the spoken text, while content keeps the bare text. The two have to be
// written together or they drift apart.
QString userSpeech(const QString& text) {
    return QStringLiteral("<user_speech>") + text + QStringLiteral("</user_speech>");
}

// Returns the index of the first row at `ts`, whatever its role, or -1 when the column has none.
qsizetype firstRowIndexAt(const Column& c, std::int64_t ts) {
    const auto found = std::find_if(c.chatList.begin(), c.chatList.end(), [ts](const Message& m) { return m.timestamp == ts; });
    return found == c.chatList.end() ? -1 : found - c.chatList.begin();
}

}  // namespace

// The clock is read once, so title, filename and both times name the same moment.
Session::Session(SessionEnv env) : env_(std::move(env)) {
    const std::int64_t now = env_.nowMs();
    title_ = formatLocalTime(now);
    filename_ = QString::number(now);
    modifiedAt_ = now;
    createdAt_ = now;
    sessionId_ = env_.newUuid7();
}

// Reads no clock and draws no id; fromJson and copyWith use it and fill the fields themselves.
Session::Session(SessionEnv env, NoDefaults) : env_(std::move(env)) {}

Session Session::fromJson(const Json& map, SessionEnv env) { return fromJson(map, std::move(env), nullptr); }

Session Session::fromJsonText(std::string_view text, const JsonReadLimits& limits, SessionEnv env,
                              const std::optional<QString>& fileName) {
    // Rows are read while the text is parsed and kept here by column index. The vector must
    // outlive the final fromJson call, which gets a pointer to it.
    std::vector<ReadRows> rows;
    JsonStream stream;
    stream.path = {"chatColumns", "*", "chatList"};
    stream.opened = [&](const std::vector<std::size_t>& at) {
        // Columns may be skipped: if the first list opened belongs to column 2, the vector grows
        // to 3 and columns 0 and 1 keep empty entries. Opening a column's list again discards what
        // was read for it.
        if (rows.size() <= at[0]) rows.resize(at[0] + 1);
        rows[at[0]] = ReadRows{};
    };
    stream.element = [&](const std::vector<std::size_t>& at, Json&& row) {
        ReadRows& column = rows[at[0]];
        // The first failure stands for the column, as a reading of the whole tree would find it.
        if (column.error) return;
        try {
            if (!row.is_object())
                throw std::invalid_argument("Column.chatList entry: expected a JSON object, got " +
                                            typeName(row).toStdString());
            column.rows.push_back(Message::fromJson(row, env));
        } catch (...) {
            // The failure is kept instead of thrown, so parsing goes on and the column's own
            // reading receives it together with the rows before it.
            column.error = std::current_exception();
        }
    };
    Json map = readBoundedJson(text, limits, stream);
    // A given file name replaces the one in the text before the fields are read.
    if (fileName && map.is_object()) map["filename"] = fileName->toStdString();
    // `env` may be moved only now: the element callback above uses it by reference during parsing.
    return fromJson(map, std::move(env), &rows);
}

Session Session::fromJson(const Json& map, SessionEnv env, const std::vector<ReadRows>* rows) {
    if (!map.is_object()) typeError("Session", "Map", map);
    Session s(std::move(env), NoDefaults{});
    // The clock is read at most once, and only if a field needs it, so fields that fall back to
    // the present agree with each other.
    std::optional<std::int64_t> now;
    auto nowMs = [&] {
        if (!now) now = s.env_.nowMs();
        return *now;
    };

    const auto modified = lenientInt(member(map, "modifiedAt"));
    const auto created = lenientInt(member(map, "createdAt"));
    // Each time falls back to the other before the clock. With only createdAt = 5 both become 5;
    // with only modifiedAt = 0 the creation time is taken from the clock, since a zero doesn't
    // count there.
    s.modifiedAt_ = modified ? *modified : created ? *created : nowMs();
    s.createdAt_ = created ? *created : s.modifiedAt_ != 0 ? s.modifiedAt_ : nowMs();
    const auto title = lenientString(member(map, "title"));
    s.title_ = title ? *title : formatLocalTime(nowMs());
    s.renamed_ = lenientBool(member(map, "renamed"));
    // Needs createdAt_ already settled, because a missing filename is made from it.
    s.filename_ = lenientString(member(map, "filename")).value_or(QString::number(s.createdAt_));
    const auto sessionId = lenientString(member(map, "session_id"));
    s.sessionId_ = sessionId ? *sessionId : s.env_.newUuid7();
    s.personaId_ = lenientString(member(map, "persona_id")).value_or(QStringLiteral("dev_default"));
    const Json& voice = member(map, "speak_voice");
    // Another value leaves the voice unset, and speakVoiceOrDraw picks one later.
    if (voice.is_string() && (voice == "male" || voice == "female")) s.speakVoice_ = toQ(voice.get<std::string>());
    s.structuralRevision_ = lenientInt(member(map, "structuralRevision")).value_or(0);

    const Json& columns = member(map, "chatColumns");
    if (columns.is_array()) {
        s.chatColumns_.reserve(qsizetype(columns.size()));
        static const Json emptyMap = Json::object();
        std::size_t i = 0;
        for (const Json& c : columns) {
            // `rows` can be shorter than the columns when the last ones had no list to stream;
            // those get null. A column that isn't an object is read as an empty one rather than
            // skipped, which keeps `i` in step with the column positions.
            const ReadRows* read = rows && i < rows->size() ? &(*rows)[i] : nullptr;
            s.chatColumns_.push_back(Column::fromJson(c.is_object() ? c : emptyMap, s.env_, read));
            ++i;
        }
    }
    // Both steps walk chatColumns_, so they come after the columns are filled.
    s.restoreMsgIndex();
    s.seedCellsFromMessages();
    return s;
}

Json Session::toJson() const { return toJson(false); }

Json Session::toJsonAsShown() const { return toJson(true); }

Json Session::toJson(bool asShown) const {
    Json columns = Json::array();
    for (const Column& c : chatColumns_) {
        if (!asShown) {
            columns.push_back(c.toJson());
            continue;
        }
        // A row waiting for its cell (a reading column's slot while its speaker still listens)
        // shows as Idle here; its stored form alone would read back as an answer on its way.
        Column shown = c;
        // `shown` shares its blocks with the room until written. Assigning a row detaches the
        // block in `shown` only, so the room's stored rows stay as they are.
        for (qsizetype i = 0; i < shown.chatList.size(); ++i) {
            const Message& row = std::as_const(shown.chatList)[i];
            const cell::CellState* state = cells_.find(row.id);
            shown.chatList[i] = messageFromCell(row, state ? *state : cell::idle());
        }
        columns.push_back(shown.toJson());
    }
    ObjectWriter w(10);
    // modifiedAt is the moment of writing, not modifiedAt_, so two dumps of an unchanged room can
    // differ in that key.
    writeKeys(w, *this, std::move(columns), env_.nowMs());
    return w.take();
}

// Listeners, tombstones and dead utterances are not carried over, so changes to a copy don't reach
// the room's listeners. Columns and rows are shared until one side writes.
Session Session::copyWith(std::optional<QString> title, std::optional<bool> renamed) const {
    Session s(env_, NoDefaults{});
    s.sessionId_ = sessionId_;
    s.personaId_ = personaId_;
    s.speakVoice_ = speakVoice_;
    s.createdAt_ = createdAt_;
    s.structuralRevision_ = structuralRevision_;
    s.filename_ = filename_;
    s.modifiedAt_ = modifiedAt_;
    s.title_ = title ? *title : title_;
    s.renamed_ = renamed ? *renamed : renamed_;
    s.chatColumns_ = chatColumns_;
    s.cells_ = cells_;
    // A copy numbers messages as the room does, so the view's log lines name the same message.
    s.messageOrdinals_ = messageOrdinals_;
    return s;
}

Session Session::withoutRows(std::int64_t modifiedAt) const {
    Session s = copyWith();
    s.modifiedAt_ = modifiedAt;
    // Cells and message numbers go with the rows they describe. Clearing a copied list drops its
    // references to the blocks; the room keeps its own.
    s.cells_.clear();
    s.messageOrdinals_.clear();
    for (qsizetype i = 0; i < s.chatColumns_.size(); ++i) s.chatColumns_[i].chatList.clear();
    return s;
}

// Compares what a room shows: the id, file name, times, voice and live cells are left out. A field
// added here may go into qHash too, but qHash must not use one that is missing here.
bool Session::operator==(const Session& o) const {
    return title_ == o.title_ && renamed_ == o.renamed_ && personaId_ == o.personaId_ &&
           structuralRevision_ == o.structuralRevision_ && chatColumns_ == o.chatColumns_;
}

std::optional<cell::CellState> Session::cellOf(const QString& msgId) const { return cells_.value(msgId); }

// ---- cells -------------------------------------------------------------------------------------

std::vector<cell::Effect> Session::dispatch(const QString& msgId, const cell::CellEvent& event) {
    // A removed message stays removed: its late events yield no state and no effects.
    if (tombstoneSet_.contains(msgId)) return {};
    const cell::CellState* found = cells_.find(msgId);
    // The state is copied because the insert below may overwrite what `found` points to. An id
    // without a cell starts as idle.
    const cell::CellState prev = found ? *found : cell::idle();
    cell::Reduction r = cell::reduceCell(prev, event);
    // The tombstone is set after reducing, so the discard itself still takes effect and only later
    // events for this id are dropped.
    if (std::holds_alternative<cell::ShortUtteranceDiscarded>(event)) tombstone(msgId);
    if (r.changed) {
        cells_.insert(msgId, r.state);
        projectCellToMessage(msgId, r.state, prev);
        mutated();
    }
    // Effects are returned even when the state did not change.
    return std::move(r.effects);
}

void Session::projectCellToMessage(const QString& msgId, const cell::CellState& state, const cell::CellState& prev) {
    const auto& columns = std::as_const(chatColumns_);
    // The columns are searched together from their newest rows back: the cells that stream
    // stand there, in whichever column, and a long room's older rows are not looked at.
    qsizetype longest = 0;
    // The longest column sets how far back the search goes. With columns of 100 and 3 rows, the
    // first round looks at rows 99 and 2; from the fourth round on the short column gives a
    // negative index and is skipped.
    for (const Column& c : columns) longest = std::max(longest, c.chatList.size());
    for (qsizetype back = 1; back <= longest; ++back) {
        for (qsizetype ci = 0; ci < columns.size(); ++ci) {
            const auto& rows = columns[ci].chatList;
            const qsizetype ri = rows.size() - back;
            if (ri < 0 || rows[ri].id != msgId) continue;
            // Logged before the write, while `rows` still refers to the room's current list. If no
            // row has this id, nothing is logged or written, though dispatch has stored the cell.
            logCellState(columns[ci].colN, state, prev, rows[ri].timestamp);
            Message next = messageFromCell(rows[ri], state);
            // Writing through the non-const list copies only what an earlier copy still shares.
            chatColumns_[ci].chatList[ri] = std::move(next);
            return;
        }
    }
}

void Session::logCellState(int colN, const cell::CellState& state, const cell::CellState& prev, std::int64_t ts) {
    // Compares the kind of state, not its contents, so text streaming within one state doesn't
    // fill the log.
    if (prev.index() == state.index()) return;
    emitEvent(colN, ts, QStringLiteral("CellState-") + cell::className(prev) + QLatin1Char('-') + cell::className(state),
              Json::object());
}

// Rebuilds the cells from the rows alone. If two rows share an id, the one walked last decides its
// cell.
void Session::seedCellsFromMessages() {
    cells_.clear();
    for (const Column& c : std::as_const(chatColumns_))
        for (const Message& m : c.chatList) cells_.insert(m.id, cellFromMessage(m, 0));
}

void Session::terminalizeStaleCellsOnLoad() {
    for (qsizetype ci = 0; ci < chatColumns_.size(); ++ci) {
        const auto& rows = std::as_const(chatColumns_)[ci].chatList;
        for (qsizetype ri = 0; ri < rows.size(); ++ri) {
            // Finished rows are skipped before any non-const access, so blocks holding only
            // finished rows stay shared with copies.
            if (rows[ri].completed) continue;
            Message& row = chatColumns_[ci].chatList[ri];
            row.completed = true;
            // A translation written before it had any text (its answer, or its retry, was still
            // to come) failed: the room runs it again, where an empty finished row would stay empty.
            if (row.role == CellRole::translation && row.content.isEmpty()) row.error = true;
        }
    }
}

// Call it after rows are gone: a cell survives only if some row still carries its id.
void Session::pruneOrphanCells() {
    if (cells_.isEmpty()) return;
    QSet<QString> ids;
    for (const Column& c : std::as_const(chatColumns_))
        for (const Message& m : c.chatList) ids.insert(m.id);
    cells_.retainIf([&](const QString& id) { return ids.contains(id); });
}

// Sets the cell straight from the row without the reducer, for source rows only. The old state is
// looked up and logged before the insert replaces it, and the listener is called last, when the
// cell is in place.
void Session::seedSourceCell(const Message& row, int colN) {
    if (row.role != CellRole::source) return;
    const cell::CellState state = cellFromMessage(row, 0);
    const cell::CellState* current = cells_.find(row.id);
    logCellState(colN, state, current ? *current : cell::idle(), row.timestamp);
    cells_.insert(row.id, state);
    if (listeners_.sourceCellListener) listeners_.sourceCellListener(row.id, colN, cell::spinning(state));
}

// ---- rows --------------------------------------------------------------------------------------

std::optional<Message> Session::updateSource(int colN, const QString& text, std::int64_t ts, int startLostMs) {
    // An utterance from before the room's creation is not taken in. This and the next two checks
    // return without touching a row.
    if (ts < createdAt_) return std::nullopt;
    if (isUtteranceDead(colN, ts)) {
        emitEvent(colN, ts, QStringLiteral("SourceResurrectionBlocked"), Json{{"reason", "wiped_utterance"}});
        return std::nullopt;
    }
    if (auto id = sourceMsgIdFor(colN, ts); id && tombstoneSet_.contains(*id)) return std::nullopt;
    emitEvent(colN, ts, QStringLiteral("SourceMutated"), Json{{"completed", false}}, text);

    if (existMessage(colN, ts)) {
        std::optional<Message> written;
        for (qsizetype ci = 0; ci < chatColumns_.size(); ++ci) {
            const Column& c = std::as_const(chatColumns_)[ci];
            if (c.colN != colN) continue;
            const qsizetype ri = firstRowIndexAt(c, ts);
            if (ri < 0) continue;
            // The patched row keeps its id, so its cell and the translations that refer to it
            // still match. It is built in full before the write, which may detach the storage `c`
            // refers to.
            Message next = c.chatList[ri].copyWith({.completed = false,
                                                    .content = text,
                                                    .origin = SourceMode::speak,
                                                    .rawContent = userSpeech(text)});
            // Zero or less means no new value, and one stored earlier stays.
            if (startLostMs > 0) next.startLostMs = startLostMs;
            if (!written) written = next;
            chatColumns_[ci].chatList[ri] = std::move(next);
        }
        // `written` has a value here: existMessage found a row at `ts` in the first column with
        // this number, and the loop visits that column.
        seedSourceCell(*written, colN);
        mutated();
        return written;
    }

    qsizetype ci = -1;
    for (qsizetype i = 0; i < chatColumns_.size(); ++i)
        if (chatColumns_[i].colN == colN) {
            ci = i;
            break;
        }
    if (ci < 0) return std::nullopt;
    Message row;
    row.id = env_.newUuid4();
    row.seq = -1;
    row.timestamp = ts;
    row.role = CellRole::source;
    row.content = text;
    row.rawContent = userSpeech(text);
    row.origin = SourceMode::speak;
    row.language = std::as_const(chatColumns_)[ci].language;
    row.userColN = colN;
    row.completed = false;
    row.error = false;
    if (startLostMs > 0) row.startLostMs = startLostMs;
    chatColumns_[ci].chatList.push_back(row);
    // Only a new row raises the revision; the text updates above leave it alone.
    ++structuralRevision_;
    seedSourceCell(row, colN);
    mutated();
    return row;
}

void Session::updateTranslation(int colN, std::int64_t ts, std::optional<QString> language,
                                std::optional<SourceMode> origin, std::optional<int> userColN) {
    if (ts < createdAt_) return;
    emitEvent(colN, ts, QStringLiteral("TranslationCellEnsured"),
              Json{{"lang", language ? str(*language) : Json(nullptr)}});
    // A missing row is created with an id drawn once. No cell is seeded, so dispatch and
    // toJsonAsShown treat the row as idle until its first event.
    if (!existMessage(colN, ts)) {
        Message row;
        row.id = env_.newUuid4();
        row.seq = -1;
        row.sourceMsgId = sourceMsgIdAt(ts);
        row.timestamp = ts;
        row.role = CellRole::translation;
        row.origin = origin ? *origin : originOf(ts);
        row.userColN = userColN.value_or(-1);
        row.completed = false;
        for (qsizetype ci = 0; ci < chatColumns_.size(); ++ci) {
            if (std::as_const(chatColumns_)[ci].colN != colN) continue;
            Message placed = row;
            placed.language = language ? *language : std::as_const(chatColumns_)[ci].language;
            chatColumns_[ci].chatList.push_back(std::move(placed));
        }
        ++structuralRevision_;
    } else if (language || userColN) {
        for (qsizetype ci = 0; ci < chatColumns_.size(); ++ci) {
            const Column& c = std::as_const(chatColumns_)[ci];
            if (c.colN != colN) continue;
            const qsizetype ri = firstRowIndexAt(c, ts);
            if (ri < 0) continue;
            const Message& old = c.chatList[ri];
            MessagePatch patch;
            patch.language = language;
            patch.userColN = userColN;
            // Changing the language makes the row a translation: a source row in "en" patched to
            // "fr" changes role, while one patched to "en" keeps it.
            if (language && *language != old.language) patch.role = CellRole::translation;
            Message next = old.copyWith(patch);
            chatColumns_[ci].chatList[ri] = std::move(next);
        }
    }
    mutated();
}

void Session::removeMessagesAt(std::int64_t ts) {
    // The first pass only marks ids and utterances while the rows can still be read; the second
    // removes them. With no match nothing changes and listeners are not called.
    bool matched = false;
    for (const Column& c : std::as_const(chatColumns_)) {
        bool inColumn = false;
        for (const Message& m : c.chatList)
            if (m.timestamp == ts) {
                tombstone(m.id);
                matched = inColumn = true;
            }
        // A late source update must not bring a deleted utterance back.
        if (inColumn) deadUtterances_.insert(utteranceKey(c.colN, ts));
    }
    if (!matched) return;
    for (qsizetype ci = 0; ci < chatColumns_.size(); ++ci) {
        if (!chatColumns_[ci].existMessage(ts)) continue;
        chatColumns_[ci].chatList.removeIf([ts](const Message& m) { return m.timestamp == ts; });
    }
    // Must follow the removal, or the removed rows would still keep their cells alive.
    pruneOrphanCells();
    ++structuralRevision_;
    mutated();
}

void Session::removePendingTranslationsAt(std::int64_t ts, int sourceColN) {
    // Finished translations and the speaker's own column are spared. Unlike removeMessagesAt, this
    // marks no utterance dead, so the source can go on being updated.
    const auto pending = [ts](const Message& m) {
        return m.timestamp == ts && m.role == CellRole::translation && !m.completed;
    };
    bool matched = false;
    for (const Column& c : std::as_const(chatColumns_)) {
        if (c.colN == sourceColN) continue;
        for (const Message& m : c.chatList)
            if (pending(m)) {
                tombstone(m.id);
                matched = true;
            }
    }
    if (!matched) return;
    for (Column& c : chatColumns_)
        if (c.colN != sourceColN) c.chatList.removeIf(pending);
    pruneOrphanCells();
    ++structuralRevision_;
    mutated();
}

std::optional<QString> Session::sourceMsgIdFor(int colN, std::int64_t ts) const {
    const Column* c = getColumnById(colN);
    if (!c) return std::nullopt;
    for (const Message& m : c->chatList)
        if (m.timestamp == ts && m.role == CellRole::source) return m.id;
    return std::nullopt;
}

std::optional<QString> Session::sourceMsgIdAt(std::int64_t ts) const {
    // A real source row in any column wins. Only if there is none does the second pass accept a
    // vexa row that stands in its own speaker's column, where userColN equals colN.
    for (const Column& c : chatColumns_)
        for (const Message& m : c.chatList)
            if (m.timestamp == ts && m.role == CellRole::source) return m.id;
    for (const Column& c : chatColumns_)
        for (const Message& m : c.chatList)
            if (m.timestamp == ts && m.origin == SourceMode::vexa && m.userColN == c.colN) return m.id;
    return std::nullopt;
}

// One vexa row at this moment makes the whole moment vexa; with none, or no rows at all, it is
// speak.
SourceMode Session::originOf(std::int64_t ts) const {
    for (const Column& c : chatColumns_)
        for (const Message& m : c.chatList)
            if (m.timestamp == ts && m.origin == SourceMode::vexa) return SourceMode::vexa;
    return SourceMode::speak;
}

bool Session::existMessage(int colN, std::int64_t ts) const {
    const Column* c = getColumnById(colN);
    return c && c->existMessage(ts);
}

int Session::msgIndexOf(std::int64_t ts) {
    auto it = messageOrdinals_.constFind(ts);
    if (it != messageOrdinals_.cend()) return *it;
    // Numbers are given on first request and single entries are not removed, so size plus one is
    // unused: after a load with 3 moments, the next new one gets 4.
    const int next = int(messageOrdinals_.size()) + 1;
    messageOrdinals_.insert(ts, next);
    return next;
}

// ---- columns -----------------------------------------------------------------------------------

const Column* Session::getColumnById(int colN) const {
    for (const Column& c : chatColumns_)
        if (c.colN == colN) return &c;
    return nullptr;
}

void Session::addColumn(std::optional<int> channel, const QString& colUuid, int displayN, int colN,
                        const QString& language, const QString& name) {
    bool replaced = false;
    for (qsizetype ci = 0; ci < chatColumns_.size(); ++ci) {
        if (std::as_const(chatColumns_)[ci].colN != colN) continue;
        // The channel is wrapped twice: the outer optional says the field is to be set, the inner
        // one may be empty. Passing no channel thus clears the old one instead of leaving it.
        chatColumns_[ci] = std::as_const(chatColumns_)[ci].copyWith(
            {.channel = std::optional<std::optional<int>>(std::in_place, channel),
             .displayN = displayN, .language = language, .name = name});
        replaced = true;
        break;
    }
    // `colUuid` is used only for a new column; a replaced one is patched without it.
    if (!replaced) {
        Column c;
        c.colN = colN;
        c.colUuid = colUuid;
        c.language = language;
        c.name = name;
        c.channel = channel;
        c.displayN = displayN;
        chatColumns_.push_back(std::move(c));
    }
    ++structuralRevision_;
}

bool Session::setColumnLanguage(int colN, const QString& language) {
    bool found = false;
    for (qsizetype ci = 0; ci < chatColumns_.size(); ++ci) {
        if (std::as_const(chatColumns_)[ci].colN != colN) continue;
        found = true;
        // A column that already has the language counts as found, so the call still returns true
        // and raises the revision. Only an unknown column number gives false.
        if (std::as_const(chatColumns_)[ci].language == language) continue;
        chatColumns_[ci] = std::as_const(chatColumns_)[ci].copyWith({.language = language});
    }
    if (!found) return false;
    ++structuralRevision_;
    mutated();
    return true;
}

void Session::removeEmptyColumn() {
    const qsizetype before = chatColumns_.size();
    chatColumns_.removeIf([](const Column& c) { return c.chatList.isEmpty(); });
    pruneOrphanCells();
    // Raised only if a column really went.
    if (chatColumns_.size() != before) ++structuralRevision_;
}

// ---- room attributes ---------------------------------------------------------------------------

void Session::setPersona(const QString& personaId) {
    if (personaId == personaId_) return;
    personaId_ = personaId;
    mutated();
}

// `random` is asked once in a room's life at most: the answer is stored, and a voice loaded from
// the file is returned without a draw.
QString Session::speakVoiceOrDraw(const std::function<bool()>& random) {
    if (speakVoice_) return *speakVoice_;
    speakVoice_ = random() ? QStringLiteral("male") : QStringLiteral("female");
    mutated();
    return *speakVoice_;
}

// ---- views -------------------------------------------------------------------------------------

bool Session::hasRecordedMessages() const {
    for (const Column& c : chatColumns_)
        for (const Message& m : c.chatList)
            if (!cell::isBlank(m.content)) return true;
    return false;
}

QString Session::text() const {
    QString out;
    for (const Column& c : chatColumns_)
        for (const Message& m : c.chatList) out += m.content;
    // Contents are joined column by column without separators, with the title last.
    return out + title_;
}

QList<int> Session::getColumnIds() const {
    QList<int> ids;
    ids.reserve(chatColumns_.size());
    for (const Column& c : chatColumns_) ids.push_back(c.colN);
    return ids;
}

QStringList Session::getColumnDisplayNames() const {
    QStringList out;
    QHash<QString, int> seen;
    for (const Column& c : chatColumns_) {
        const QString header = c.displayName();
        // Repeated headers are numbered from the second on: "EN", "FR", "EN" become "EN", "FR",
        // "EN (2)".
        const int count = ++seen[header];
        out.push_back(count == 1 ? header : header + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')'));
    }
    return out;
}

QList<QList<Message>> Session::convertList(const QList<int>& columnIds, bool exportMode) const {
    QList<const Column*> chosen;
    // `chosen` points at this local for unknown ids, so it has to live as long as the loops below.
    // Outside export an unknown id keeps its place as an empty column; in export it is left out.
    Column missing;
    missing.colN = -1;
    missing.channel = 0;
    for (int id : columnIds) {
        if (const Column* c = getColumnById(id))
            chosen.push_back(c);
        else if (!exportMode)
            chosen.push_back(&missing);
    }
    std::vector<std::map<std::int64_t, QList<Message>>> grouped(size_t(chosen.size()));
    // Used as a sorted set of moments: each one becomes a line, oldest first, even if only one
    // column has a row there.
    std::map<std::int64_t, bool> timestamps;
    for (qsizetype i = 0; i < chosen.size(); ++i)
        for (const Message& m : chosen[i]->chatList) {
            grouped[size_t(i)][m.timestamp].push_back(m);
            timestamps[m.timestamp] = true;
        }

    QList<QList<Message>> lines;
    lines.reserve(qsizetype(timestamps.size()));
    for (const auto& [ts, unused] : timestamps) {
        QList<Message> line;
        for (qsizetype i = 0; i < chosen.size(); ++i) {
            auto it = grouped[size_t(i)].find(ts);
            if (it == grouped[size_t(i)].end()) {
                // A column silent at this moment gets a finished, empty row with a fresh id, so
                // ids of such rows differ from call to call.
                Message p;
                p.id = env_.newUuid4();
                p.seq = -1;
                p.timestamp = ts;
                p.role = CellRole::translation;
                p.origin = SourceMode::speak;
                p.userColN = -1;
                p.completed = true;
                line.push_back(std::move(p));
            } else if (exportMode && it->second.size() > 1) {
                // In export, rows "a" and "b" of one column at one moment become a single cell
                // "a\nb" with the first row's other fields. Outside export both are appended, so a
                // line can hold more entries than there are columns.
                Message merged = it->second.front();
                QStringList contents, raws;
                for (const Message& m : it->second) {
                    contents.push_back(m.content);
                    raws.push_back(m.rawContent);
                }
                merged.content = contents.join(QLatin1Char('\n'));
                merged.rawContent = raws.join(QLatin1Char('\n'));
                line.push_back(std::move(merged));
            } else {
                line.append(it->second);
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// ---- internals ---------------------------------------------------------------------------------

QString Session::utteranceKey(int colN, std::int64_t ts) {
    // The separator keeps keys apart: column 1 at 23 and column 12 at 3 would both read "123"
    // without it.
    return QString::number(colN) + QStringLiteral("::") + QString::number(ts);
}

void Session::mutated() {
    if (listeners_.mutationListener) listeners_.mutationListener();
}

void Session::emitEvent(int colN, std::int64_t ts, const QString& name, Json data, std::optional<QString> text) {
    // Built even without a sink, because msgIndexOf may assign a number here; message numbers
    // therefore don't depend on whether logging is on.
    SessionLogEvent e{displayNOf(colN), msgIndexOf(ts), name, std::move(data), std::move(text)};
    if (listeners_.logSink) listeners_.logSink(e);
}

void Session::tombstone(const QString& id) {
    if (tombstoneSet_.contains(id)) return;
    tombstoneSet_.insert(id);
    tombstoneOrder_.push_back(id);
    // The set answers lookups and the queue remembers age, so both must change together. Past the
    // limit the oldest id is forgotten; it is removed from the set before the pop destroys it.
    if (tombstoneOrder_.size() > size_t(kMaxTombstones)) {
        tombstoneSet_.remove(tombstoneOrder_.front());
        tombstoneOrder_.pop_front();
    }
}

int Session::displayNOf(int colN) const {
    const Column* c = getColumnById(colN);
    // Without a positive display number, or without the column, the number counts from one: colN 0
    // shows as 1.
    if (c && c->displayN > 0) return c->displayN;
    return colN + 1;
}

void Session::restoreMsgIndex() {
    std::vector<std::int64_t> ts;
    for (const Column& c : chatColumns_)
        for (const Message& m : c.chatList) ts.push_back(m.timestamp);
    std::sort(ts.begin(), ts.end());
    // Duplicates must be adjacent to be erased, hence the sort. Times 30, 10, 10, 20 give 10
    // number 1, 20 number 2 and 30 number 3, so rows of one moment share a number across columns.
    ts.erase(std::unique(ts.begin(), ts.end()), ts.end());
    messageOrdinals_.clear();
    int n = 0;
    for (std::int64_t t : ts) messageOrdinals_.insert(t, ++n);
}

// Uses the same fields as operator==, so that equal rooms hash alike.
size_t qHash(const Session& s, size_t seed) {
    size_t h = qHashMulti(seed, s.title(), s.renamed(), s.personaId(), s.structuralRevision());
    for (const Column& c : s.chatColumns()) h = qHash(c, h);
    return h;
}

}  // namespace lintra
