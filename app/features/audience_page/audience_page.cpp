/*
 * Chooses what the audience window shows behind the conversation and which video address plays.
 * attach subscribes to the settings, design, shown flag and playhead holders; applyDesign rereads
 * settings and design, and refreshPreferred derives the address for this display's refresh rate.
 * AudienceBackdropChoice holds the result, and lookupWanted asks for a search whose answer comes
 * back through cachedLookupEnded. Subscriptions and container pointer are dropped when the engine
 * ends.
 */
#include "app/features/audience_page/audience_page.h"

#include "app/design/backdrops/backdrop_source.h"
#include "app/design/backdrops/backdrop_video.h"
#include "app/design/camera/camera_backdrop_access.h"
#include "app/design/qml/design_bridge.h"
#include "app/design/scene_scroll/scene_scroll.h"
#include "app/design/text/app_text_styles.h"
#include "app/design/theme/backdrop_fps.h"
#include "app/design/theme/motion.h"
#include "app/design/theme/theme_selection.h"
#include "app/features/audience/received_state.h"
#include "app/features/settings/state/setting_provider.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

namespace lintra {

namespace {
const QStringList kRates{QStringLiteral("24"), QStringLiteral("60"), QStringLiteral("90"), QStringLiteral("120")};
}  // namespace

QString AudienceBackdropChoice::played() const {
    if (leader) return leader->url;
    if (cachedOverride) return *cachedOverride;
    return preferred;
}

QStringList AudienceBackdropChoice::candidates() const {
    if (base.isEmpty()) return {};
    // With a preferred rate of 60 that address appears twice, first and again among the four.
    QStringList out{preferred};
    for (const QString& r : kRates) out << backdropUrlForFps(base, r);
    return out;
}

bool AudienceBackdropChoice::takeLeader(const BackdropPlayhead& p) {
    // A playhead for another video is refused, since its address would win in played() over the
    // current base's own variants.
    if (base.isEmpty() || !isBackdropVariantOf(p.url, base)) return false;
    if (leader == p) return false;
    leader = p;
    return true;
}

bool AudienceBackdropChoice::takeCached(const QString& found, const QString& forPreferred) {
    // The answer counts only for the address the search began with. If the preferred variant is 60
    // and the 24 one is found, 24 becomes the override; an empty result or the preferred address
    // itself clears it.
    if (forPreferred != preferred) return false;
    std::optional<QString> next;
    if (!found.isEmpty() && found != preferred) next = found;
    if (next == cachedOverride) return false;
    cachedOverride = next;
    return true;
}

AudiencePage::AudiencePage(QQuickItem* parent) : QQuickItem(parent) {}

AudiencePage::~AudiencePage() = default;

void AudiencePage::componentComplete() {
    QQuickItem::componentComplete();
    if (c_) return;
    Container* engine = designEngineOf(qmlEngine(this));
    if (!engine) {
        qCritical("AudiencePage used in a QML engine without an attached container");
        return;
    }
    attach(*engine);
}

void AudiencePage::attach(Container& engine) {
    c_ = &engine;
    // The engine may end after the page is deleted; the QPointer is then null and the callback
    // does nothing.
    QPointer<AudiencePage> self(this);
    life_ = engineLife(engine, [self] {
        if (!self) return;
        self->subs_.clear();
        self->c_ = nullptr;
    });
    subs_.push_back(engine.read(settingProvider).listen([this](const Settings& a, const Settings& b) {
        if (a.designTheme != b.designTheme || a.videoBackdropFps != b.videoBackdropFps ||
            a.externalImmersiveMode != b.externalImmersiveMode)
            applyDesign();
    }));
    subs_.push_back(engine.read(designSpecProvider).listen([this](auto&, auto&) { applyDesign(); }));
    subs_.push_back(engine.read(externalAudienceShownProvider).listen([this](auto&, bool shown) {
        shown_ = shown;
        emit changed();
    }));
    subs_.push_back(engine.read(externalBackdropPlayheadProvider).listen([this](auto&, const auto& next) {
        if (!next) return;
        // Taken before takeLeader changes the choice: a playhead that only moves the position
        // emits changed, but asks for no new search.
        const QString before = choice_.played();
        if (!choice_.takeLeader(*next)) return;
        emit changed();  // the video follows the new position, and a new address restarts it
        if (choice_.played() != before) emit lookupWanted();
    }));
    // The flag may have been set before the page subscribed, so its present value is read once.
    shown_ = engine.read(externalAudienceShownProvider).state();
    applyDesign();
}

void AudiencePage::setBaseAddress(const QString& v) {
    // Set even when the address is equal or empty, so that applyDesign no longer replaces it with
    // the design's video.
    baseSet_ = true;
    takeBase(v);
}

void AudiencePage::takeBase(const QString& v) {
    if (choice_.base == v) return;
    choice_.base = v;
    // The leader names a variant of the old base and would otherwise still win in played().
    choice_.leader.reset();
    refreshPreferred();
    emit changed();
}

bool AudiencePage::hasVideo() const { return hasDesignVideo_ && !choice_.base.isEmpty(); }

void AudiencePage::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    // The window is null when the item leaves a scene; only a real one has a screen to follow.
    if (change == ItemSceneChange && value.window) {
        connect(value.window, &QWindow::screenChanged, this, [this] { refreshPreferred(); });
        refreshPreferred();
    }
}

// What each build of the page does: the design's motion and text styles are in force before
// anything animates.
void AudiencePage::applyDesign() {
    if (!c_) return;
    const DesignThemeSpec& design = c_->read(designSpecProvider).state();
    c_->read(motionTimingProvider).apply(design.motion);
    const Settings& s = c_->read(settingProvider).state();
    appTextStyles(*c_).setActiveDesignThemeId(s.designTheme);
    scene_ = designSceneName(design.scene);
    hasDesignVideo_ = design.backdropVideo.has_value();
    // The design names its video; where it is kept is the engine's setting, unless one was given.
    if (!baseSet_)
        takeBase(backdropVideoAddress(c_->read(backdropVideoSourceProvider).baseAddress, design.backdropVideo.value_or(QString())));
    immersive_ = s.externalImmersiveMode;
    // takeBase does nothing while the base stays the same, yet the frame-rate setting may have
    // changed.
    refreshPreferred();
    emit changed();
}

void AudiencePage::refreshPreferred() {
    std::optional<double> hz;
    if (const QQuickWindow* w = window(); w && w->screen()) hz = w->screen()->refreshRate();
    const QString fps = resolveBackdropFps(c_ ? c_->read(settingProvider).state().videoBackdropFps : QString(), hz);
    const QString next = choice_.base.isEmpty() ? QString() : backdropUrlForFps(choice_.base, fps);
    // Returning here keeps a cached override that still belongs to this address.
    if (next == choice_.preferred) return;
    choice_.preferred = next;
    choice_.cachedOverride.reset();
    emit changed();
    emit lookupWanted();
}

void AudiencePage::cachedLookupEnded(const QString& found, const QString& forPreferred) {
    if (!hasVideo()) return;
    if (choice_.takeCached(found, forPreferred)) emit changed();
}

}  // namespace lintra
