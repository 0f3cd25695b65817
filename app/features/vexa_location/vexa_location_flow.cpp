/*
 * Decides when the location question may appear, puts it on screen and stores the outcome. A
 * registrar publishes a presenter in a shared holder; the flow takes it from there, refreshes the
 * reader's facts, shows the sheet and, on agreement, requests the platform permission if it is
 * missing before recording consent for the pass. Waiting lets the world change, so conditions are
 * read again after suspensions, and busy_ keeps a second question from starting meanwhile. The
 * pure row function at the end turns the same facts into what the settings row shows and what a
 * tap does.
 */
#include "app/features/vexa_location/vexa_location_flow.h"

#include "app/features/settings/state/setting_provider.h"
#include "app/infrastructure/gateway/auth/completer.h"
#include "platform/toolkit/async.h"

namespace lintra {

const Provider<VexaLocationSheetPresenterState> vexaLocationSheetPresenterProvider{
    "vexaLocationSheetPresenter", [](Container&) { return std::make_unique<VexaLocationSheetPresenterState>(); }};

// One showing of the sheet, shared by the waiting show() and the coroutine that runs the route, so
// it lasts until both are done. Its address also tells one showing from the next.
struct VexaLocationSheetRegistrar::Open {
    Completer<std::optional<VexaLocationSheetAnswer>> answer;
};

VexaLocationSheetRegistrar::VexaLocationSheetRegistrar(Container& c, OpenSheet openSheet, std::function<bool()> isTopRoute)
    : c_(c), openSheet_(std::move(openSheet)), isTopRoute_(std::move(isTopRoute)) {
    auto presenter = std::make_shared<VexaLocationSheetPresenter>();
    std::shared_ptr<bool> alive = alive_;
    // The shared flag outlives the registrar, so a presenter still held elsewhere finds it false
    // before anything is read through `this`.
    presenter->show = [this, alive]() { return show(this, alive); };
    presenter->canShow = [this, alive] { return *alive && isTopRoute_(); };
    presenter_ = presenter;
    c.read(vexaLocationSheetPresenterProvider).set(presenter_);
}

// The flag falls before the open sheet is answered, so a route that ends later no longer reaches
// into this object.
VexaLocationSheetRegistrar::~VexaLocationSheetRegistrar() {
    *alive_ = false;
    // A sheet still open answers nothing.
    if (open_) open_->answer.complete(std::nullopt);
    // The holder is cleared later, through the scheduler. Since clear() compares pointers, a
    // presenter that another registrar has published by then stays in place.
    VexaLocationSheetPresenterPtr mine = std::move(presenter_);
    Container* c = &c_;
    c_.scheduler().schedule(0, [c, mine] {
        if (auto* holder = c->peek(vexaLocationSheetPresenterProvider)) holder->clear(mine);
    });
}

QCoro::Task<std::optional<VexaLocationSheetAnswer>> VexaLocationSheetRegistrar::show(VexaLocationSheetRegistrar* self,
                                                                                    std::shared_ptr<bool> alive) {
    // A call made while a sheet is up gets none at once, which the flow treats like a sheet closed
    // without an answer.
    if (!*alive || self->open_) co_return std::nullopt;
    auto open = std::make_shared<Open>();
    // Must be set before the route starts: QCoro tasks run at once up to their first suspension,
    // so a sheet that ends immediately would otherwise clear open_ too early and leave it set for
    // good.
    self->open_ = open;
    // The route keeps its own copy of the opener: it may outlive the registrar.
    auto run = [](VexaLocationSheetRegistrar* self, std::shared_ptr<bool> alive, std::shared_ptr<Open> open,
                  OpenSheet openSheet) -> QCoro::Task<> {
        QCoro::Task<std::optional<VexaLocationSheetAnswer>> route = openSheet();
        std::optional<VexaLocationSheetAnswer> answer = co_await std::move(route);
        // Freed before the answer is completed, so whoever resumes on the answer already finds
        // sheetOpen() false.
        if (*alive && self->open_ == open) self->open_.reset();
        open->answer.complete(answer);
    };
    QCoro::Task<> task = run(self, alive, open, self->openSheet_);
    spawn(self->c_.scheduler(), std::move(task));
    co_return co_await open->answer.wait();
}

VexaLocationFlow::VexaLocationFlow(Container& c)
    : c_(c), events_(EventLog::named(appLog(c), QStringLiteral("VexaLocation"))) {}

// Every condition must hold for a question nobody requested. askUnprompted calls this before and
// after its refresh; busyIsMine lets the second call pass although the same run has set busy_.
bool VexaLocationFlow::mayAskUnprompted(const VexaLocationSheetPresenter& presenter, bool busyIsMine) const {
    auto& seams = c_.read(vexaLocationSeamsProvider);
    const Settings& s = settings(c_).state();
    const QString pass = c_.read(currentPassIdProvider).state();
    if (!busyIsMine && busy_) return false;
    if (!c_.read(vexaLocationAvailableProvider).state() || pass.isEmpty()) return false;
    if (c_.read(vexaLocationConsentProvider).state().held) return false;
    // present() stores the pass when the sheet is declined, and on agreement before any permission
    // request. Pass A is then not asked again unprompted, while a change to pass B allows a new
    // question. A sheet closed without an answer stores nothing.
    if (s.vexaLocationAskedPass == pass) return false;
    if (!s.vexaMode) return false;
    if (seams.assistantBusy(c_)) return false;
    if (seams.audienceDisplayActive(c_)) return false;
    if (seams.anyColumnSpeaking(c_)) return false;
    if (seams.anyPushToTalk(c_)) return false;
    return presenter.canShow() && seams.inForeground(c_) && !c_.read(deviceLocationReaderProvider).state().lastRefusal;
}

QCoro::Task<> VexaLocationFlow::askUnprompted(QString trigger) {
    VexaLocationSheetPresenterPtr presenter = c_.read(vexaLocationSheetPresenterProvider).state();
    if (!presenter || !mayAskUnprompted(*presenter, false)) co_return;
    busy_ = true;
    try {
        QCoro::Task<LocationFacts> refreshing = c_.read(deviceLocationReaderProvider).refresh();
        const LocationFacts facts = co_await std::move(refreshing);
        // An unknown service state fails this test just like one that is off, but an unknown
        // permission passes. The conditions are checked again because someone may have begun
        // speaking or a display may have been connected during the refresh.
        if (facts.serviceOn == true && facts.permission != LocationPermission::deniedForever &&
            mayAskUnprompted(*presenter, true)) {
            QCoro::Task<> presenting = present(presenter, trigger);
            co_await std::move(presenting);
        }
    } catch (...) {
        // The flag must fall on errors too, or isBusy() would stay true and both ways of asking
        // would stop working.
        busy_ = false;
        throw;
    }
    busy_ = false;
}

// A tap is an explicit request, so an earlier answer, a past refusal or someone speaking does not
// block it. An active audience display still does, before and after the refresh.
QCoro::Task<> VexaLocationFlow::askFromRow() {
    VexaLocationSheetPresenterPtr presenter = c_.read(vexaLocationSheetPresenterProvider).state();
    auto& seams = c_.read(vexaLocationSeamsProvider);
    if (!presenter || busy_ || !c_.read(vexaLocationAvailableProvider).state() || seams.audienceDisplayActive(c_) ||
        settings(c_).state().vexaModeDisabled || c_.read(currentPassIdProvider).state().isEmpty())
        co_return;
    busy_ = true;
    try {
        QCoro::Task<LocationFacts> refreshing = c_.read(deviceLocationReaderProvider).refresh();
        const LocationFacts facts = co_await std::move(refreshing);
        if (facts.serviceOn == true && !seams.audienceDisplayActive(c_)) {
            QCoro::Task<> presenting = present(presenter, QStringLiteral("row"));
            co_await std::move(presenting);
        }
    } catch (...) {
        busy_ = false;
        throw;
    }
    busy_ = false;
}

// Runs one sheet through to its recorded outcome; callers hold busy_ around it. The shared
// presenter pointer keeps the presenter alive even if the holder is cleared while the sheet is
// open.
QCoro::Task<> VexaLocationFlow::present(VexaLocationSheetPresenterPtr presenter, QString trigger) {
    auto& seams = c_.read(vexaLocationSeamsProvider);
    events_.info(QStringLiteral("SheetShown"), {{QStringLiteral("by"), trigger}});
    QCoro::Task<std::optional<VexaLocationSheetAnswer>> showing = presenter->show();
    const std::optional<VexaLocationSheetAnswer> answer = co_await std::move(showing);
    if (!answer || seams.audienceDisplayActive(c_)) co_return;
    // Read once the answer is in, so the comparison before recording covers a pass change during
    // the refresh or the permission request.
    const QString pass = c_.read(currentPassIdProvider).state();
    if (*answer == VexaLocationSheetAnswer::notNow) {
        settings(c_).setVexaLocationAskedPass(pass);
        settings(c_).deleteVexaLocationConsent();
        events_.info(QStringLiteral("SheetAnswered"), {{QStringLiteral("answer"), QStringLiteral("not_now")}});
        co_return;
    }
    DeviceLocationReader& reader = c_.read(deviceLocationReaderProvider);
    QCoro::Task<LocationFacts> refreshing = reader.refresh();
    const LocationFacts facts = co_await std::move(refreshing);
    // An unknown permission counts as denied and so leads to a platform request.
    LocationPermission permission = facts.permission.value_or(LocationPermission::denied);
    // Leaves before the pass is marked as asked, so the question can return later. With permission
    // already granted no further prompt is needed, and the display does not matter.
    if (!isGranted(permission) && seams.audienceDisplayActive(c_)) co_return;
    settings(c_).setVexaLocationAskedPass(pass);
    if (!isGranted(permission)) {
        QCoro::Task<LocationPermission> asking = reader.request();
        permission = co_await std::move(asking);
    }
    const bool granted = isGranted(permission);
    events_.info(QStringLiteral("SheetAnswered"),
                 {{QStringLiteral("answer"), QStringLiteral("agree")}, {QStringLiteral("granted"), granted}});
    // A pass changed while the sheet was open gets nothing recorded.
    if (granted && !pass.isEmpty() && pass == c_.read(currentPassIdProvider).state()) {
        settings(c_).recordVexaLocationConsent(pass);
    }
}

void VexaLocationFlow::openSettings() {
    if (c_.read(vexaLocationSeamsProvider).audienceDisplayActive(c_)) return;
    c_.read(deviceLocationReaderProvider).openAppSettings();
}

void VexaLocationFlow::switchOff() {
    settings(c_).deleteVexaLocationConsent();
    events_.info(QStringLiteral("SwitchedOff"));
}

const Provider<VexaLocationFlow> vexaLocationFlowProvider{"vexaLocationFlow",
                                                          [](Container& c) { return std::make_unique<VexaLocationFlow>(c); }};

namespace {
// Without a default case a compiler can warn about a caption that has no name; the last return
// covers values outside the enum.
QString captionName(VexaLocationRowCaption c) {
    switch (c) {
        case VexaLocationRowCaption::none: return QStringLiteral("none");
        case VexaLocationRowCaption::deviceOff: return QStringLiteral("deviceOff");
        case VexaLocationRowCaption::permissionOff: return QStringLiteral("permissionOff");
        case VexaLocationRowCaption::restricted: return QStringLiteral("restricted");
        case VexaLocationRowCaption::permissionLost: return QStringLiteral("permissionLost");
        case VexaLocationRowCaption::agreeAgain: return QStringLiteral("agreeAgain");
        case VexaLocationRowCaption::displayConnected: return QStringLiteral("displayConnected");
    }
    return {};
}
QString tapName(VexaLocationRowTap t) {
    switch (t) {
        case VexaLocationRowTap::nothing: return QStringLiteral("nothing");
        case VexaLocationRowTap::switchOff: return QStringLiteral("switchOff");
        case VexaLocationRowTap::openSheet: return QStringLiteral("openSheet");
        case VexaLocationRowTap::openSettings: return QStringLiteral("openSettings");
    }
    return {};
}
}  // namespace

QString VexaLocationRowState::toString() const {
    return QStringLiteral("VexaLocationRowState(on: %1, %2, %3)")
        .arg(on ? QStringLiteral("true") : QStringLiteral("false"), captionName(caption), tapName(tap));
}

// The order of the tests sets the priority: service off, working consent, refusals, display, then
// the sheet. For example, held consent with permission denied, no lastRefusal, no display and the
// mode enabled falls through to {false, permissionLost, openSheet}.
VexaLocationRowState vexaLocationRowState(bool display, const LocationFacts& f, bool held, bool disabled, bool asked) {
    using C = VexaLocationRowCaption;
    using T = VexaLocationRowTap;
    // Only a known "off" matches; an unknown state goes on to the next tests. Held consent can
    // still be switched off here.
    if (f.serviceOn == false) return {held, C::deviceOff, held ? T::switchOff : T::nothing};
    if (held && (!f.permission || isGranted(*f.permission))) return {true, C::none, T::switchOff};
    if (f.lastRefusal == LocationPermission::deniedForever) {
        if (display) return {false, C::displayConnected, T::nothing};
        return {false, C::permissionOff, disabled ? T::nothing : T::openSettings};
    }
    // Tested before the display, so a restricted device shows the same caption with or without
    // one.
    if (f.lastRefusal == LocationPermission::restricted) return {false, C::restricted, T::nothing};
    if (display) return {false, C::displayConnected, T::nothing};
    return {false, held ? C::permissionLost : (asked ? C::agreeAgain : C::none), disabled ? T::nothing : T::openSheet};
}

}  // namespace lintra
