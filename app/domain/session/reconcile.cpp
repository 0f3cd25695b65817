/*
 * Finds columns whose row for an utterance is missing, blank or in another language, and picks the
 * text from which each can be filled. Rows of different columns belong to the same utterance when
 * they share a timestamp. A plan scans the whole room through one index per column, and a recheck
 * later tests a single hole against the current rows; both use the same rules for truth and hole,
 * so they agree. The rest describes speakers and gathers recent speech into a bounded text.
 */
#include "app/domain/session/reconcile.h"

#include "app/domain/cell/cell_state.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace lintra {

namespace {

// Counted in UTF-16 units, with the line breaks between utterances included.
constexpr qsizetype kContextLimit = 1500;

// First row of every timestamp in one column, so a plan over many timestamps stays linear.
using RowIndex = QHash<std::int64_t, const Message*>;

// The index points into the column's own rows, so it is valid only while that list stays
// unchanged. For duplicate timestamps the first row wins, as in cellAt.
RowIndex indexOf(const Column& c) {
    RowIndex idx;
    idx.reserve(c.chatList.size());
    for (const Message& m : c.chatList)
        if (!idx.contains(m.timestamp)) idx.insert(m.timestamp, &m);
    return idx;
}

const Message* cellAt(const Column& c, std::int64_t ts) {
    for (const Message& m : c.chatList)
        if (m.timestamp == ts) return &m;
    return nullptr;
}

// Works in two passes: the first column with a finished, non-blank source row wins at once, and
// only without one is a translation used. rowAt finds the row of a column, so the plan can pass an
// indexed lookup and the recheck a plain search.
template <typename RowAt>
const Message* truthFor(const QList<Column>& columns, std::int64_t ts, RowAt rowAt) {
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const Message* r = rowAt(i, ts);
        if (r && r->role == CellRole::source && r->completed && !r->error && !cell::isBlank(r->content)) return r;
    }
    const Message* best = nullptr;
    qsizetype bestRows = -1;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const Column& c = columns[i];
        if (c.language.isEmpty()) continue;
        const Message* r = rowAt(i, ts);
        // A translation counts only in its column's present language, so a row in any other
        // language never becomes the truth.
        if (!r || r->role != CellRole::translation || !r->completed || r->error || cell::isBlank(r->content) ||
            r->language != c.language)
            continue;
        // Strictly greater, so the earlier column wins a tie: with 4, 7 and 7 rows the second
        // column is taken.
        if (c.chatList.size() > bestRows) {
            best = r;
            bestRows = c.chatList.size();
        }
    }
    return best;
}

bool isHole(const Column& c, const Message* r, std::int64_t ts, const IsDeferred& isDeferred) {
    // Without a language there is nothing to translate into.
    if (c.language.isEmpty()) return false;
    if (isDeferred && isDeferred(c.colN, ts)) return false;
    // An unfinished row may still be blank, so this must come before the blank test.
    if (r && !r->completed) return false;
    // A blank row that failed passes this test and is judged by language alone: in the column's
    // language it is no hole, in another it is one.
    if (!r || (cell::isBlank(r->content) && !r->error)) return true;
    return r->language != c.language;
}

bool isLineBreak(QChar ch) { return ch == QLatin1Char('\n') || ch == QLatin1Char('\r'); }

// Trimmed, with every run of white space that holds a line break turned into one blank.
QString flattenLines(const QString& text) {
    const QString t = text.trimmed();
    QString out;
    out.reserve(t.size());
    for (qsizetype i = 0; i < t.size();) {
        if (!t[i].isSpace()) {
            out += t[i++];
            continue;
        }
        qsizetype j = i;
        // "a  b \n c" becomes "a  b c": the first run has no line break and is copied as it is,
        // the second becomes one blank.
        bool breaks = false;
        while (j < t.size() && t[j].isSpace()) breaks |= isLineBreak(t[j++]);
        if (breaks)
            out += QLatin1Char(' ');
        else
            out += t.mid(i, j - i);
        i = j;
    }
    return out;
}

}  // namespace

QString ReconcileHole::toString() const {
    return QStringLiteral("ReconcileHole(col=") + QString::number(col) + QStringLiteral(", ts=") +
           QString::number(ts) + QStringLiteral(", lang=") + lang + QLatin1Char(')');
}

size_t qHash(const ReconcileHole& h, size_t seed) { return qHashMulti(seed, h.col, h.ts, h.text, h.lang, h.creator); }

QHash<std::int64_t, int> creatorByTimestamp(const Session& session) {
    QHash<std::int64_t, int> out;
    for (const Column& c : session.chatColumns())
        for (const Message& m : c.chatList) {
            // The first row that settles a timestamp wins. A translation without a speaker number
            // settles nothing and leaves the answer to later rows, so a timestamp can end up with
            // no entry.
            if (out.contains(m.timestamp)) continue;
            if (m.userColN >= 0)
                out.insert(m.timestamp, m.userColN);
            else if (m.role == CellRole::source)
                out.insert(m.timestamp, c.colN);
        }
    return out;
}

QList<ReconcileHole> reconcilePlan(const Session& session, const IsDeferred& isDeferred, const QSet<int>& liveColumns) {
    const QList<Column>& columns = session.chatColumns();
    // The set drops the duplicates between columns and sorts ascending, so the plan runs from the
    // oldest utterance to the newest.
    std::set<std::int64_t> timestamps;
    for (const Column& c : columns)
        for (const Message& m : c.chatList) timestamps.insert(m.timestamp);
    if (timestamps.empty()) return {};

    const auto creators = creatorByTimestamp(session);
    std::vector<RowIndex> index;
    index.reserve(size_t(columns.size()));
    for (const Column& c : columns) index.push_back(indexOf(c));
    // Gives null for a column without a row at that time, which isHole counts as missing.
    auto rowAt = [&](qsizetype i, std::int64_t ts) { return index[size_t(i)].value(ts, nullptr); };

    QList<ReconcileHole> plan;
    for (std::int64_t ts : timestamps) {
        const Message* truth = truthFor(columns, ts, rowAt);
        if (!truth) continue;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const Column& c = columns[i];
            // Limits only where holes are reported; the truth may still come from a column that is
            // not live.
            if (!liveColumns.contains(c.colN)) continue;
            if (!isHole(c, rowAt(i, ts), ts, isDeferred)) continue;
            plan.push_back(ReconcileHole{c.colN, ts, truth->content, truth->language, creators.value(ts, -1)});
        }
    }
    return plan;
}

// Tests the column passed in and does not look it up by hole.col, so the caller must pass the
// matching one. Whether the column is live is not tested here.
std::optional<ReconcileHole> recheckHole(const Session& session, const Column& column, const ReconcileHole& hole,
                                         const IsDeferred& isDeferred) {
    const QList<Column>& columns = session.chatColumns();
    // Only one timestamp is needed, so a plain search replaces the indexes.
    const Message* truth = truthFor(columns, hole.ts, [&](qsizetype i, std::int64_t ts) { return cellAt(columns[i], ts); });
    if (!truth || !isHole(column, cellAt(column, hole.ts), hole.ts, isDeferred)) return std::nullopt;
    // Text and language may differ from those in the old hole; the creator is carried over without
    // a new look-up.
    return ReconcileHole{hole.col, hole.ts, truth->content, truth->language, hole.creator};
}

Json SpeakerRef::toDescriptor() const {
    // Column 0 is speaker 1. Each inner list is a pair that starts with a text, which makes the
    // library build an object and not an array.
    return Json{{"n", userColN + 1}, {"name", json_read::str(name)}, {"lang", json_read::str(lang)}};
}

std::optional<SpeakerRef> speakerOf(const Session& session, int userColN) {
    if (userColN < 0) return std::nullopt;
    const Column* c = session.getColumnById(userColN);
    if (!c) return std::nullopt;
    return SpeakerRef{userColN, c->name, c->language};
}

std::optional<Json> speakerDescriptor(const Session& session, int userColN) {
    if (auto s = speakerOf(session, userColN)) return s->toDescriptor();
    return std::nullopt;
}

QString roomContext(const Session& session) {
    struct Entry {
        std::int64_t ts;
        int colN;
        QString text;
    };
    std::vector<Entry> kept;
    for (const Column& c : session.chatColumns()) {
        qsizetype running = 0;
        for (qsizetype i = c.chatList.size() - 1; i >= 0; --i) {
            // Tested before a row is added, so the utterance that crosses the limit is still kept
            // whole. Each column may fill the limit alone, because the final text could come from
            // a single speaker.
            if (running > kContextLimit) break;
            const Message& m = c.chatList[i];
            if (m.role != CellRole::source || m.origin != SourceMode::speak || !m.completed || m.error) continue;
            QString text = flattenLines(m.content);
            if (text.isEmpty()) continue;
            // The extra 1 stands for the line break that joins the utterances.
            running += text.size() + 1;
            kept.push_back(Entry{m.timestamp, c.colN, std::move(text)});
        }
    }
    // Rows were gathered column by column from the end; this restores time order across the room,
    // with the lower column number first at equal times.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Entry& a, const Entry& b) { return std::tie(a.ts, a.colN) < std::tie(b.ts, b.colN); });
    QStringList texts;
    texts.reserve(qsizetype(kept.size()));
    for (const Entry& e : kept) texts.push_back(e.text);
    const QString joined = texts.join(QLatin1Char('\n'));
    if (joined.size() <= kContextLimit) return joined;

    // Keeps the end of the text: 1600 characters give a cut at 100.
    qsizetype cut = joined.size() - kContextLimit;
    // If character 99 is a line break, the cut already starts an utterance. Otherwise the cut
    // moves behind the next line break, which drops the partial utterance. With no line break
    // left, the tail of one long utterance is kept.
    if (joined[cut - 1] != QLatin1Char('\n')) {
        const qsizetype nl = joined.indexOf(QLatin1Char('\n'), cut);
        if (nl >= 0) cut = nl + 1;
    }
    // Never start inside a surrogate pair.
    if (cut < joined.size() && joined[cut].isLowSurrogate()) ++cut;
    return joined.mid(cut);
}

}  // namespace lintra
