/*
 * Fades newly arrived or edited text in by tying ranges of it (bands) to timed strokes. begin and
 * update place the bands, the ticker drives onTick to move the clock and drop bands whose stroke
 * has run out, and runs and decor turn the remaining bands into things to draw. Several bands may
 * share one stroke, and a stroke may hold a shader on loan from program_. The band list changes
 * only through replace, which hands back shaders no longer needed, and the ticker is then started
 * or stopped to match whether bands remain.
 */
#include "app/features/live_text/live_text_state.h"

#include <atomic>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace lintra {
namespace {

// Rounds toward negative infinity where plain division truncates: floorDiv(-5, 40) is -1, not 0.
// Back-dated strokes can start before time zero, and truncation would fold the slots on both sides
// of zero into one. b must not be zero.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

// The mask keeps the result in 0 to 1023, for negative times too. For example, 80000 us and start
// 5 give slot 5, then 5 * 31 + 5 = 160.
int inkStrokeSeed(std::int64_t atUs, int start) {
    const std::int64_t ms = atUs / 1000;  // whole milliseconds, toward zero
    const std::int64_t slot = ms / 16;    // toward zero
    return int((slot * 31 + start) & 0x3FF);
}

double inkEaseOut(double p) {
    p = std::clamp(p, 0.0, 1.0);
    if (p <= 0 || p >= 1) return p;
    // x(s) = 3(1-s)s^2 * 0.58 + s^3 = 1.74 s^2 - 0.74 s^3 rises monotonically on [0, 1]: solve
    // x(s) = p by Newton's steps kept inside a bisection's bracket, then take y(s). Every run of
    // every stroke asks this at every frame (twice: to find what moved, then to paint it), and
    // bisecting alone took forty steps.
    double lo = 0, hi = 1, s = std::sqrt(p / 1.74);
    for (int i = 0; i < 40; ++i) {
        const double f = (1.74 - 0.74 * s) * s * s - p;
        if (f < 0)
            lo = s;
        else
            hi = s;
        if (std::abs(f) < 1e-15 || hi - lo < 1e-15) break;
        // Where the slope is not positive, lo - 1 falls outside the bracket on purpose, so the
        // next line takes the midpoint instead. For p = 0.5 the steps go 0.536, 0.629, 0.626, and
        // the result is about 0.685.
        const double slope = (3.48 - 2.22 * s) * s;
        double next = slope > 0 ? s - f / slope : lo - 1;
        if (!(next > lo && next < hi)) next = (lo + hi) / 2;
        s = next;
    }
    return 3 * (1 - s) * s * s + s * s * s;
}

LiveTextState::LiveTextState(FrameSource& frames, std::function<std::int64_t()> nowMs, TranscriptInkProgram* program)
    : ticker_(frames, [this](std::int64_t e) { onTick(e); }), nowMs_(std::move(nowMs)), program_(program) {
    touch();
}

void LiveTextState::touch() {
    // The counter is shared by all instances, so no two calls get the same number, even from
    // different objects.
    static std::atomic<std::uint64_t> next{0};
    revision_ = ++next;
}

LiveTextState::~LiveTextState() {
    // Returns the shaders still on loan, so program_, when not null, must outlive this object.
    replace({});
    ticker_.stop();
}

std::int64_t LiveTextState::durationUs() const {
    const int ms = in_.ink ? transcriptInkSpec(in_.ink->ink).durationMs : kPlainDurationMs;
    return std::int64_t(ms) * 1000;
}

// Gives an age only while the arrival is recent: with a 600 ms duration, ages 0 to 919 count and
// 920 does not. An arrival time ahead of the clock counts as age 0.
std::optional<std::int64_t> LiveTextState::arrivalAgeMs() const {
    if (!in_.arrivedAtMs) return std::nullopt;
    const std::int64_t now = nowMs_ ? nowMs_() : 0;
    const std::int64_t age = std::max<std::int64_t>(0, now - *in_.arrivedAtMs);
    if (age < durationUs() / 1000 + 320) return age;
    return std::nullopt;
}

// Gives each unit of [a, b) a start time, rounded down to a slot so that units in one slot share a
// stroke. Unit lengths are summed into text positions, so they must add up to b - a.
std::vector<InkBand> LiveTextState::placeBands(const std::vector<InkBand>& old, int a, int b, std::int64_t startUs) const {
    const QString slice = in_.text.mid(a, b - a);
    const QList<int> units = in_.words ? in_.words->split(slice) : graphemeLengths(slice);
    const std::int64_t n = units.size();
    std::vector<InkBand> out;
    if (n == 0) return out;
    std::int64_t d = startUs;
    // New text does not start before the strokes of the text ahead of it.
    for (const InkBand& band : old)
        if (band.end <= a) d = std::max(d, band.stroke->atUs);
    std::int64_t spread = kSlotUs * (n - 1);
    const std::int64_t cap = startUs + kSpreadCapUs;
    // The pace is one slot per unit until the last start would pass the cap; then the units are
    // squeezed closer. If slots were 40 ms and the cap 400 ms, 21 units would need 800 ms and get
    // 400, a step of 20 ms. When d is already at or past the cap, all units start together at d.
    if (cap < d + spread) spread = d < cap ? cap - d : 0;
    std::map<std::int64_t, std::shared_ptr<InkStroke>> strokes;
    for (const InkBand& band : old) strokes.emplace(band.stroke->atUs, band.stroke);
    const std::int64_t duration = durationUs();
    int p = a;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t offset = n == 1 ? 0 : (spread * i) / (n - 1);
        const std::int64_t t = floorDiv(d + offset, kSlotUs) * kSlotUs;
        const int len = units[int(i)];
        // A back-dated unit whose fade would already be over gets no band and draws as plain text,
        // but p must still move past it.
        if (elapsed_ - t < duration) {
            auto it = strokes.find(t);
            if (it == strokes.end()) {
                auto stroke = std::make_shared<InkStroke>();
                stroke->atUs = t;
                stroke->seed = inkStrokeSeed(t, p);
                it = strokes.emplace(t, std::move(stroke)).first;
            }
            out.push_back({p, p + len, it->second});
        }
        p += len;
    }
    return out;
}

void LiveTextState::replace(std::vector<InkBand> next) {
    // Strokes are compared by address, since a stroke lives on if even one of its bands does.
    std::set<const InkStroke*> kept;
    for (const InkBand& b : next) kept.insert(b.stroke.get());
    for (const InkBand& b : bands_) {
        if (kept.count(b.stroke.get()) || !b.stroke->shader) continue;
        if (program_) program_->give(*b.stroke->shader);
        // Clearing the shader here keeps a second band of the same stroke from giving it back
        // twice.
        b.stroke->shader.reset();
    }
    bands_ = std::move(next);
}

void LiveTextState::syncTicker() {
    if (!bands_.empty() && !ticker_.running())
        ticker_.start();
    else if (bands_.empty() && ticker_.running())
        ticker_.stop();
}

void LiveTextState::begin(const LiveTextInputs& inputs, bool motion) {
    touch();
    in_ = inputs;
    begun_ = true;
    if (in_.ink && !in_.text.isEmpty() && motion) {
        if (const auto age = arrivalAgeMs()) {
            // The start is back-dated by the age, so text that arrived 100 ms ago opens 100 ms
            // into its fade. in_ must already be set, as arrivalAgeMs and placeBands read it.
            replace(placeBands({}, 0, int(in_.text.size()), elapsed_ - *age * 1000));
            syncTicker();
        }
    }
}

void LiveTextState::update(const LiveTextInputs& next, bool motion) {
    touch();
    if (!begun_) {
        begin(next, motion);
        return;
    }
    const LiveTextInputs old = in_;
    in_ = next;
    const bool applies = motion && (next.ink || (next.animateAppend && !old.ink));
    if (!applies) {
        replace({});
        syncTicker();
        return;
    }
    if (next.text == old.text) {
        syncTicker();
        return;
    }
    // The ticker is stopped only when no bands are left, so resetting the clock cannot shift a
    // running stroke.
    if (!ticker_.running()) elapsed_ = 0;
    const LiveTextEditRange edit = liveTextEdit(old.text, next.text);
    const bool appended = next.text.startsWith(old.text);
    const int b = appended ? liveTextFadeStart(old.text, next.text) : edit.start;
    const int oldLen = int(old.text.size());
    std::vector<InkBand> moved;
    if (next.ink || appended) {
        for (const InkBand& band : bands_)
            for (auto [s, e] : liveTextShift(band.start, band.end, edit)) {
                // A band that reached the old end now ends at b, where the band for the new text
                // takes over.
                if (appended && e == oldLen) e = b;
                moved.push_back({s, e, band.stroke});
            }
    }
    if (!next.ink) {
        if (appended && next.animateAppend && b < edit.newEnd) {
            auto stroke = std::make_shared<InkStroke>();
            stroke->atUs = elapsed_;
            stroke->seed = inkStrokeSeed(elapsed_, b);
            moved.push_back({b, edit.newEnd, stroke});
        }
    } else {
        // The first text counts as new only if it arrived recently, and is back-dated; later
        // changes start at the current time.
        const std::optional<std::int64_t> age = old.text.isEmpty() ? arrivalAgeMs() : std::optional<std::int64_t>(0);
        const bool animateNew = old.text.isEmpty() ? age.has_value()
                                : appended        ? (next.animateAppend || next.animateEdits)
                                                  : next.animateEdits;
        if (animateNew && b < edit.newEnd) {
            // Passing the moved bands lets new units queue behind running strokes and join one
            // that starts in the same slot.
            std::vector<InkBand> placed = placeBands(moved, b, edit.newEnd, elapsed_ - age.value_or(0) * 1000);
            moved.insert(moved.end(), placed.begin(), placed.end());
        }
    }
    // runs walks the bands from left to right and fills the gaps between them, so they must be in
    // order of start.
    std::stable_sort(moved.begin(), moved.end(), [](const InkBand& x, const InkBand& y) { return x.start < y.start; });
    replace(std::move(moved));
    syncTicker();
}

void LiveTextState::onTick(std::int64_t elapsedUs) {
    touch();
    elapsed_ = elapsedUs;
    const std::int64_t duration = durationUs();
    std::vector<InkBand> keep;
    for (const InkBand& b : bands_)
        if (elapsed_ - b.stroke->atUs < duration) keep.push_back(b);
    replace(std::move(keep));
    if (bands_.empty()) ticker_.stop();
    if (onChanged) onChanged();
}

// Covers the whole text in order: with 10 characters and a band on [4, 7), the runs are [0, 4),
// [4, 7) and [7, 10). It is not const because it takes shaders for strokes as they begin.
std::vector<LiveRun> LiveTextState::runs() {
    const QString& text = in_.text;
    std::vector<LiveRun> out;
    if (bands_.empty()) {
        out.push_back({1.0, std::nullopt, text, 0, int(text.size())});
        return out;
    }
    // Neighbouring bands of one stroke draw as one run.
    std::vector<InkBand> merged;
    for (const InkBand& b : bands_) {
        if (!merged.empty() && merged.back().end == b.start && merged.back().stroke == b.stroke)
            merged.back().end = b.end;
        else
            merged.push_back(b);
    }
    const std::int64_t duration = durationUs();
    int at = 0;
    for (const InkBand& b : merged) {
        if (b.start > at) out.push_back({1.0, std::nullopt, text.mid(at, b.start - at), at, b.start});
        // Negative for a stroke that has not begun yet, which the clamp below turns into alpha 0,
        // so its text stays hidden until its turn.
        const double p = double(elapsed_ - b.stroke->atUs) / double(duration);
        InkStroke& s = *b.stroke;
        if (in_.ink && p > 0 && !s.shaderTaken && in_.ink->wantsShader() && p < 1) {
            // Set even if no shader is obtained, so a stroke asks only once and does not switch
            // from a plain fade to a shader midway.
            s.shaderTaken = true;
            if (program_) s.shader = program_->take();
        }
        LiveRun run;
        run.alpha = inkEaseOut(std::clamp(p, 0.0, 1.0));
        if (in_.ink && p > 0 && s.shader)
            run.foreground = transcriptInkPaint(*s.shader, in_.ink->ink, in_.ink->colour, in_.ink->fontSize, std::clamp(p, 0.0, 1.0));
        run.text = text.mid(b.start, b.end - b.start);
        run.start = b.start;
        run.end = b.end;
        out.push_back(std::move(run));
        at = b.end;
    }
    if (at < text.size()) out.push_back({1.0, std::nullopt, text.mid(at), at, int(text.size())});
    return out;
}

std::vector<InkDecorEntry> LiveTextState::decor(bool motion) const {
    std::vector<InkDecorEntry> out;
    if (!motion || !in_.ink || !in_.ink->wantsShader()) return out;
    const TranscriptInkSpec& spec = transcriptInkSpec(in_.ink->ink);
    if (!spec.decor) return out;
    const bool flare = *spec.decor == InkDecor::flare;
    std::vector<const InkStroke*> order;
    std::map<const InkStroke*, QList<std::pair<int, int>>> spans;
    for (const InkBand& b : bands_) {
        // A flare needs a stroke that holds its shader, and shaders are taken in runs, so runs has
        // to come first for a new stroke to show one.
        if (flare && !b.stroke->shader) continue;
        auto [it, fresh] = spans.try_emplace(b.stroke.get());
        // The map sorts by address, so this list keeps the strokes in text order. A stroke split
        // over several bands still gives one entry with all its spans.
        if (fresh) order.push_back(b.stroke.get());
        it->second.push_back({b.start, b.end});
    }
    const double duration = double(durationUs());
    for (const InkStroke* s : order) {
        const double t = double(elapsed_ - s->atUs) / duration;
        if (t > 0 && t < 1) out.push_back({s->seed, spans[s], t});
    }
    return out;
}

}  // namespace lintra
