/*
 * Turns key events and controller values into binding strings and decides whether each press cuts,
 * starts a hold, is learned or is only observed. Both input paths publish the binding through
 * observe() before they act, so the dialog sees it in whichever mode the router is in. Held keys
 * and controls are remembered from press to release, so that one press acts once and its release
 * can be matched to it. The mode flags live in the published state, while the keys and the control
 * that tell when a learned press is over stay private. Teardown runs the outstanding releases
 * before the alive flag drops.
 */
#include "app/features/audio/cut_input/cut_input_router.h"

#include "platform/toolkit/async.h"

#include <QStringList>

#include <algorithm>

namespace lintra {

QString describeCutBinding(const QString& binding) {
    if (binding.startsWith(QLatin1String("key:"))) {
        QStringList labels;
        for (const QString& part : binding.mid(4).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            const int id = part.toInt(&ok);
            // A part that is not a number, or whose key has no label, is shown as it stands:
            // "key:65,x" reads "A + x".
            const QString label = ok ? logicalKeyLabel(id) : QString();
            labels << (label.isEmpty() ? part : label);
        }
        return labels.join(QStringLiteral(" + "));
    }
    if (binding.startsWith(QLatin1String("pad:"))) return binding.mid(4);
    return binding;
}

QString cutBindingElement(const QString& binding) {
    QString e = binding;
    if (e.startsWith(QLatin1String("pad:"))) {
        // "button:" is only looked for behind "pad:", so "pad:button:a" gives "a", "pad:raw:7"
        // gives "raw:7" and "key:65" comes back whole.
        e = e.mid(4);
        if (e.startsWith(QLatin1String("button:"))) e = e.mid(7);
    }
    return e;
}

CutInputRouter::~CutInputRouter() { dispose(); }

void CutInputRouter::setLearning(bool on) {
    CutRouterState s = state();
    s.learning = on;
    setState(std::move(s));
}

bool CutInputRouter::handleKeyboard(const CutKeyEvent& event, const QSet<int>& pressedLogicalKeys) {
    // Read before anything changes: the key-up that ends learning is still swallowed, because this
    // copy stays true.
    const bool learning = state().learning;
    if (event.phase == CutKeyPhase::up) {
        downKeys_.remove(event.physicalKey);
        if (learning && state().learnedBinding && state().learnedBinding->startsWith(QLatin1String("key:"))) {
            const QSet<int> held = collapseModifierKeys(pressedLogicalKeys);
            // With Control and A learned, letting go of A does not finish the chord while Control
            // is still held.
            const bool anyHeld = std::any_of(learnKeys_.cbegin(), learnKeys_.cend(), [&](int k) { return held.contains(k); });
            if (!anyHeld) setLearning(false);  // the chord is complete
        }
        if (consumedKeys_.remove(event.physicalKey)) return true;
        return learning;
    }
    // Leaves downKeys_ alone, so a real press of the same key afterwards still counts as new.
    if (event.synthesized) return learning || consumedKeys_.contains(event.physicalKey);
    if (event.phase == CutKeyPhase::repeat || downKeys_.contains(event.physicalKey)) {
        // A held chord cuts once; its repeats and its key-up are swallowed with it.
        return consumedKeys_.contains(event.physicalKey) || learning;
    }
    // Recorded ahead of the early returns below, so a second down without an up is treated as a
    // repeat whatever this press led to.
    downKeys_.insert(event.physicalKey);
    if (event.deviceType == QLatin1String("gamepad")) return false;  // the controller path has it
    const QSet<int> keys = collapseModifierKeys(pressedLogicalKeys);
    if (keys.isEmpty()) return learning;
    if (std::all_of(keys.cbegin(), keys.cend(), isModifierKey)) return learning;
    const QString binding = keyboardCutBinding(keys);
    observe(binding);
    // Each further press replaces the candidate with the whole held set: with A held, pressing B
    // turns "key:65" into "key:65,66".
    if (state().learning) {
        learnKeys_ = keys;
        consumedKeys_.insert(event.physicalKey);
        return true;
    }
    if (state().configuring) return false;  // the dialog tests inputs without acting
    if (callbacks_.bindings().contains(binding)) {
        consumedKeys_.insert(event.physicalKey);
        cut(binding, std::nullopt);
        return true;
    }
    return false;
}

void CutInputRouter::handleController(const QString& controllerId, const QString& element, double value) {
    const Control pair{controllerId, element};
    const bool held = heldControls_.contains(pair);
    // Two thresholds keep a wavering trigger from pressing repeatedly: from rest 0.5 does nothing
    // and 0.65 presses, then 0.4 still counts as held and 0.25 releases.
    const bool down = held ? value > kUpAt : value >= kDownAt;
    if (down == held) return;
    const QString binding = QStringLiteral("pad:") + element;
    if (down) {
        heldControls_.insert(pair);
        if (state().learning) learnControl_ = pair;
        observe(binding);
        if (state().configuring) return;
        if (callbacks_.bindings().contains(binding)) {
            cut(binding, controllerId);
        } else if (callbacks_.onControlPress) {
            // A cut binding takes precedence over a hold. The returned release is stored under
            // this pair and runs when the control goes up, its controller disconnects or all holds
            // are released.
            if (std::optional<Release> r = callbacks_.onControlPress(element, controllerId)) controlReleases_.insert(pair, *r);
        }
        return;
    }
    heldControls_.remove(pair);
    // take() removes the release before it runs, so it cannot run a second time.
    if (Release r = controlReleases_.take(pair)) r();
    if (state().learning && learnControl_ == pair && state().learnedBinding == binding) setLearning(false);
}

void CutInputRouter::observe(const QString& binding) {
    CutRouterState s = state();
    s.lastInput = binding;
    if (s.learning) s.learnedBinding = binding;
    ++s.observed;
    setState(std::move(s));
}

void CutInputRouter::cut(const QString& binding, std::optional<QString> controllerId) {
    // Not rate-limited: every new press of a mapped input splits again.
    auto onError = [this, alive = aliveFlag()](std::exception_ptr e) {
        // The task may outlive the router, so the shared flag is tested before anything is reached
        // through this.
        if (*alive && callbacks_.onCutError) callbacks_.onCutError(e, QStringLiteral("CutInputRouter.cut"));
    };
    try {
        // onCut can throw before it hands over a task; the catch below sends that to the same
        // handler as a failure inside the task.
        QCoro::Task<> task = callbacks_.onCut(binding, std::move(controllerId));
        spawn(std::move(task), onError);
    } catch (...) {
        onError(std::current_exception());
    }
}

void CutInputRouter::learn() {
    CutRouterState s = state();
    // Without a candidate, a key-up cannot end learning before a new press has been observed.
    s.learnedBinding.reset();
    s.learning = true;
    setState(std::move(s));
}

void CutInputRouter::cancelLearning() {
    learnKeys_.clear();
    learnControl_.reset();
    CutRouterState s = state();
    s.learnedBinding.reset();
    s.learning = false;
    setState(std::move(s));
}

void CutInputRouter::beginConfiguration() {
    CutRouterState s = state();
    s.configuring = true;
    setState(std::move(s));
    cancelLearning();
    // A push-to-talk held while the dialog opens ends here; presses made during configuration
    // return before onControlPress.
    releaseControllerHolds();
}

void CutInputRouter::endConfiguration() {
    CutRouterState s = state();
    s.configuring = false;
    setState(std::move(s));
    cancelLearning();
}

void CutInputRouter::releaseControllerHolds() {
    // Still-held pairs stay held: a button does nothing more until it is released and pressed again.
    const QList<Release> releases = controlReleases_.values();
    // Cleared before the copies run, so a release that calls back into the router finds nothing
    // left to run again.
    controlReleases_.clear();
    for (const Release& r : releases) {
        if (r) r();
    }
}

void CutInputRouter::controllerUnavailable() {
    releaseControllerHolds();
    // With no controller candidate yet, learning goes on and a key can still be learned.
    if (state().learning && state().learnedBinding && state().learnedBinding->startsWith(QLatin1String("pad:"))) {
        setLearning(false);
    }
}

void CutInputRouter::disconnect(const QString& controllerId) {
    // A copy, because the loop removes from the set it came from.
    const QList<Control> pairs(heldControls_.cbegin(), heldControls_.cend());
    for (const Control& p : pairs) {
        if (p.first != controllerId) continue;
        heldControls_.remove(p);
        if (Release r = controlReleases_.take(p)) r();
    }
    if (state().learning && learnControl_ && learnControl_->first == controllerId && state().learnedBinding &&
        state().learnedBinding->startsWith(QLatin1String("pad:"))) {
        setLearning(false);
    }
}

void CutInputRouter::dispose() {
    if (disposed_) return;
    disposed_ = true;
    releaseControllerHolds();
    *alive_ = false;
    // Qualified because the class's own disconnect() hides the one from QObject.
    QObject::disconnect(this, nullptr, nullptr, nullptr);
}

}  // namespace lintra
