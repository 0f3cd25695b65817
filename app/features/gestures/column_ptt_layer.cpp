/*
 * Turns a pointer held on one column into a push-to-talk press and gives the mic back when the
 * last pointer lifts or the layer is destroyed. pointerDown() starts the hold timer,
 * pointerMoved() drops the hold if the finger strays, and commit() asks for the mic when the timer
 * fires. What commit() obtained is kept in members, so the release goes to the same holder even if
 * the mic mode has changed meanwhile.
 */
#include "app/features/gestures/column_ptt_layer.h"

#include "app/design/controls/anchored_toast.h"
#include "app/design/controls/touch_feedback.h"
#include "app/domain/settings/mic_activation_mode.h"
#include "app/features/audio/engagement/mic_engagement.h"
#include "app/features/audio/mic_projections/mic_projections.h"
#include "app/features/guides/ptt_guidance.h"
#include "app/features/session/ui/column_orientation.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/infrastructure/logging/event_log.h"

#include <QPointer>

#include <cmath>

namespace lintra {

ColumnPttLayer::ColumnPttLayer(Container& c, int colN) : c_(c), colN_(colN), hold_(c.scheduler()) {}

ColumnPttLayer::~ColumnPttLayer() {
    *alive_ = false;
    // The timer's callback captures this, so it must not fire after destruction.
    hold_.cancel();
    handBackMic(QStringLiteral("disposed"), true);
    if (refused_) {
        QPointer<PttRefusedNotifier> refused(refused_);
        refused_ = nullptr;
        const int colN = colN_;
        // Captures copies and a guarded pointer, since the layer is gone and the notifier may be
        // too when this runs.
        c_.scheduler().post([refused, colN] {
            if (refused) refused->clear(colN);
        });
    }
}

void ColumnPttLayer::pointerDown(int id, QPointF position) {
    MicProjections& mic = c_.read(micProjectionsProvider);
    if (mic.pttButtonState(colN_).state() == PttButtonState::vexaWaiting) {
        c_.read(anchoredToastProvider).show(ToastRequest{QStringLiteral("Please wait for Vexa-Response to complete.")});
        return;
    }
    // A pointer turned away here or above never enters pointers_, so its later lift is ignored.
    if (!mic.areaPttArmed(colN_).state()) return;
    pointers_.insert(id);
    // A further finger neither restarts the timer nor becomes primary, but it does keep a press
    // going until it lifts.
    if (!pressing_ && !hold_.isActive()) {
        primary_ = id;
        primaryStart_ = primaryAt_ = position;
        hold_.start(kPttHoldMs, [this] { commit(); });
    }
}

void ColumnPttLayer::pointerMoved(int id, QPointF position) {
    // Movement counts only while the hold is pending; after the press the finger may wander.
    if (id != primary_ || !hold_.isActive()) return;
    primaryAt_ = position;
    const QPointF d = position - primaryStart_;
    // Straight-line distance from where the finger went down, not path length: 3 across and 4 down
    // count as 5.
    if (std::hypot(d.x(), d.y()) > kPttHoldSlop) {
        hold_.cancel();
        primary_.reset();
    }
}

void ColumnPttLayer::commit() {
    if (pointers_.isEmpty() || pressing_) return;
    if (c_.read(columnTurnProvider).state().count(colN_)) return;  // two fingers are on the column
    if (c_.read(speechHoldingFeedProvider).state()) return;
    const Settings settings = c_.read(settingProvider).state();
    const bool vad = MicActivationMode::isVad(settings.micActivationMode);
    PttTriggeredNotifier& ptt = c_.read(pttTriggeredProvider);
    // False only when the column was already triggered outside voice activation; guidance and
    // touch feedback are then skipped.
    const bool fresh = vad || !ptt.state().contains(colN_);
    bool pressed = false;
    MicEngagementNotifier& engagement = c_.read(micEngagementProvider);
    if (vad) {
        std::optional<int> resume;
        if (c_.read(micProjectionsProvider).uniMicMode().state() && settings.stopVadFollowingPtt) {
            resume = settings.resolvedVadActiveColumn();
        }
        pressed = engagement.holdStart(colN_, resume);
    } else {
        // Read before press(), so it tells how the column stood before this hold. A borrowed press
        // is not released by handBackMic().
        borrowed_ = !fresh && ptt.acquired(colN_);
        pressed = ptt.press(colN_);
    }
    if (!pressed) {
        borrowed_ = false;
        if (!vad) {
            // The refusal mark stays until the last pointer lifts or the layer is destroyed.
            refused_ = &c_.read(pttRefusedProvider);
            refused_->mark(colN_);
        }
        return;
    }
    vadPress_ = vad;
    ptt_ = vad ? nullptr : &ptt;
    engagement_ = vad ? &engagement : nullptr;
    displayN_ = settings.colDisplayNumber(colN_);
    pressing_ = true;
    if (fresh && settings.micActivationMode == MicActivationMode::pushToTalk) c_.read(pttGuidanceProvider).areaHeld();
    EventLog::col(c_.read(appLogProvider), displayN_)
        .info(QStringLiteral("PttPressed"), {{QStringLiteral("lang"), settings.getColumnSetting(colN_).language},
                                            {QStringLiteral("via"), QStringLiteral("area")}});
    if (fresh) {
        feedback_ = &c_.read(touchFeedbackProvider);
        feedback_->pttPress(colN_, primaryAt_);
    }
}

void ColumnPttLayer::pointerUp(int id, QPointF position, bool cancelled) {
    if (id == primary_) {
        // Lifting the primary finger early ends the pending hold even if another finger is still
        // down.
        hold_.cancel();
        primary_.reset();
    }
    // The press lasts until the last admitted pointer is up, whichever finger began it.
    if (!pointers_.remove(id) || !pointers_.isEmpty()) return;
    hold_.cancel();
    if (refused_) {
        refused_->clear(colN_);
        refused_ = nullptr;
    }
    release(cancelled ? QStringLiteral("area_cancel") : QStringLiteral("area_up"), position);
}

void ColumnPttLayer::release(const QString& reason, QPointF position) {
    if (!pressing_) return;
    // Copied first because handBackMic() clears the member.
    TouchFeedback* feedback = feedback_;
    handBackMic(reason, false);
    if (feedback) feedback->pttRelease(colN_, position);
}

void ColumnPttLayer::handBackMic(const QString& reason, bool deferred) {
    if (!pressing_) return;
    const bool vad = vadPress_;
    PttTriggeredNotifier* ptt = borrowed_ ? nullptr : ptt_;
    MicEngagementNotifier* engagement = engagement_;
    // The members are cleared before the holder is called, so a second call returns at the check
    // above.
    pressing_ = false;
    vadPress_ = false;
    borrowed_ = false;
    ptt_ = nullptr;
    engagement_ = nullptr;
    feedback_ = nullptr;
    EventLog::col(c_.read(appLogProvider), displayN_).debug(QStringLiteral("PttReleased"), {{QStringLiteral("reason"), reason}});
    const int colN = colN_;
    // The holders may be gone by the time a deferred hand-back runs.
    auto letGo = [vad, ptt = QPointer<PttTriggeredNotifier>(ptt), engagement = QPointer<MicEngagementNotifier>(engagement), colN] {
        if (vad && engagement) engagement->holdRelease(colN);
        else if (ptt) ptt->release(colN);
    };
    // The destructor takes the posted path; letGo holds no reference to the layer, so it can run
    // afterwards.
    if (deferred) c_.scheduler().post(letGo);
    else letGo();
}

}  // namespace lintra
