/*
 * Works out the backdrop video address for the main window and forwards its playback position to
 * the audience window. Once attach has set the container, changes of settings, design, window or
 * screen lead to refresh, which recomputes the address from scratch and signals only a real
 * change. report runs the other way, from the playing video to the audience link.
 */
#include "app/features/audience_page/main_window_backdrop.h"

#include "app/design/backdrops/backdrop_source.h"
#include "app/design/backdrops/backdrop_video.h"
#include "app/design/camera/camera_backdrop_access.h"
#include "app/design/qml/design_bridge.h"
#include "app/design/theme/backdrop_fps.h"
#include "app/design/theme/theme_selection.h"
#include "app/features/audience/external_display_notifier.h"
#include "app/features/settings/state/setting_provider.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

namespace lintra {

MainWindowBackdrop::MainWindowBackdrop(QQuickItem* parent) : QQuickItem(parent) {}

MainWindowBackdrop::~MainWindowBackdrop() = default;

void MainWindowBackdrop::componentComplete() {
    QQuickItem::componentComplete();
    if (c_) return;
    if (Container* engine = designEngineOf(qmlEngine(this))) attach(*engine);
}

void MainWindowBackdrop::attach(Container& engine) {
    c_ = &engine;
    QPointer<MainWindowBackdrop> self(this);
    // When the engine ends, the subscriptions and pointer are dropped, after which refresh and
    // report return at once.
    life_ = engineLife(engine, [self] {
        if (!self) return;
        self->subs_.clear();
        self->c_ = nullptr;
    });
    subs_.push_back(engine.read(settingProvider).listen([this](const Settings& a, const Settings& b) {
        if (a.designTheme != b.designTheme || a.videoBackdropFps != b.videoBackdropFps || a.cameraDeviceId != b.cameraDeviceId)
            refresh();
    }));
    subs_.push_back(engine.read(designSpecProvider).listen([this](auto&, auto&) { refresh(); }));
    refresh();
}

void MainWindowBackdrop::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange && value.window) {
        connect(value.window, &QWindow::screenChanged, this, [this] { refresh(); });
        refresh();
    }
}

void MainWindowBackdrop::refresh() {
    if (!c_) return;
    const Settings& s = c_->read(settingProvider).state();
    const DesignThemeSpec& design = c_->read(designSpecProvider).state();
    QString next;
    // With a camera chosen, or no video in the design, next stays empty and the address is
    // cleared.
    if (s.cameraDeviceId.isEmpty() && design.backdropVideo) {
        const QString base = backdropVideoAddress(c_->read(backdropVideoSourceProvider).baseAddress, *design.backdropVideo);
        std::optional<double> hz;
        // Before the item is in a window the rate is unknown; itemChange calls refresh again once
        // there is one.
        if (const QQuickWindow* w = window(); w && w->screen()) hz = w->screen()->refreshRate();
        if (!base.isEmpty()) next = backdropUrlForFps(base, resolveBackdropFps(s.videoBackdropFps, hz));
    }
    if (next == address_) return;
    address_ = next;
    emit addressChanged();
}

void MainWindowBackdrop::report(const QString& url, qint64 positionMs) {
    // A negative position is sent as none, so report(url, -1) carries only the address and number.
    // Each sent report takes the next number, starting at 1, so the audience page sees even a
    // repeated position as new.
    if (!c_ || !life_ || !*life_) return;
    // Only the window whose audience link exists sends; nothing creates the link here.
    if (ExternalDisplayNotifier* link = c_->peek(externalDisplayProvider))
        link->sendBackdropPlayhead({url, positionMs < 0 ? std::nullopt : std::optional<std::int64_t>(positionMs), ++seq_});
}

}  // namespace lintra
