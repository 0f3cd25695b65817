/*
 * Carries the application through launch, update checks, audience windows and quit. Launch hooks
 * the delegate into the bridge, opens the quit channel, restores the main window's full-screen
 * state and starts the update checker. A quit is put off until App has answered the save request
 * or the time limit has passed, whichever is first. Callbacks that may run late hold a weak
 * pointer to alive_ and do nothing once the delegate is gone. The main window has to be set before
 * launch, because the quit channel and the full-screen memory are taken from it then.
 */
#include "native/shell/app_delegate.h"

#include "platform/shell/shell_channels.h"
#include "platform/toolkit/async.h"

#include <cstdio>

namespace lintra {

namespace sc = shell_channels;

void insertCheckForUpdatesItem(std::vector<MenuItem>& menu, MenuItem item) {
    // Stays 0 when no About item is found, which puts the item first. With About at index 0, at
    // becomes 1 and the item lands between About and what followed it.
    std::size_t at = 0;
    for (std::size_t i = 0; i < menu.size(); ++i) {
        if (menu[i].action == QLatin1String(kAboutAction)) {
            at = i + 1;
            break;
        }
    }
    menu.insert(menu.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
}

AppDelegate::AppDelegate(ShellServices& services, std::shared_ptr<ExternalDisplayBridge> bridge,
                         std::function<void()> continueTerminating)
    : services_(services), bridge_(std::move(bridge)), continueTerminating_(std::move(continueTerminating)) {}

AppDelegate::~AppDelegate() {
    *alive_ = false;
    // The bridge is shared and can outlive the delegate. The registerGeneratedPlugin hook captures
    // a bare this with no alive check, so it has to be cleared here.
    if (bridge_) {
        bridge_->registerGeneratedPlugin = nullptr;
        bridge_->willReleaseExternalWindow = nullptr;
    }
}

UpdateChecker& AppDelegate::updaterController() {
    if (!updaterController_) {
        // alive_ is the last member declared and so the first destroyed: by the time the checker
        // itself is torn down, these callbacks already see it expired.
        std::weak_ptr<bool> alive = alive_;
        UpdateChecker::Delegate d;
        d.didFinishLoadingAppcast = [this, alive](const std::vector<AppcastItem>& items) {
            if (!alive.expired()) updaterDidFinishLoadingAppcast(items);
        };
        d.didFinishUpdateCycle = [this, alive](int kind, const std::optional<UpdateError>& e) {
            if (!alive.expired()) updaterDidFinishUpdateCycle(kind, e);
        };
        updaterController_ = std::make_unique<UpdateChecker>(
            services_.updateFeedUrl, UpdateSystemFacts::current(services_.installedBuild), std::move(d));
    }
    return *updaterController_;
}

std::shared_ptr<FullScreenAutosave> AppDelegate::mainFullScreenPtr() {
    // Made once, for the window set at the first call; a later setMainWindow does not change it.
    if (!mainFullScreen_) {
        mainFullScreen_ = FullScreenAutosave::create(mainWindow_ ? mainWindow_->window() : nullptr,
                                                     QString::fromLatin1(kMainWindowName), *services_.defaults,
                                                     *services_.mainQueue);
    }
    return mainFullScreen_;
}

FullScreenAutosave& AppDelegate::mainFullScreen() { return *mainFullScreenPtr(); }

void AppDelegate::applicationDidFinishLaunching() {
    // No exception of another runtime reaches this process; the flag is kept for what reads it.
    services_.defaults->registerDefault(QStringLiteral("NSApplicationCrashOnExceptions"), QStringLiteral("true"));
    bridge_->registerGeneratedPlugin = [this](ToolkitEngine& controller) { registerGeneratedPlugin(controller); };
    std::weak_ptr<bool> alive = alive_;
    bridge_->willReleaseExternalWindow = [this, alive](HostWindow&) {
        if (alive.expired()) return;
        // Kept after the window goes, so that the next audience window can wait for it if it is
        // still restoring. Each release replaces the one kept before, with null if there was no
        // audience memory.
        releasedAudienceFullScreen_ = std::move(audienceFullScreen_);
        audienceFullScreen_.reset();
        if (releasedAudienceFullScreen_) releasedAudienceFullScreen_->release();
    };
    installQuitChannel();
    mainFullScreen().restore(nullptr, [] {});
    updaterController().start();
    installCheckForUpdatesMenuItem();
}

void AppDelegate::installQuitChannel() {
    ToolkitEngine* engine = mainWindow_ ? mainWindow_->engine() : nullptr;
    // With no engine the channel stays empty, and a quit is then granted at once.
    if (!engine) return;
    quitChannel_.emplace(engine->channels().host(), sc::kQuit);
}

void AppDelegate::installCheckForUpdatesMenuItem() {
    MainMenu* menu = services_.mainMenu.get();
    if (!menu || menu->items.empty()) return;
    // The first menu is taken to be the application menu.
    MenuItem& appMenu = menu->items.front();
    if (appMenu.submenu.empty()) return;
    // The menu action keeps this bare pointer; the checker is never replaced once made and lives
    // as long as the delegate.
    UpdateChecker* updater = &updaterController();
    insertCheckForUpdatesItem(appMenu.submenu, MenuItem{QString::fromUtf8(kCheckForUpdatesTitle),
                                                        QStringLiteral("checkForUpdates"),
                                                        [updater] { updater->checkForUpdates(); },
                                                        {}});
}

namespace {

// Waits for App's answer and writes what it means for the quit; `done` runs on any answer.
QCoro::Task<> askToSave(MethodChannel channel, SystemLog log, std::function<void()> done) {
    // A failed save does not hold up the quit: each handler only logs, and control goes on to
    // done() as it does after success. The general handler comes last so that the particular ones
    // get their own wording.
    try {
        co_await channel.invokeMethod(sc::kFlushBeforeQuit);
    } catch (const PlatformException& e) {
        log.error("Lintra quit: the save failed (" + e.code() + ": " + e.message() + "); quitting");
    } catch (const NotImplementedException&) {
        log.error("Lintra quit: App does not save before quitting (not implemented); quitting");
    } catch (const MissingHandlerException&) {
        log.error("Lintra quit: App does not listen for the save; quitting");
    } catch (const std::exception& e) {
        log.error(std::string("Lintra quit: the save failed (") + e.what() + "); quitting");
    }
    done();
}

}  // namespace

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
    // Another quit request during the wait gets the same answer without a second save request or a
    // second timer.
    if (quitRequested_) return TerminateReply::later;
    if (!quitChannel_) return TerminateReply::now;
    quitRequested_ = true;
    std::weak_ptr<bool> alive = alive_;
    // The channel and log are passed by value, so the coroutine has its own copies while it is
    // suspended.
    QCoro::Task<> ask = askToSave(*quitChannel_, services_.log, [this, alive] {
        if (!alive.expired()) quitAnswered();
    });
    // An exception that escapes the task is dropped here; the timer below still ends the wait.
    spawn(std::move(ask), [](std::exception_ptr) {});
    const std::int64_t timeoutMs = sc::kQuitAnswerTimeoutMs;
    services_.mainQueue->schedule(timeoutMs, [this, alive, timeoutMs] {
        // If App answered in time, quitReplied_ is set and the timer passes without logging. If
        // the timer wins, a later answer stops at the same flag in quitAnswered.
        if (alive.expired() || quitReplied_) return;
        char line[96];
        // Rounds to whole seconds: 2000 ms is written as "2 s".
        std::snprintf(line, sizeof line, "Lintra quit: no answer from the save in %.0f s; quitting",
                      static_cast<double>(timeoutMs) / 1000.0);
        services_.log.error(line);
        quitAnswered();
    });
    return TerminateReply::later;
}

void AppDelegate::quitAnswered() {
    if (quitReplied_) return;
    // Set before the call, so continueTerminating_ runs at most once even if it leads back here.
    quitReplied_ = true;
    if (continueTerminating_) continueTerminating_();
}

void AppDelegate::registerGeneratedPlugin(ToolkitEngine& controller) {
    registerGeneratedPlugins(controller, bridge_);
    if (bridge_->externalWindow) {
        audienceFullScreen_ = FullScreenAutosave::create(bridge_->externalWindow.get(), QString::fromLatin1(kExternalWindowName),
                                                         *services_.defaults, *services_.mainQueue);
    }
    std::weak_ptr<bool> alive = alive_;
    // The bridge shows and places the window first.
    services_.mainQueue->post([this, alive] {
        // Checked when the task runs, not when it is posted: the window may have been released in
        // between, which leaves audienceFullScreen_ null.
        if (alive.expired() || !audienceFullScreen_) return;
        // The new window's restore is ordered after the released window's if that one is still
        // under way, otherwise after the main window's.
        std::shared_ptr<FullScreenAutosave> after =
            releasedAudienceFullScreen_ && releasedAudienceFullScreen_->restoring() ? releasedAudienceFullScreen_
                                                                                    : mainFullScreenPtr();
        audienceFullScreen_->restore(after, [this, alive] {
            // Brings the main window back to the front once the audience window has been restored.
            if (!alive.expired() && mainWindow_ && mainWindow_->window()) mainWindow_->window()->makeKeyAndOrderFront();
        });
    });
}

void AppDelegate::updaterDidFinishLoadingAppcast(const std::vector<AppcastItem>& items) {
    const auto build = parseSignedInteger(services_.installedBuild);
    // An installed build that does not parse as an integer cannot be compared with the feed, so
    // the support state is left as it was.
    if (!build || !mainWindow_) return;
    mainWindow_->updateSupport(items, *build);
}

void AppDelegate::updaterDidFinishUpdateCycle(int kind, const std::optional<UpdateError>& error) {
    if (!error) return;
    // Finding no update and cancelling are ordinary ends of a check. The domain must match too:
    // the same code from another domain is reported.
    if (error->domain == QLatin1String(kUpdateErrorDomain) &&
        (error->code == kUpdateErrorNoUpdate || error->code == kUpdateErrorCancelled))
        return;
    UpdateErrorReport report{error->domain, error->code, error->description,
                             {{QStringLiteral("logger"), QStringLiteral("sparkle")},
                              {QStringLiteral("sparkle.update_check"), QString::number(kind)}}};
    // A report goes either to the capture hook or to the log, never to both.
    if (services_.captureUpdateError) {
        services_.captureUpdateError(report);
        return;
    }
    services_.log.error("Lintra update check failed: domain=" + report.domain.toStdString() +
                        " code=" + std::to_string(report.code) + " description=\"" +
                        report.description.toStdString() + "\" logger=sparkle sparkle.update_check=" +
                        std::to_string(kind));
}

}  // namespace lintra
