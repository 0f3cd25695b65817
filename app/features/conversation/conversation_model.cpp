/*
 * Turns the session's published rooms into a list model of timestamped rows, with one cell object
 * per shown column. Once attached to the engine's container, it listens to the session, columns,
 * settings, theme, speech and ink state. A structural change goes through rebuild, which resets or
 * merges the rows, while a change inside messages refreshes only their cells. Both ways end in
 * refreshCell, which stores state, look, face and text before it signals, then derives live text,
 * replay button and thinking line. rows_, cellById_ and the snapshot shownCells_ must move
 * together. Column geometry, focus mode and the cell menu are answered from the same state.
 */
#include "app/features/conversation/conversation_model.h"
#include "app/features/audio/notices/utterance_discarded_notifier.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/event_log.h"

#include "app/design/controls/anchored_toast.h"
#include "app/design/ink_model/transcript_ink.h"
#include "app/design/qml/design_bridge.h"
#include "app/design/text/app_text_styles.h"
#include "app/design/theme/theme_selection.h"
#include "app/domain/clock/mono_clock.h"
#include "app/domain/language/language.h"
#include "app/features/assistant/vexa_busy.h"
#include "app/features/audio/listener/audio_listener.h"
#include "app/features/conversation/cell_text_spans.h"
#ifdef LINTRA_TEST_HOOKS
#include "app/features/conversation/view_probe.h"
#endif
#include "app/features/session/display_trace/display_trace.h"
#include "app/features/session/state/ink_arrivals.h"
#include "app/features/session/state/ink_marks.h"
#include "app/features/session/state/message_deletes.h"
#include "app/features/session/state/session_provider.h"
#include "app/features/settings/state/language_text_style.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/features/settings/state/settings_slices.h"
#include "app/features/speech/speech_controller.h"
#include "app/i18n/locale_settings.h"
#include "app/infrastructure/resiliency/failure_policy.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/event_log.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "app/features/session/ui/column_layout.h"
#include "app/features/live_text/window_frame_clock.h"
#include "app/design/theme/motion.h"

#include "platform/toolkit/async.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickWindow>

namespace lintra {

namespace {

// The word is stored in the cell's face, where a changed mark shows up as a changed look. A new
// enumerator needs its word here, or it falls through to the empty string below.
QString markName(ProgressMark m) {
    switch (m) {
    case ProgressMark::none: return QStringLiteral("none");
    case ProgressMark::dots: return QStringLiteral("dots");
    case ProgressMark::sparkle: return QStringLiteral("sparkle");
    case ProgressMark::beat: return QStringLiteral("beat");
    }
    // Reached for a value outside the four enumerators. The switch has no default label, so a
    // compiler that warns of unhandled enumerators can point here when one is added.
    return {};
}

QColor scaledAlpha(QColor c, double a) {
    c.setAlphaF(float(c.alphaF() * a));
    return c;
}

}  // namespace

ConversationModel::ConversationModel(QObject* parent) : QAbstractListModel(parent) {}

// Attaches at once, so c_ is set and a later componentComplete returns without attaching a second
// time.
ConversationModel::ConversationModel(Container& engine, QObject* parent) : QAbstractListModel(parent) { attach(engine); }

// Whoever else holds the shared flag reads false from here on. speakCell holds a weak pointer to
// the same flag and tests whether it has expired.
ConversationModel::~ConversationModel() { *alive_ = false; }

// The way in for a model made by QML, which has no container until its engine can be asked for
// one. Without a container the model stays unattached: c_ is null, and the getters fall back to
// their defaults.
void ConversationModel::componentComplete() {
    if (c_) return;
    Container* engine = designEngineOf(qmlEngine(this));
    if (!engine) {
        qCritical("Lintra.Conversation used in a QML engine without an attached container");
        return;
    }
    attach(*engine);
}

// Must run once per model, since a second run would add every listener again. Listeners are
// registered first, then the focus run and frames are wired, then the room already present is
// built, and last the view is told to read configuration and geometry.
void ConversationModel::attach(Container& c) {
    c_ = &c;
    // The heights cached by lineHeightOf were measured with the old set of fonts; the next measure
    // of each font fills the cache anew.
    if (qGuiApp) connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, this, [this] { lineHeights_.clear(); });
    // Read before the first rebuild, because refreshCell uses it to withhold the lost-start label
    // and the menu from the external display.
    audience_ = c.read(appRuntimeRoleProvider).state() == AppRuntimeRole::externalDisplay;
    subs_.push_back(c.read(sessionProvider).listen([this](auto&, auto&) { onPublished(); }));
    // Columns decide how many cells a row has and which column each stands for, so the rows are
    // built again from nothing. Geometry is signalled here too, for the case without a room, where
    // rebuild does not run.
    subs_.push_back(c.read(columnsProvider).listen([this](auto&, auto&) {
        const auto* p = c_->read(sessionProvider).state().get();
        if (p) rebuild(*p, true);
        emit geometryChanged();
    }));
    // Goes straight to rebuild, because the tests in onPublished do not look at pending deletes.
    // Without a reset the merge takes out just the rows that alignedRows now leaves out.
    subs_.push_back(c.read(pendingMessageDeletesProvider).listen([this](auto&, auto&) {
        const auto* p = c_->read(sessionProvider).state().get();
        if (p) rebuild(*p, false);
    }));
    // Settings that enter a card's look or colour refresh every cell by force. Those of the
    // transcription animation enter only the live text, and the else is enough because a full
    // refresh already ends in refreshLiveText.
    subs_.push_back(settings(c).listen([this](const Settings& a, const Settings& b) {
        if (a.finaliseMode != b.finaliseMode || a.frostEnabled != b.frostEnabled ||
            a.graphicEffectsEnabled != b.graphicEffectsEnabled || a.cameraDeviceId != b.cameraDeviceId ||
            a.allColumns != b.allColumns || a.uiSizeScaler != b.uiSizeScaler)
            refreshAllCells(true);
        else if (a.transcriptionAnimation != b.transcriptionAnimation ||
                 a.transcriptionAnimationUnit != b.transcriptionAnimationUnit)
            for (auto it = cellById_.cbegin(); it != cellById_.cend(); ++it) refreshLiveText(**it);
        if (a.lineScrollMs != b.lineScrollMs || a.transcriptionAnimation != b.transcriptionAnimation) emit configChanged();
    }));
    // Arrivals are stamped after the room is published, marks come from the main window.
    // Only the cells whose arrival or mark changed are asked again.
    subs_.push_back(c.read(inkArrivalsProvider).listen([this](const InkArrivals& prev, const InkArrivals& next) {
        // Two passes find the difference both ways. With {a: 5, c: 2} before and {a: 5, b: 9} now,
        // this pass asks b and skips a, and the pass below asks c, whose arrival is gone.
        for (auto it = next.cbegin(); it != next.cend(); ++it) {
            auto was = prev.constFind(it.key());
            if (was == prev.cend() || *was != *it) refreshLiveTextOf(it.key());
        }
        for (auto it = prev.cbegin(); it != prev.cend(); ++it)
            if (!next.contains(it.key())) refreshLiveTextOf(it.key());
    }));
    subs_.push_back(c.read(inkMarksProvider).listen([this](const QSet<QString>& prev, const QSet<QString>& next) {
        // A mark set and a mark taken away both change the live text, so the sets are compared in
        // both directions; ids in both are left alone.
        for (const QString& id : next)
            if (!prev.contains(id)) refreshLiveTextOf(id);
        for (const QString& id : prev)
            if (!next.contains(id)) refreshLiveTextOf(id);
    }));
    subs_.push_back(c.read(colourThemeProvider).listen([this](auto&, auto&) {
        refreshAllCells(true);
        emit configChanged();
    }));
    subs_.push_back(c.read(designSpecProvider).listen([this](auto&, auto&) { refreshAllCells(true); }));
    subs_.push_back(Subscription(connect(&localeSettings(c).notifier(), &HolderSignals::changed, this, [this] { emit namesChanged(); })));
    // One change of the speech state can take the button's state from one cell and give it to
    // another, so every cell is asked. refreshReplay signals only where the word differs.
    subs_.push_back(c.read(speechProvider).listen([this](auto&, auto&) {
        for (auto it = cellById_.cbegin(); it != cellById_.cend(); ++it) refreshReplay(**it);
    }));
    subs_.push_back(c.read(audioListenerProvider).listen([this](const AudioSessionState& before, const AudioSessionState& after) {
        // The listener's state can change in other ways too; the cells here depend on which
        // columns are speaking, so anything else stops at this comparison.
        if (before.activeSpeechColumnIds == after.activeSpeechColumnIds) return;
        const auto* p = c_->read(sessionProvider).state().get();
        if (!p) return;
        for (auto it = cellById_.cbegin(); it != cellById_.cend(); ++it)
            if (std::holds_alternative<cell::Captured>((*it)->state_)) refreshCell(**it, *p, true);
    }));
    subs_.push_back(c.read(utteranceDiscardedProvider).listen([this](const DiscardNotices& prev, const DiscardNotices& next) {
        logDiscardNotices(prev, next);
    }));
    subs_.push_back(c.read(vexaBusyProvider).listen([this](auto&, auto&) {
        for (auto it = cellById_.cbegin(); it != cellById_.cend(); ++it) refreshThinking(**it);
    }));
    subs_.push_back(c.read(vexaProgressProvider).listen([this](auto&, auto&) {
        for (auto it = cellById_.cbegin(); it != cellById_.cend(); ++it) refreshThinking(**it);
    }));
    // The sidebar scale sets the width freed in focus mode (see focusGeometry), so it moves the
    // columns without touching a cell's look.
    subs_.push_back(settings(c).listen([this](const Settings& a, const Settings& b) {
        if (a.desktopSidebarScale != b.desktopSidebarScale) emit geometryChanged();
    }));
    // The focus run: every step moves the geometry; its holders go with the engine.
    focus_.onChanged = [this] { onFocusStep(); };
    focus_.onSettled = [this] { emit focusSettled(); };
    // The callbacks below are held by the container and the scheduler, which may call them after
    // this model is gone. The guarded pointer is null by then, where a captured this would dangle.
    QPointer<ConversationModel> self(this);
    c.onDispose([self] {
        if (!self) return;
        // Set before the frames are let go: from now on hookFrames returns early and setFocusMode
        // jumps instead of starting a run.
        self->engineAlive_ = false;
        self->focus_.setFrames(nullptr);
    });
    // The first build ends with this turn: until then a change of the flag takes effect at once.
    c.scheduler().post([self] {
        if (self) self->built_ = true;
    });
    // Does nothing until a view item with a window is there. setViewItem calls it again, so the
    // item and the container may come in either order.
    hookFrames();
    // A room published before the listeners were registered brings no call of its own, so it is
    // built here.
    if (const auto* p = c.read(sessionProvider).state().get()) rebuild(*p, true);
    startProbe();
    emit configChanged();
    emit geometryChanged();
}

// The ids keep the order of the column settings. That order is part of the comparison with
// shownIds_, so swapping two columns leads to a reset just as adding one does.
QList<int> ConversationModel::shownColumnIds() const {
    QList<int> ids;
    for (const ColumnSetting& col : c_->read(columnsProvider).state()) ids << col.id;
    return ids;
}

// Chooses between the two ways a published room reaches the view. A new structural revision,
// another session, a first room or other columns go through rebuild; otherwise the rows stand and
// only cells whose content changed are refreshed.
void ConversationModel::onPublished() {
    const auto* p = c_->read(sessionProvider).state().get();
    if (!p) return;
    if (p->structuralRevision() != structuralRevision_ || !haveRoom_ || p->sessionId() != sessionId_ ||
        shownColumnIds() != shownIds_)
        rebuild(*p, false);
    else {
        // A delta touches its cell and its row, never the rest of the room.
        QList<int> touched;
        // Rows are collected first and their text joined afterwards. Two changed cells of one row
        // thus lead to a single updateRowText, which reads both new texts.
        for (const QString& id : changedCells(*p)) {
            ConversationCell* cell = cellById_.value(id);
            if (!cell) continue;
            refreshCell(*cell, *p, false);
            const int row = rowOf(*cell);
            if (row >= 0 && !touched.contains(row)) touched << row;
        }
        for (int row : std::as_const(touched)) updateRowText(row);
    }
}

// Besides answering, this moves the snapshot on to the given room. Call it once per published room
// and use the result: a second call with the same room compares it with itself. Without a snapshot
// every cell held counts as changed.
QSet<QString> ConversationModel::changedCells(const Session& room) {
    QSet<QString> changed;
    if (!shownCellsKnown_) {
        changed.reserve(cellById_.size());
        for (auto it = cellById_.cbegin(); it != cellById_.cend(); ++it) changed.insert(it.key());
    } else {
        // The room may name messages that have no cell here, so callers look each id up or match
        // it against the cells they hold.
        for (const QString& id : room.cells().changedSince(shownCells_)) changed.insert(id);
    }
    shownCells_ = room.cells();
    shownCellsKnown_ = true;
    return changed;
}

// Relies on rows_ being sorted by timestamp. The binary search finds the first row of that time,
// and the loop walks on through rows sharing it. With rows at 10, 20, 20, 30 and a cell of the
// second 20, the search gives 1 and the loop returns 2. A cell in no row gives -1.
int ConversationModel::rowOf(const ConversationCell& cell) const {
    auto it = std::lower_bound(rows_.begin(), rows_.end(), cell.timestamp(),
                               [](const RowData& r, std::int64_t ts) { return r.row.timestamp < ts; });
    for (; it != rows_.end() && it->row.timestamp == cell.timestamp(); ++it)
        if (std::find(it->cells().begin(), it->cells().end(), &cell) != it->cells().end()) return int(it - rows_.begin());
    return -1;
}

// Records which room and revision are shown, then either resets the model or hands over to
// mergeRows. After it, a publication with the same session, revision and columns takes the short
// way in onPublished.
void ConversationModel::rebuild(const Session& room, bool reset) {
    const QList<int> ids = shownColumnIds();
    // Must be worked out before haveRoom_ and sessionId_ are overwritten just below, or no room
    // would ever count as another one.
    const bool roomChanged = !haveRoom_ || sessionId_ != room.sessionId();
    haveRoom_ = true;
    sessionId_ = room.sessionId();
    structuralRevision_ = room.structuralRevision();
    // Both lookups are read by refreshCell, the first through cellColour, so they are renewed
    // before any cell is filled. The lost starts are in milliseconds: 2400 is shown as 2.4
    // seconds.
    userColumnIndex_ = userColumnIndexByTimestamp(room, settings(*c_).state().allColumns);
    startLostById_ = startLostByMsgId(room);
    QList<AlignedRow> next = alignedRows(room, ids, c_->read(pendingMessageDeletesProvider).state());
    // Another room: the trace forgets the cards and keys its hashes anew.
    if (roomChanged) displayTrace(*c_).reset();
    if (reset || roomChanged || ids != shownIds_) {
        // Between this call and endResetModel the view must not read rows. The old ones are
        // dropped, the new ones made and filled inside the bracket, so the view first meets cells
        // that already have look and text.
        beginResetModel();
        ++resets_;
        for (RowData& r : rows_) dropRow(r);
        rows_.clear();
        // The map holds plain pointers to cells that were just given up for deletion, so it is
        // emptied before makeRow enters the new ones.
        cellById_.clear();
        // Set before makeRow, which takes both the number of cells and each cell's column id from
        // it.
        shownIds_ = ids;
        alignedRows_ = next;
        rows_.reserve(size_t(next.size()));
        for (const AlignedRow& row : next) rows_.push_back(makeRow(row));
        for (RowData& r : rows_) {
            for (ConversationCell* cell : r.cells()) refreshCell(*cell, room, true);
            setRowText(r, rowTextOf(r));
        }
        // Every cell was just filled from this room, so the snapshot is set directly. The next
        // changedCells then reports only what came later.
        shownCells_ = room.cells();
        shownCellsKnown_ = true;
        endResetModel();
        // Walks shownIds_, so it has to follow the assignment above.
        measureColumnFonts();
        emit geometryChanged();
        emit namesChanged();
        return;
    }
    mergeRows(room, std::move(next));
}

// Both lists are ordered by timestamp: rows that left are removed, new ones inserted where they
// belong (at the end, as a room grows), and rows present in both keep their cells unless a slot
// took another message.
void ConversationModel::mergeRows(const Session& room, QList<AlignedRow> next) {
    // Taken once at the start, because the call also moves the snapshot. Rows inserted below do
    // not depend on it: their cells are refreshed by force.
    const QSet<QString> changed = changedCells(room);
    // i walks the rows shown and k the rows wanted. From 10, 20, 30 to 10, 25, 30, 40: 10 matches,
    // 20 is removed since it is below 25, 25 is inserted before 30, 30 matches, and 40 goes in at
    // the end.
    int i = 0;
    qsizetype k = 0;
    while (i < int(rows_.size()) || k < next.size()) {
        if (i < int(rows_.size()) && (k >= next.size() || rows_[size_t(i)].row.timestamp < next[k].timestamp)) {
            beginRemoveRows({}, i, i);
            // Done while the row still holds its cells, so no lookup by id can reach a cell that
            // is waiting to be deleted.
            for (ConversationCell* cell : rows_[size_t(i)].cells()) cellById_.remove(cell->msgId());
            dropRow(rows_[size_t(i)]);
            rows_.erase(rows_.begin() + i);
            endRemoveRows();
            // i stays where it is: erasing moved the next row into this place.
            continue;
        }
        if (i >= int(rows_.size()) || next[k].timestamp < rows_[size_t(i)].row.timestamp) {
            // Consecutive new rows go in together.
            qsizetype end = k + 1;
            // The run of new rows ends at the next row already shown. With that row at 30 and 25,
            // 27, 40 to come, 25 and 27 go in together and 40 waits. Past the last row the bound
            // is INT64_MAX, so the rest goes in at once.
            const std::int64_t before = i < int(rows_.size()) ? rows_[size_t(i)].row.timestamp : INT64_MAX;
            while (end < next.size() && next[end].timestamp < before) ++end;
            const int count = int(end - k);
            // The last index is inclusive, hence the minus one: three rows inserted at 4 are
            // announced as 4 to 6.
            beginInsertRows({}, i, i + count - 1);
            std::vector<RowData> made;
            for (qsizetype n = k; n < end; ++n) {
                RowData r = makeRow(next[n]);
                // Filled before endInsertRows, after which the view may build cards from these
                // rows and read their cells.
                for (ConversationCell* cell : r.cells()) refreshCell(*cell, room, true);
                setRowText(r, rowTextOf(r));
                made.push_back(std::move(r));
            }
            rows_.insert(rows_.begin() + i, std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
            endInsertRows();
            i += count;
            k = end;
            continue;
        }
        RowData& r = rows_[size_t(i)];
        bool rowChanged = false;
        if (r.row.entries != next[k].entries) {
            rowChanged = true;
            // A slot took another message: its cell object is replaced, the row's others stay.
            for (qsizetype j = 0; j < shownEntryCount(next[k], qsizetype(r.cells().size())); ++j) {
                if (r.row.entries[j] == next[k].entries[j]) continue;
                ConversationCell* old = r.cells()[size_t(j)];
                cellById_.remove(old->msgId());
                // The new cell's column id is not set here; refreshCell finds it from the column
                // index passed to the constructor.
                auto* cell = new ConversationCell(next[k].entries[j].msgId, int(j), this);
                cell->timestamp_ = next[k].timestamp;
                if (!cell->msgId().isEmpty()) cellById_.insert(cell->msgId(), cell);
                r.cells()[size_t(j)] = cell;
                refreshCell(*cell, room, true);
                // Deletion waits for the event loop, because the view can still be bound to the
                // old cell until the signals below make it read the list again.
                old->deleteLater();
            }
            // Assigned only after the loop, which compares the old entries with the new ones slot
            // by slot.
            r.row = next[k];
            // Two signals for two kinds of reader: bindings on the row object follow cellsChanged,
            // and delegates that read the model's role follow dataChanged.
            emit r.entry->cellsChanged();
            emit dataChanged(index(i), index(i), {CellsRole});
        }
        for (ConversationCell* cell : r.cells())
            if (changed.contains(cell->msgId())) {
                // A cell replaced just above may be named here too. It already has this state, so
                // the unforced refresh returns at its equality test.
                refreshCell(*cell, room, false);
                rowChanged = true;
            }
        // Comes after all cells of the row are current, since the row's text is joined from
        // theirs.
        if (rowChanged) updateRowText(i);
        ++i;
        ++k;
    }
    alignedRows_ = std::move(next);
}

// Makes the objects of a row but leaves them blank: the caller still has to run refreshCell on
// each cell and then setRowText. Row and cells are children of the model until dropRow gives them
// up.
ConversationModel::RowData ConversationModel::makeRow(const AlignedRow& row) {
    RowData r;
    r.row = row;
    r.entry = new ConversationRow(this);
    const qsizetype n = shownEntryCount(row, shownIds_.size());
    for (qsizetype j = 0; j < n; ++j) {
        auto* cell = new ConversationCell(row.entries[j].msgId, int(j), this);
        cell->timestamp_ = row.timestamp;
        cell->colN_ = shownIds_[j];
        // A slot without a message still gets a cell, so the columns keep their places, but it is
        // not entered by id: such slots would all share the empty key.
        if (!cell->msgId().isEmpty()) cellById_.insert(cell->msgId(), cell);
        r.cells().push_back(cell);
    }
    return r;
}

// A message whose time is in userColumnIndex_ takes its colour from the theme's palette at that
// index. Any other takes its column's colour, resolved against the current column settings.
QColor ConversationModel::cellColour(const ConversationCell& cell) const {
    const ColourTheme& theme = c_->read(colourThemeProvider).state();
    auto it = userColumnIndex_.constFind(cell.timestamp());
    if (it != userColumnIndex_.cend()) return paletteColorAt(theme, *it);
    const ColumnSettingsList& live = c_->read(columnsProvider).state();
    return resolveColumnColor(byColN(live, cell.colN()), live, cell.column(), theme);
}

namespace {
QString discardReasonName(UtteranceDiscardReason reason) {
    switch (reason) {
    case UtteranceDiscardReason::tooShort: return QStringLiteral("tooShort");
    case UtteranceDiscardReason::noSpeech: return QStringLiteral("noSpeech");
    case UtteranceDiscardReason::noSignal: return QStringLiteral("noSignal");
    }
    return {};
}
}  // namespace

// Writes a line for a shown column whose notice is new or differs from the previous one. A notice
// that goes away is not logged.
void ConversationModel::logDiscardNotices(const DiscardNotices& prev, const DiscardNotices& next) {
    const Settings& s = settings(*c_).state();
    const QString footer = focusMode() ? QStringLiteral("hidden") : QStringLiteral("visible");
    for (int colN : std::as_const(shownIds_)) {
        const auto now = next.constFind(colN);
        if (now == next.cend()) continue;
        const auto before = prev.constFind(colN);
        // The map is published whole, so a change in one column brings the others along unchanged.
        // Comparing cause and reason keeps those from being logged again.
        if (before != prev.cend() && before->cause == now->cause && before->reason == now->reason) continue;
        const EventLog log = EventLog::col(appLog(*c_), s.colDisplayNumber(colN));
        // A cause takes precedence: a notice with both a cause and a reason is logged as a
        // failure, and its reason is left out.
        if (now->cause)
            log.info(QStringLiteral("FailureNotice"), {{QStringLiteral("cause"), *now->cause}, {QStringLiteral("footer"), footer}});
        else
            log.info(QStringLiteral("DiscardNotice"),
                     {{QStringLiteral("reason"), now->reason ? discardReasonName(*now->reason) : QString()},
                      {QStringLiteral("footer"), footer}});
    }
}

// Derives all that a card shows from the message's state, its column, the settings and the theme.
// Pass force when something other than state or look changed, such as theme or size, because the
// early return sees only those two. Fields are written first and signals sent after, so a handler
// never reads a half-updated cell.
void ConversationModel::refreshCell(ConversationCell& cell, const Session& room, bool force) {
    // The cell remembers its position and the id is looked up again each time; a position beyond
    // the shown columns gives -1.
    cell.colN_ = cell.column_ < shownIds_.size() ? shownIds_[cell.column_] : -1;
    // A slot without a message and a message the room does not hold are both treated as idle, so
    // the code below needs no case for either.
    const cell::CellState state = cell.msgId().isEmpty() ? cell::idle() : room.cellOf(cell.msgId()).value_or(cell::idle());
    const bool speakerActive = c_->read(audioListenerProvider).state().activeSpeechColumnIds.contains(cell.colN_);
    const Settings& s = settings(*c_).state();
    const CardLook look = cardLookFor(state, speakerActive, s.finaliseMode);
    // The look is compared as well as the state, because a speaker starting or stopping, or
    // another finalise mode, can change it while the message stays the same.
    if (!force && cell.stateKnown_ && state == cell.state_ && look == cell.cardLook_) return;
    // This and wasHidden compare with the old values, so both must be read before the assignments
    // below replace them.
    const bool textChanged = !cell.stateKnown_ || cell::textOf(state) != cell::textOf(cell.state_) || force;
    const bool wasHidden = cell.hidden_;
    cell.state_ = state;
    cell.stateKnown_ = true;
    cell.cardLook_ = look;
    cell.hidden_ = look.hidden;

    const ColumnSetting column = byColN(c_->read(columnsProvider).state(), cell.colN_);
    cell.language_ = column.language;
    const ColourTheme& theme = c_->read(colourThemeProvider).state();
    const DesignThemeSpec& design = c_->read(designSpecProvider).state();
    CardSurfaceInput in{cellColour(cell), !s.cameraDeviceId.isEmpty(), s.frostEnabled, s.graphicEffectsEnabled};
    const CardSurface surface = cardSurfaceFor(look, in, theme, design);
    std::optional<VexaTextFace> vexa;
    double tsume = Language::kanaTsumeEm(column.language, design.messageFace);
    if (look.assistant) {
        vexa = VexaTextFace{AppTextStyles::vexaFaceFor(column.language, design.messageFace, design.id), false};
        tsume = 0;  // the assistant face's tightening applies once its own font is loaded
    }
    // A weight of zero in the look means no weight of its own: the style is then asked for without
    // an override.
    const TextStyle style = getLanguageTextStyle(*c_, column, surface.ink,
                                                 look.weight > 0 ? std::optional<int>(look.weight) : std::nullopt,
                                                 look.sizeFactor, std::nullopt, vexa);
    QFont font = style.font;
    font.setItalic(look.italic);

    CellFace f;
    f.spinning = look.spinning;
    f.framed = surface.framed;
    f.mark = markName(look.mark);
    f.correctionNote = look.correctionNote;
    f.correctionLabel = correctionNoteLabel();
    // The speaker's own window says what of the take was not heard; the audience reads the row as it is.
    if (const int lost = startLostById_.value(cell.msgId(), 0); lost > 0 && !audience_ && !look.hidden)
        f.startLostLabel = t(*c_).contents.speech.startLost({.sec = QString::number(lost / 1000.0, 'f', 1)});
    f.leftBar = surface.leftBarColour.has_value();
    // An absent colour is stored as transparent; leftBar says whether there is a bar at all. The
    // gradient's missing ends fall back to the fill in the same way.
    f.leftBarColour = surface.leftBarColour.value_or(QColor(Qt::transparent));
    f.fill = surface.fill;
    f.frosted = surface.frosted;
    f.frostTint = surface.frostTint;
    f.gradient = surface.gradientTop.has_value();
    f.gradientTop = surface.gradientTop.value_or(surface.fill);
    f.gradientBottom = surface.gradientBottom.value_or(surface.fill);
    f.ink = surface.ink;
    // Only the text fades with the look's opacity; f.ink keeps the surface's full ink for the
    // other parts.
    f.textColour = scaledAlpha(surface.ink, look.textOpacity);
    f.radius = surface.radius;
    f.fontSize = style.size;
    f.lineHeight = style.lineHeight;
    f.rtl = Language::isRtl(column.language);
    f.colour = in.colour;
    f.menuOffered = !audience_ && !cell::isBlank(cell::textOf(state));
    // Dividing by the look's size factor takes that factor back out of the size. A style size of
    // 20 at a factor of 1.25 gives 20 × 0.6375 / 1.25 = 10.2. The floor of 0.01 keeps a factor of
    // zero from dividing by zero.
    f.thinkingFontSize = style.size * 0.6375 / std::max(look.sizeFactor, 0.01);
    // A negative height stands for not measured yet, so the font is measured even where it equals
    // the one the cell already has.
    const bool fontChanged = font != cell.font_ || cell.fontLineHeight_ < 0;
    if (fontChanged) {
        cell.font_ = font;
        cell.fontLineHeight_ = lineHeightOf(font);
    }
    // Compared before the new face is moved into the cell; afterwards there would be nothing left
    // to compare with.
    const bool lookChanged = f != cell.face_ || fontChanged;
    cell.face_ = std::move(f);

    if (textChanged) {
        // Bold marks are read only in an assistant's answer; in other messages they stay as typed
        // characters. text_ is the spans' text without formatting, which the row text and the copy
        // action use, and body_ is what the card displays.
        const QString text = cell::textOf(state);
        const QList<TextSpan> spans =
            kanaTunedSpans(look.assistant ? markdownBoldSpans(text) : plainSpans(text), tsume);
        cell.text_ = spansPlainText(spans);
        cell.body_ = cardBodyOf(spans, style.size);
    }
    if (lookChanged || wasHidden != cell.hidden_) emit cell.lookChanged();
    if (textChanged) emit cell.textChanged();
    // These three come last because they read what was stored above: the look, state and language,
    // and for the live text also the line heights.
    refreshLiveText(cell);
    refreshReplay(cell);
    refreshThinking(cell);
}

// The lookups are renewed before the cells, since a change of the column settings held in Settings
// can alter which palette colour a message gets. Without a room only the fonts are measured.
void ConversationModel::refreshAllCells(bool force) {
    // The look of every card changed, its font among them.
    measureColumnFonts();
    const auto* p = c_ ? c_->read(sessionProvider).state().get() : nullptr;
    if (!p) return;
    userColumnIndex_ = userColumnIndexByTimestamp(*p, settings(*c_).state().allColumns);
    startLostById_ = startLostByMsgId(*p);
    for (RowData& r : rows_)
        for (ConversationCell* cell : r.cells()) refreshCell(*cell, *p, force);
}

// The corner offers the replay button only while the speech holder knows the cell.
void ConversationModel::refreshReplay(ConversationCell& cell) {
    QString next = QStringLiteral("none");
    const CardLook& look = cell.cardLook_;
    if (!look.hidden && look.speakable) {
        const SpeechState& sp = c_->read(speechProvider).state();
        const QString text = cell::textOf(cell.state_);
        // Prepared speech counts only while it fits the cell: the same language and the same
        // cleaned text. After an edit or a change of the column's language it no longer makes the
        // button appear.
        const bool prepared = [&] {
            auto it = sp.prepared.constFind(cell.msgId());
            return it != sp.prepared.cend() && it->language == cell.language_ && it->text == cleanSpeechText(text);
        }();
        const bool knows = sp.spoken.contains(cell.msgId()) || sp.cell == cell.msgId() || prepared;
        if (knows) {
            // Preparing is tested first, so a cell being prepared shows that. A cell the holder
            // knows but is neither preparing nor playing offers to speak.
            if (sp.phase == SpeechPhase::preparing && sp.cell == cell.msgId())
                next = QStringLiteral("preparing");
            else if (sp.playing() == cell.msgId())
                next = QStringLiteral("playing");
            else
                next = QStringLiteral("speak");
        }
    }
    if (next != cell.replay_) {
        cell.replay_ = next;
        emit cell.replayChanged();
    }
}

// Starts from empty values and fills them only for a visible assistant card. When thinking ends or
// the card is hidden, the old thought, the search sign and the cancel button are therefore cleared
// by the same comparison.
void ConversationModel::refreshThinking(ConversationCell& cell) {
    QString thought;
    bool searching = false;
    bool cancel = false;
    const CardLook& look = cell.cardLook_;
    if (look.assistant && !look.hidden) {
        const bool empty = cell::textOf(cell.state_).isEmpty();
        if (look.thinking) {
            const auto& all = c_->read(vexaProgressProvider).state();
            auto it = all.constFind(cell.msgId());
            if (it != all.cend()) {
                thought = it->text;
                searching = it->searching;
            }
        }
        const auto& busy = c_->read(vexaBusyProvider).state();
        // Cancelling is offered while the assistant is busy with this very cell and nothing has
        // been written in it. The first words take the button away.
        cancel = busy && busy->cellId == cell.msgId() && empty;
    }
    if (thought != cell.thinkingText_ || searching != cell.thinkingSearching_ || cancel != cell.cancelShown_) {
        cell.thinkingText_ = thought;
        cell.thinkingSearching_ = searching;
        cell.cancelShown_ = cancel;
        emit cell.thinkingChanged();
    }
}

void ConversationModel::refreshLiveTextOf(const QString& msgId) {
    if (ConversationCell* cell = cellById_.value(msgId)) refreshLiveText(*cell);
}

// Can run alone, as when an arrival or a mark changes, and then uses the look, language and line
// heights left by the last refreshCell. It builds a whole new value and signals only if that
// differs from the old one.
void ConversationModel::refreshLiveText(ConversationCell& cell) {
    const Settings& s = settings(*c_).state();
    const bool marked = c_->read(inkMarksProvider).state().contains(cell.msgId());
    const LiveTextChoice choice = liveTextChoiceFor(cell.cardLook_, s.transcriptionAnimation, s.transcriptionAnimationUnit,
                                                    marked, Language::normalizeForDisplay(cell.language_));
    const DesignThemeSpec& design = c_->read(designSpecProvider).state();
    CellLiveText m;
    m.live = choice.live;
    m.animateAppend = choice.animateAppend;
    m.animateEdits = choice.animateEdits;
    m.ink = choice.inked ? transcriptInkName(design.ink) : QString();
    m.words = !choice.words ? QString() : choice.japanese ? QStringLiteral("japanese") : QStringLiteral("word");
    // The arrival time is looked up only for an inked text. For others it keeps its default, so a
    // new arrival leaves the value equal and sends no signal.
    if (choice.inked) {
        const auto& arrivals = c_->read(inkArrivalsProvider).state();
        auto it = arrivals.constFind(cell.msgId());
        if (it != arrivals.cend()) m.arrivedAtMs = double(*it);
    }
    m.effects = s.graphicEffectsEnabled;
    m.lineHeightFactor = cell.face_.lineHeight;
    // The text item lays its lines at the font's own height; a line of growth is one of those.
    m.lineHeight = cell.fontLineHeight_;
    if (m == cell.liveText_) return;
    cell.liveText_ = std::move(m);
    emit cell.liveTextChanged();
}

// Hidden and empty cells leave no gap: "Hello", a hidden cell and "Bonjour" give "Hello ·
// Bonjour".
QString ConversationModel::rowTextOf(const RowData& r) const {
    QStringList parts;
    for (const ConversationCell* cell : r.cells())
        if (!cell->hidden() && !cell->text().isEmpty()) parts << cell->text();
    return parts.join(QStringLiteral(" · "));
}

// For rows already in the model, since it announces the change under the row's index. Rows still
// being made use setRowText alone, as they have no index yet.
void ConversationModel::updateRowText(int i) {
    RowData& r = rows_[size_t(i)];
    QString t = rowTextOf(r);
    if (t == r.entry->text_) return;
    setRowText(r, std::move(t));
    emit dataChanged(index(i), index(i), {RowTextRole});
}

void ConversationModel::setRowText(RowData& r, QString text) {
    if (text == r.entry->text_) return;
    r.entry->text_ = std::move(text);
    emit r.entry->textChanged();
}

// Gives up the row's objects through the event loop, because bindings may still refer to them in
// this turn. The caller takes the row out of rows_ and its ids out of cellById_.
void ConversationModel::dropRow(RowData& r) {
    if (!r.entry) return;
    for (ConversationCell* cell : r.cells()) cell->deleteLater();
    r.entry->deleteLater();
}

QVariant ConversationModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const RowData& r = rows_[size_t(index.row())];
    switch (role) {
    case TimestampRole: return QVariant::fromValue(r.row.timestamp);
    case CellsRole: {
        QVariantList cells;
        // Handed out as plain QObject pointers in a variant list, which QML can index by column.
        // The model keeps ownership, as the parent of the cells.
        for (ConversationCell* c : r.cells()) cells << QVariant::fromValue(static_cast<QObject*>(c));
        return cells;
    }
    case RowTextRole: return r.entry->text();
    case RowRole: return QVariant::fromValue(static_cast<QObject*>(r.entry));
    }
    return {};
}

QHash<int, QByteArray> ConversationModel::roleNames() const {
    return {{TimestampRole, "timestamp"}, {CellsRole, "cells"}, {RowTextRole, "rowText"}, {RowRole, "entry"}};
}

// Geometry: the shell's slots when it gives them, else this view's own layout over its width.
void ConversationModel::setSlotGeometry(const QVariantList& geometry) {
    // Equal geometry stops here, so a binding that delivers the same list again does not lay the
    // columns out anew.
    if (geometry == slotGeometry_) return;
    slotGeometry_ = geometry;
    emit geometryChanged();
}

void ConversationModel::setViewWidth(double w) {
    if (w == viewWidth_) return;
    viewWidth_ = w;
    emit geometryChanged();
}

// The answer follows the order of shownIds_, whatever the order of the slots given. With shown ids
// 2, 5 and slots for 5 at 300 and 2 at 40, the result is 40, 300. A shown column without a slot
// gets 0.
QVariantList ConversationModel::columnXs() const {
    QVariantList out;
    if (!slotGeometry_.isEmpty()) {
        for (int colN : shownIds_) {
            double x = 0;
            for (const QVariant& v : slotGeometry_) {
                const QVariantMap m = v.toMap();
                if (m.value(QStringLiteral("colN")).toInt() == colN) x = m.value(QStringLiteral("slotX")).toDouble();
            }
            out << x;
        }
        return out;
    }
    for (const FocusedSlot& s : ownSlots()) out << s.x;
    return out;
}

// Pairs with columnXs entry by entry: both walk shownIds_ or both take ownSlots, depending on the
// same test. A shown column without a slot gets width 0.
QVariantList ConversationModel::columnWidths() const {
    QVariantList out;
    if (!slotGeometry_.isEmpty()) {
        for (int colN : shownIds_) {
            double w = 0;
            for (const QVariant& v : slotGeometry_) {
                const QVariantMap m = v.toMap();
                if (m.value(QStringLiteral("colN")).toInt() == colN) w = m.value(QStringLiteral("slotWidth")).toDouble();
            }
            out << w;
        }
        return out;
    }
    for (const FocusedSlot& s : ownSlots()) out << s.width;
    return out;
}

// One scale repeated for every column, so the list can be indexed like the positions and widths.
QVariantList ConversationModel::cellScales() const {
    QVariantList out;
    const double s = cardScale();
    for (int i = 0; i < columnCount(); ++i) out << s;
    return out;
}

// These colours can be read before the container is attached, when there is no theme; the fixed
// colours stand in until configChanged makes bindings read again.
QColor ConversationModel::foreground() const { return c_ ? c_->read(colourThemeProvider).state().foreground() : QColor(Qt::white); }
QColor ConversationModel::danger() const { return c_ ? c_->read(colourThemeProvider).state().error() : QColor(Qt::red); }
QColor ConversationModel::menuSurface() const { return c_ ? c_->read(colourThemeProvider).state().surface() : QColor(Qt::black); }
QColor ConversationModel::menuText() const { return foreground(); }
QColor ConversationModel::menuMuted() const {
    return c_ ? c_->read(colourThemeProvider).state().mutedForeground() : QColor(Qt::gray);
}
QString ConversationModel::searchingText() const { return text(QStringLiteral("contents.vexa.searching")); }

int ConversationModel::lineScrollMs() const { return c_ ? settings(*c_).state().lineScrollMs : 730; }

bool ConversationModel::transcriptionAnimation() const { return c_ && settings(*c_).state().transcriptionAnimation; }

// Gives an empty string before attaching, and also where the key's value is not a plain string.
QString ConversationModel::text(const QString& key) const {
    if (!c_) return {};
    const FlatValue v = t(*c_)[key];
    const QString* s = std::get_if<QString>(&v);
    return s ? *s : QString();
}

QVariantMap ConversationModel::names() const {
    return {{QStringLiteral("list"), text(QStringLiteral("ui.column.conversation"))},
            {QStringLiteral("cellMenu"), text(QStringLiteral("contents.speech.menu"))}};
}

QStringList ConversationModel::columnNames() const {
    QStringList out;
    if (!c_) return out;
    // Numbered by place, not by column id: shown columns with ids 4 and 7 are named with 1 and 2.
    for (qsizetype i = 0; i < shownIds_.size(); ++i) out << t(*c_).ui.column.tail({.n = int(i + 1)});
    return out;
}

QString ConversationModel::icon(const QString& name) const {
    static const std::pair<const char*, char16_t> table[] = {
        {"volume_up", 0xe050}, {"stop", 0xe047},    {"content_copy", 0xe14d}, {"delete", 0xe872},
        {"more_horiz", 0xe5d3}, {"warning", 0xe002}, {"auto_awesome", 0xe65f}, {"close", 0xe5cd},
        {"travel_explore", 0xe2db},
    };
    // Each code must fit a single 16-bit unit, as one QChar is made from it. An unknown name gives
    // an empty string.
    for (const auto& [n, code] : table)
        if (name == QLatin1String(n)) return QString(QChar(code));
    return {};
}

// A row of eight columns brings eight new cells of a few fonts: measuring each font anew looked it
// up in the font database every time. The fonts known change the measure, so they drop the cache.
double ConversationModel::lineHeightOf(const QFont& font) {
    // A linear search over at most 32 fonts. When full, the entry added first is dropped, however
    // recently it was used, and the new one goes to the end.
    for (const auto& [known, height] : lineHeights_)
        if (known == font) return height;
    constexpr std::size_t kKept = 32;
    if (lineHeights_.size() == kKept) lineHeights_.erase(lineHeights_.begin());
    lineHeights_.emplace_back(font, QFontMetricsF(font).height());
    return lineHeights_.back().second;
}

// A column's first card brings the first text in its font, and loading a font's engine (its file,
// the system's fallbacks) took about a third of the frame where a new room's first rows appeared.
// The fonts of a column's plain cards, upright and in italics while spoken, are measured when the
// columns or the look are set instead; so is the icon font at the sizes of a card's marks (its
// progress sparkle, its warning), which a card's mark texts measure when built, shown or not.
// The marks' glyphs are shaped too, not only measured: a glyph the font lacks (the icon font not
// yet installed) sends the first text holding it through every fallback font the system has, and
// that search, kept per font size, was most of the frame where a new room's first rows appeared.
void ConversationModel::measureColumnFonts() {
    if (!c_) return;
    const ColumnSettingsList& columns = c_->read(columnsProvider).state();
    QFont icons;
    icons.setFamily(iconFamily());
    const QString marks = icon(QStringLiteral("auto_awesome")) + icon(QStringLiteral("warning"));
    for (int colN : std::as_const(shownIds_)) {
        // Asked for with no weight, a size factor of 1 and no assistant face, as for a plain card.
        // The white ink is only a filler for the argument.
        const TextStyle style = getLanguageTextStyle(*c_, byColN(columns, colN), QColor(Qt::white), std::nullopt, 1.0, std::nullopt, std::nullopt);
        QFont font = style.font;
        for (bool italic : {true, false}) {
            font.setItalic(italic);
            // The result is not needed here; the call fills the cache that refreshCell reads
            // later. Two styles for each of eight columns take at most 16 of its 32 places.
            lineHeightOf(font);
        }
        // As the card's QML sets them: the sparkle at the text's size, the warning at 0.95 of it.
        for (int pixels : {int(style.size), int(std::lround(0.95 * style.size))}) {
            // QFont takes only pixel sizes above zero. A text size of 20 gives the two sizes 20
            // and 19.
            if (pixels <= 0) continue;
            icons.setPixelSize(pixels);
            const QFontMetricsF metrics(icons);
            (void)metrics.height();
            (void)metrics.horizontalAdvance(marks);
        }
    }
}

void ConversationModel::noteCardBuilt() {
    ++cardsBuilt_;
    emit cardsBuiltChanged();
}

void ConversationModel::cardPainted(ConversationCell* cell) {
    // A hidden card is not reported as painted, nor is anything before the container is attached.
    if (!cell || !c_ || cell->hidden()) return;
    const Settings& s = settings(*c_).state();
    const auto* p = c_->read(sessionProvider).state().get();
    const int displayN = s.colDisplayNumber(cell->colN());
    // Without a room the index is 0.
    const int index = p ? p->knownMsgIndexOf(cell->timestamp()) : 0;
    displayTrace(*c_).painted(cell->state(), displayN, s.displayTraceEnabled, cell->msgId(), index);
}

// Goes by the pointer last pressed, as recorded in pointerDown: a mouse counts as a right click,
// and any other kind, or none yet, as a long press.
QString ConversationModel::selectionMenuVia() const {
    return viaWord(lastPointerKind_ == QLatin1String("mouse") ? CellMenuVia::rightClick : CellMenuVia::longPress);
}

void ConversationModel::pointerDown(const QString& kind, int pointerId) {
    lastPointerKind_ = kind;
    // The latch follows presses that are not the mouse's, and pointerUp must report the same id
    // for each. openMenu later asks this latch whether a menu may open.
    if (kind != QLatin1String("mouse")) holdLatch_.touchDown(pointerId);
}

void ConversationModel::pointerUp(const QString& kind, int pointerId) {
    if (kind != QLatin1String("mouse")) holdLatch_.touchUp(pointerId);
}

QVariantList ConversationModel::openMenu(ConversationCell* cell, const QString& viaText) {
    if (!cell || !c_) return {};
    // A word that names no known way of opening is taken as a right click.
    const CellMenuVia via = viaFromWord(viaText).value_or(CellMenuVia::rightClick);
    // The latch may refuse, and an empty list then comes back, the same answer as for a missing
    // cell.
    if (!holdLatch_.admit(via)) return {};
    const bool hasTarget = cell->cardLook().speakable;
    const bool playing = hasTarget && c_->read(speechProvider).state().playing() == cell->msgId();
    const QList<CellMenuRow> rows = cellMenuRows(hasTarget, playing, !audience_);
    const int displayN = settings(*c_).state().colDisplayNumber(cell->colN());
    // This test governs the log line alone; the menu is built whether or not the opening is
    // logged.
    if (openLog_.shouldLog(monoClock(*c_).nowMs(), cell->msgId(), via))
        EventLog::col(appLog(*c_), displayN)
            .info(QStringLiteral("CellMenu-Opened"), {{QStringLiteral("via"), viaWord(via)}, {QStringLiteral("speakable"), hasTarget}});
    QVariantList out;
    // Indexed by the number of the row's action, so the order must match the enumerators. A new
    // action needs its word at the same position, or the index names the wrong action or runs past
    // the end.
    static const char* names[] = {"speak", "stop", "copy", "deleteRow"};
    for (const CellMenuRow& r : rows) {
        QVariantMap m;
        m[QStringLiteral("action")] = QString::fromLatin1(names[int(r.action)]);
        m[QStringLiteral("label")] = text(r.textKey);
        m[QStringLiteral("icon")] = icon(r.icon);
        m[QStringLiteral("enabled")] = r.enabled;
        m[QStringLiteral("danger")] = r.danger;
        m[QStringLiteral("dividerBefore")] = r.dividerBefore;
        out << m;
    }
    return out;
}

namespace {

// Speaks or stops the target and shows a failure as a toast, unless the view is gone by then.
QCoro::Task<> speakCell(Container* c, SpeakTarget target, std::weak_ptr<bool> alive) {
    // Target and weak pointer are taken by value, so they live in the coroutine's frame while it
    // is suspended. The exception is kept here and sorted out only after the check that the view
    // still exists.
    std::exception_ptr failure;
    try {
        co_await c->read(speechProvider).toggle(std::move(target));
    } catch (...) {
        failure = std::current_exception();
    }
    // Tested before the container is touched again. Success ends here too, without a toast.
    if (!failure || alive.expired()) co_return;
    const Translations& tr = t(*c);
    auto textOf = [&](const QString& key) {
        const FlatValue v = tr[key];
        const QString* s = std::get_if<QString>(&v);
        return s ? *s : QString();
    };
    QString message;
    try {
        // Thrown again so that the handlers can tell its type: a language without a voice gets a
        // message naming that language, and everything else is judged by its gateway code.
        std::rethrow_exception(failure);
    } catch (const SpeechLanguageUnavailable& e) {
        message = textOf(QStringLiteral("contents.speech.noSystemVoice"))
                      .replace(QStringLiteral("{language}"), Language::getLanguageLabel(e.language()));
    } catch (...) {
        message = gatewayCodeOf(failure) == QLatin1String("provider_unconfigured")
                      ? textOf(QStringLiteral("contents.speech.unavailable"))
                      : textOf(QStringLiteral("contents.speech.failed"));
    }
    c->read(anchoredToastProvider).show(ToastRequest{message});
}

}  // namespace

void ConversationModel::runMenuAction(ConversationCell* cell, const QString& action, const QString& selection) {
    if (!cell || !c_) return;
    // The message's own text, which is what speech receives. Copying uses cell->text() instead,
    // where an answer's bold marks are already gone.
    const QString text = cell::textOf(cell->state());
    if (action == QLatin1String("speak") || action == QLatin1String("stop")) {
        // Checked again here, as replayPressed comes this way without going through a menu.
        if (!cell->cardLook().speakable) return;
        // Speak and stop both lead to the same toggle, which works out from its own state what to
        // do.
        QCoro::Task<> task = speakCell(c_, SpeakTarget{cell->msgId(), text, cell->language()}, alive_);
        spawn(c_->scheduler(), std::move(task));
    } else if (action == QLatin1String("copy")) {
        // Selected text goes before the whole message.
        if (auto* clip = QGuiApplication::clipboard()) clip->setText(selection.isEmpty() ? cell->text() : selection);
    } else if (action == QLatin1String("deleteRow") && !audience_) {
        QCoro::Task<> task = confirmThenDeleteMessageRow(*c_, c_->read(sessionProvider), cell->timestamp());
        spawn(c_->scheduler(), std::move(task));
    }
}

void ConversationModel::replayPressed(ConversationCell* cell) { runMenuAction(cell, QStringLiteral("speak")); }

void ConversationModel::cancelAnswer() {
    if (c_) c_->read(sessionProvider).stopVexa();
}

void ConversationModel::setViewItem(QQuickItem* item) {
    if (item == viewItem_) return;
    // The former item's link is cut first; otherwise its later moves between windows would still
    // call hookFrames for a view no longer used.
    if (viewItem_) disconnect(viewItem_, &QQuickItem::windowChanged, this, nullptr);
    viewItem_ = item;
    if (viewItem_) connect(viewItem_, &QQuickItem::windowChanged, this, [this] { hookFrames(); });
    // Called directly as well, because an item already in a window sends no windowChanged for it.
    hookFrames();
    if (c_) startProbe();
    emit configChanged();
}

// Focus mode.

void ConversationModel::hookFrames() {
    // Several callers try this whenever one of the needed parts may have arrived, so a missing
    // part just means waiting for the next call.
    if (!c_ || !engineAlive_ || !viewItem_ || !viewItem_->window()) return;
    WindowFrameClock* clock = WindowFrameClock::of(viewItem_->window(), c_);
    if (clock == clock_) return;
    // Without this, the end of the former window's clock would take the frames away from a focus
    // run already using the new one.
    for (const auto& l : clockLinks_) disconnect(l);
    clockLinks_.clear();
    clock_ = clock;
    // A clock whose engine has gone gets no links; the focus run is left without frames.
    if (!clock->engineAlive()) {
        focus_.setFrames(nullptr);
        return;
    }
    focus_.setFrames(clock);
    clockLinks_ << connect(clock, &WindowFrameClock::engineDisposing, this, [this] { focus_.setFrames(nullptr); });
    // The window went first: its clock is already taken apart.
    clockLinks_ << connect(clock, &QObject::destroyed, this, [this] { focus_.abandonFrames(); });
}

void ConversationModel::setFocusMode(bool on) {
    if (on == focus_.on()) return;
    if (!c_ || !engineAlive_ || !built_) {
        // The first build takes the flag as it is: nothing runs.
        focus_.jumpTo(on);
        emit focusChanged();
        emit geometryChanged();
        return;
    }
    // Only the flag is signalled now. The geometry follows from onFocusStep as the run advances.
    focus_.setOn(on, animationDuration(*c_));
    emit focusChanged();
}

void ConversationModel::onFocusStep() {
    emit focusChanged();
    emit geometryChanged();
}

void ConversationModel::setPaged(bool on) {
    if (on == paged_) return;
    // Being paged changes the columns per page in focusGeometry and also hides the dividers, hence
    // both signals.
    paged_ = on;
    emit geometryChanged();
    emit focusChanged();
}

void ConversationModel::setViewportWidth(double w) {
    if (w == viewportWidth_) return;
    viewportWidth_ = w;
    emit geometryChanged();
    emit focusChanged();
}

void ConversationModel::setViewportHeight(double h) {
    if (h == viewportHeight_) return;
    viewportHeight_ = h;
    emit focusChanged();
}

void ConversationModel::setWindowWidth(double w) {
    if (w == windowWidth_) return;
    windowWidth_ = w;
    emit geometryChanged();
    emit focusChanged();
}

// Gathers the inputs in one place, so scale, dividers and the view's own slots agree on the same
// step of the run.
FocusGeometry ConversationModel::focusGeometry() const {
    FocusGeometryInput in;
    in.count = columnCount();
    if (paged_) in.columnsPerPage = 1;
    // A negative viewport or window width means none was given. The viewport falls back to the
    // view's width, and the window to the width just chosen, so this line must come before that
    // one.
    in.width = viewportWidth_ >= 0 ? viewportWidth_ : viewWidth_;
    in.height = viewportHeight_;
    in.windowWidth = windowWidth_ >= 0 ? windowWidth_ : in.width;
    // Only the main window's rails leave and free their width.
    in.freedWidth = audience_ || !c_ || !engineAlive_ ? 0 : desktopFocusFreedWidthForScale(settings(*c_).state().desktopSidebarScale);
    in.progress = focus_.curved();
    return resolveFocusGeometry(in);
}

double ConversationModel::cardScale() const {
    // When the shell gives slots, the first one's scale stands for all, or 1 if it names none.
    // ownSlots reads the scale from focusGeometry instead.
    if (!slotGeometry_.isEmpty()) return slotGeometry_.first().toMap().value(QStringLiteral("cardScale"), 1.0).toDouble();
    return focusGeometry().cardScale;
}

QVariantList ConversationModel::focusDividers() const {
    QVariantList out;
    const FocusGeometry g = focusGeometry();
    // No dividers for a paged view, for fewer than two columns or outside focus mode. Written as a
    // negated comparison, the last test also turns away a progress that is not a number.
    if (paged_ || columnCount() < 2 || !(g.progress > 0)) return out;
    for (double x : focusColumnDividerXs(viewportWidth_ >= 0 ? viewportWidth_ : viewWidth_, columnCount())) out << x;
    return out;
}

// The view's own layout (no column slots given): spread over its width, grown in focus mode.
std::vector<FocusedSlot> ConversationModel::ownSlots() const {
    const int n = columnCount();
    const FocusGeometry g = focusGeometry();
    // The comparison is strict: a view exactly 600 wide takes 0.8, and one of 601 takes 0.7.
    // Columns are laid out over the focus layout's width first, and focusedSlot then places each
    // one within the view's real width.
    const ColumnLayoutMetrics m = ColumnLayoutMetrics::resolve(n, std::nullopt, viewWidth_ > 600 ? 0.7 : 0.8, g.layoutWidth);
    std::vector<FocusedSlot> out;
    for (int i = 0; i < n; ++i) out.push_back(focusedSlot(columnCellLeft(m, n, i), m.cellWidth, g.layoutWidth, viewWidth_, g.cardScale));
    return out;
}

// The harness's view probe, once the window's role is known.
void ConversationModel::startProbe() {
#ifdef LINTRA_TEST_HOOKS
    const QString dir = qEnvironmentVariable("LINTRA_TEST_VIEW_PROBE_DIR");
    // Called from both attach and setViewItem, so the flag keeps the probe from starting twice. It
    // needs the view item and a directory named in the environment.
    if (viewItem_ && !dir.isEmpty() && !probing_) {
        probing_ = true;
        startViewProbe(viewItem_, dir, audience_ ? QStringLiteral("audience") : QStringLiteral("main"));
    }
#endif
}

// Null for an id without a cell here, and for the empty id, which is never entered in the map.
ConversationCell* ConversationModel::cellOf(const QString& msgId) const { return cellById_.value(msgId); }

}  // namespace lintra
