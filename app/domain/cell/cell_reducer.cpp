/*
 * Works out what a cell becomes when one event reaches it, and which timer or network work the
 * caller must then start or stop. The event's type picks one overload of the visitor, which
 * inspects the current state and either hands it back or builds the next one together with its
 * effects. Sequence numbers decide whether one answer may replace another. When work breaks off,
 * shared helpers try to keep readable text before settling for an empty or failed cell. Nothing is
 * remembered between calls, so the caller has to pass the returned state into the next one.
 */
#include "app/domain/cell/cell_reducer.h"

namespace lintra::cell {

namespace {

Reduction unchanged(const CellState& s) { return Reduction{s, {}, false}; }
// Reports a change without comparing, so changed is true even when next equals the current state.
Reduction to(CellState next, std::vector<Effect> effects) { return Reduction{std::move(next), std::move(effects), true}; }

// Goes with transitions that stop waiting, so that a timer armed for the old state does not fire
// into the new one.
std::vector<Effect> ct(const QString& id) { return {CancelTimeout{id}}; }
std::vector<Effect> st(const QString& id, int colN, MonoMs at) { return {ScheduleTimeout{id, colN, at}}; }
std::vector<Effect> sr(const QString& id, int colN, MonoMs at) { return {ScheduleRetry{id, colN, at}}; }

// Source states rely on never holding blank text; should one slip through, end as the idle cell
// rather than fail.
CellState polishedOrIdle(const QString& text, int originColN, SourceMode origin) {
    if (auto p = Polished::of(text, originColN, origin)) return *p;
    return Idle{};
}

// Sequence number of an answer state: forcedSeq for Salvaged and Retrying.
std::int64_t answerSeq(const CellState& s) {
    if (auto* r = std::get_if<Rendered>(&s)) return r->seq;
    if (auto* r = std::get_if<Salvaged>(&s)) return r->forcedSeq;
    if (auto* r = std::get_if<Retrying>(&s)) return r->forcedSeq;
    if (auto* r = std::get_if<Rendering>(&s)) return r->seq;
    // States without an answer count as 0, so any positive seq is newer.
    return 0;
}

CellKind answerKind(const CellState& s) {
    if (auto* r = std::get_if<Rendered>(&s)) return r->kind;
    if (auto* r = std::get_if<Salvaged>(&s)) return r->kind;
    if (auto* r = std::get_if<Retrying>(&s)) return r->kind;
    if (auto* r = std::get_if<Rendering>(&s)) return r->kind;
    return CellKind::translate;
}

// Ends a cell with whatever text is left.
Reduction exhaust(const QString& msgId, const QString& text, const CellState& s, bool warned = false) {
    // Readable text survives as Salvaged. Rendering and Retrying pass on their seq as well,
    // because a later landing must exceed it to replace the salvaged text.
    if (!isBlank(text)) {
        CellKind kind = CellKind::translate;
        std::int64_t seq = 0;
        if (std::holds_alternative<Rendering>(s) || std::holds_alternative<Retrying>(s)) {
            kind = answerKind(s);
            seq = answerSeq(s);
        }
        return to(Salvaged{text, seq, kind, originColNOf(s), originOf(s), warned}, ct(msgId));
    }
    if (isSource(s)) return to(Idle{}, ct(msgId));
    return to(Failed{originColNOf(s), originOf(s)}, ct(msgId));
}

// A translate that streamed nothing readable falls back on the text it was replacing, marked as
// warned. With a blank streamText and priorText "Hello" it ends as Salvaged "Hello"; a summary in
// the same position ends as Failed, since its priorText is not consulted.
Reduction giveUp(const QString& msgId, const Rendering& r) {
    if (r.kind == CellKind::translate && isBlank(r.streamText) && !isBlank(r.priorText))
        return exhaust(msgId, r.priorText, r, true);
    return exhaust(msgId, r.streamText, r, false);
}

// Seals what the cell currently shows: for Polishing that is the streamed text laid over the
// source text, even if the polish is only half done. Listening has no text and therefore becomes
// Idle.
Reduction sealStalledSource(const QString& msgId, const CellState& s) {
    const QString text = textOf(s);
    if (isBlank(text)) return to(Idle{}, ct(msgId));
    return to(Polished{text, originColNOf(s), originOf(s)}, ct(msgId));
}

// Decides whether a new request may take over the cell. The tests run from the states that ignore
// seq to those that compare it, and by the last step Rendering is the only state left, which is
// what makes the unchecked std::get valid.
bool canOpen(const CellState& s, std::int64_t seq, CellKind kind) {
    if (isSource(s)) return kind == CellKind::backfill;
    if (std::holds_alternative<Idle>(s) || std::holds_alternative<Failed>(s)) return true;
    // A short preview must not push out an answer of another kind, however new its seq is.
    const bool previewOverReal = kind == CellKind::shortPreview && answerKind(s) != CellKind::shortPreview;
    if (std::holds_alternative<Rendered>(s) || std::holds_alternative<Salvaged>(s))
        return !previewOverReal && answerSeq(s) < seq;
    if (std::holds_alternative<Retrying>(s)) return !previewOverReal;
    const auto& r = std::get<Rendering>(s);
    // A Rendering with seq 0 and no streamed text gives way to any request, even a preview.
    if (r.seq == 0 && r.streamText.isEmpty()) return true;
    // An equal or older seq is refused, except when a real answer replaces a running preview. Over
    // a translate with seq 7, another translate needs 8; over a preview with seq 7, a translate
    // with seq 5 may open.
    const bool notNewer = r.seq >= seq && (kind == CellKind::shortPreview || r.kind != CellKind::shortPreview);
    return !previewOverReal && !notNewer;
}

Reduction land(const CellState& s, const TranslateLanded& e) {
    if (std::holds_alternative<Rendered>(s) || std::holds_alternative<Salvaged>(s)) {
        // An equal seq is refused too, so a repeated landing leaves the settled text alone.
        if (answerSeq(s) >= e.seq) return unchanged(s);
        if (e.kind == CellKind::shortPreview && answerKind(s) != CellKind::shortPreview) return unchanged(s);
        if (auto r = Rendered::of(e.text, e.seq, e.kind, originColNOf(s), originOf(s))) return to(*r, {});
        return unchanged(s);
    }
    auto* r = std::get_if<Rendering>(&s);
    if (!r) return unchanged(s);
    // Accepts an equal seq, unlike the settled states above, because the request that opened this
    // Rendering lands under its own number. A preview can finish only a preview.
    if (!(e.seq >= r->seq && (e.kind != CellKind::shortPreview || r->kind == CellKind::shortPreview)))
        return unchanged(s);
    if (!isBlank(e.text)) return to(Rendered{e.text, e.seq, e.kind, r->originColN, r->origin}, ct(e.msgId));
    // A blank preview does not end the stream; the cell keeps rendering with its timer still
    // armed.
    if (e.kind == CellKind::shortPreview) return unchanged(s);
    // The landing brought no text, but what was already streamed is readable and is kept under the
    // landing's seq and kind.
    if (!isBlank(r->streamText))
        return to(Salvaged{r->streamText, e.seq, e.kind, r->originColN, r->origin, false}, ct(e.msgId));
    // An answer declared empty is a result and is not retried. A translate gets its earlier text
    // back; otherwise a given reason leads to Idle and a missing one to Failed.
    if (e.emptyAnswer) {
        if (r->kind == CellKind::translate && !isBlank(r->priorText))
            return to(Salvaged{r->priorText, e.seq, e.kind, r->originColN, r->origin, false}, ct(e.msgId));
        if (!e.emptyReason) return to(Failed{r->originColN, r->origin}, ct(e.msgId));
        return to(Idle{e.emptyReason}, ct(e.msgId));
    }
    // Blank without being declared empty counts as a lost answer, so it is tried again.
    return to(Retrying{QString(), e.seq, e.kind, r->originColN, r->origin}, sr(e.msgId, e.colN, e.retryAt));
}

struct Reducer {
    const CellState& s;

    Reduction operator()(const MarkUncorrected& e) const {
        if (auto* r = std::get_if<Rendering>(&s)) {
            // With nothing readable streamed there is no text to mark, and the request goes on.
            if (isBlank(r->streamText)) return unchanged(s);
            return to(Salvaged{r->streamText, r->seq, r->kind, r->originColN, r->origin, true}, ct(e.msgId));
        }
        if (auto* v = std::get_if<Salvaged>(&s)) {
            if (v->warned) return unchanged(s);
            Salvaged next = *v;
            next.warned = true;
            return to(next, {});
        }
        return unchanged(s);
    }

    Reduction operator()(const ShortUtteranceDiscarded& e) const {
        // The shared idle state stays the very same object, yet the network work is still cancelled.
        if (isSharedIdle(s)) return Reduction{s, {CancelIo{e.msgId}}, false};
        return to(Idle{}, {CancelIo{e.msgId}});
    }

    Reduction operator()(const Vacate& e) const {
        // Streamed or retained text is discarded here, not salvaged. Settled and source cells stay
        // as they are.
        if (std::holds_alternative<Rendering>(s) || std::holds_alternative<Retrying>(s)) return to(Idle{}, ct(e.msgId));
        return unchanged(s);
    }

    Reduction operator()(const FatalError& e) const {
        if (terminal(s)) return unchanged(s);
        if (auto* r = std::get_if<Rendering>(&s)) return giveUp(e.msgId, *r);
        // Takes the complete source text and drops the partial polish, whereas a stall keeps the
        // mixture of both.
        if (auto* p = std::get_if<Polishing>(&s))
            return to(polishedOrIdle(p->sourceText, p->originColN, p->origin), ct(e.msgId));
        // An idle cell has no text to save, so this always yields Failed, with origin column -1.
        if (std::holds_alternative<Idle>(s)) return exhaust(e.msgId, QString(), s);
        if (auto* r = std::get_if<Retrying>(&s)) return exhaust(e.msgId, r->text, s);
        if (std::holds_alternative<Listening>(s) || std::holds_alternative<Captured>(s))
            return sealStalledSource(e.msgId, s);
        return unchanged(s);
    }

    Reduction operator()(const StallTimeout& e) const {
        if (auto* r = std::get_if<Rendering>(&s)) {
            if (!isBlank(r->streamText))
                return to(Salvaged{r->streamText, r->seq, r->kind, r->originColN, r->origin, false}, ct(e.msgId));
            switch (r->kind) {
            case CellKind::shortPreview: return to(Idle{}, ct(e.msgId));
            // These kinds get no second attempt after a silent stall: the blank text makes exhaust
            // return Failed.
            case CellKind::summary:
            case CellKind::backfill: return exhaust(e.msgId, QString(), s);
            case CellKind::translate:
            case CellKind::selfcheck:
                // The seq is carried into the waiting state, so the cell keeps its place in the
                // order until the retry begins.
                return to(Retrying{QString(), r->seq, r->kind, r->originColN, r->origin},
                          sr(e.msgId, e.colN, e.retryAt));
            }
        }
        if (auto* r = std::get_if<Retrying>(&s)) {
            // A blank Retrying cell is still waiting for its retry, and returning no effect leaves
            // that timer armed.
            if (isBlank(r->text)) return unchanged(s);
            return exhaust(e.msgId, r->text, s);
        }
        if (std::holds_alternative<Listening>(s) || std::holds_alternative<Captured>(s) ||
            std::holds_alternative<Polishing>(s))
            return sealStalledSource(e.msgId, s);
        return unchanged(s);
    }

    Reduction operator()(const RetriesExhausted& e) const {
        if (auto* r = std::get_if<Retrying>(&s)) return exhaust(e.msgId, r->text, s);
        return unchanged(s);
    }

    Reduction operator()(const Retry& e) const {
        // The new attempt runs under the event's seq and starts with both texts empty, so text
        // kept while waiting disappears once the retry begins.
        if (auto* r = std::get_if<Retrying>(&s))
            return to(Rendering{QString(), e.seq, r->kind, r->originColN, e.deadline, r->origin, QString()},
                      st(e.msgId, e.colN, e.deadline));
        return unchanged(s);
    }

    Reduction operator()(const RecoverableError& e) const {
        if (auto* r = std::get_if<Rendering>(&s)) {
            // Partial text travels into Retrying so that exhaust can still salvage it if the
            // retries run out.
            if (!e.outlastsHold && (r->kind == CellKind::translate || r->kind == CellKind::selfcheck))
                return to(Retrying{r->streamText, r->seq, r->kind, r->originColN, r->origin},
                          sr(e.msgId, e.colN, e.retryAt));
            return giveUp(e.msgId, *r);
        }
        if (auto* c = std::get_if<Captured>(&s))
            return to(polishedOrIdle(c->text, c->originColN, c->origin), ct(e.msgId));
        if (auto* p = std::get_if<Polishing>(&s))
            return to(polishedOrIdle(p->sourceText, p->originColN, p->origin), ct(e.msgId));
        return unchanged(s);
    }

    Reduction operator()(const ShortPreview& e) const {
        auto* r = std::get_if<Rendering>(&s);
        // Requires the exact seq of the running preview, which keeps text from a superseded
        // preview out.
        if (!r || r->kind != CellKind::shortPreview || r->seq != e.seq || isBlank(e.text)) return unchanged(s);
        Rendering next = *r;
        // Each preview replaces the whole text instead of extending it. Clearing priorText stops
        // the tail of a longer older text from showing behind a short preview.
        next.streamText = e.text;
        next.priorText.clear();
        // The deadline stays as it was, so previews do not postpone the stall timeout.
        return to(next, st(e.msgId, e.colN, r->deadline));
    }

    Reduction operator()(const TranslateLanded& e) const {
        if (e.dropped) {
            if (std::holds_alternative<Rendering>(s)) return to(Idle{}, ct(e.msgId));
            return unchanged(s);
        }
        return land(s, e);
    }

    Reduction operator()(const TranslateDelta& e) const {
        // Only deltas of the running request are appended, and each one moves the stall deadline.
        if (auto* r = std::get_if<Rendering>(&s); r && r->seq == e.seq) {
            Rendering next = *r;
            next.streamText += e.text;
            next.deadline = e.deadline;
            return to(next, st(e.msgId, e.colN, e.deadline));
        }
        if (auto* p = std::get_if<Polishing>(&s); p && p->seq == e.seq) {
            Polishing next = *p;
            next.streamText += e.text;
            // Polishing stores no deadline, so the new one exists only in the effect.
            return to(next, st(e.msgId, e.colN, e.deadline));
        }
        return unchanged(s);
    }

    Reduction operator()(const TranslateOpened& e) const {
        const QString text = textOf(s);
        // A selfcheck over existing source text polishes it in place and keeps the cell's own
        // origin. This test must precede canOpen, which admits only a backfill over a source cell.
        if (e.overwrite && e.kind == CellKind::selfcheck && isSource(s) && !text.isEmpty())
            return to(Polishing{QString(), text, e.seq, originColNOf(s), originOf(s)},
                      st(e.msgId, e.colN, e.deadline));
        if (canOpen(s, e.seq, e.kind))
            return to(Rendering{QString(), e.seq, e.kind, e.originColN, e.deadline, e.origin,
                                e.overwrite ? text : QString()},
                      st(e.msgId, e.colN, e.deadline));
        return unchanged(s);
    }

    Reduction operator()(const SelfcheckLanded& e) const {
        // A blank correction never erases text: the captured or source text becomes final instead,
        // and an already polished cell stays untouched.
        const bool blank = isBlank(e.text);
        if (auto* c = std::get_if<Captured>(&s))
            return to(polishedOrIdle(blank ? c->text : e.text, c->originColN, c->origin), ct(e.msgId));
        if (auto* p = std::get_if<Polishing>(&s))
            return to(polishedOrIdle(blank ? p->sourceText : e.text, p->originColN, p->origin), ct(e.msgId));
        if (auto* p = std::get_if<Polished>(&s)) {
            if (blank) return unchanged(s);
            return to(Polished{e.text, p->originColN, p->origin}, {});
        }
        return unchanged(s);
    }
};

}  // namespace

// The visitor needs an overload for every event type, so a new event without one fails to compile.
Reduction reduceCell(const CellState& state, const CellEvent& event) { return std::visit(Reducer{state}, event); }

QString describe(const Effect& e) {
    struct V {
        QString operator()(const CancelIo& x) const { return "CancelIo(" + x.msgId + ")"; }
        QString operator()(const CancelTimeout& x) const { return "CancelTimeout(" + x.msgId + ")"; }
        QString operator()(const ScheduleTimeout& x) const {
            return "ScheduleTimeout(" + x.msgId + ", colN: " + QString::number(x.colN) +
                   ", at: " + QString::number(x.at) + ")";
        }
        QString operator()(const ScheduleRetry& x) const {
            return "ScheduleRetry(" + x.msgId + ", colN: " + QString::number(x.colN) +
                   ", at: " + QString::number(x.at) + ")";
        }
    };
    return std::visit(V{}, e);
}

}  // namespace lintra::cell
