#pragma once
// What the shell is built from: its main queue, the user defaults, the screens, how engines and
// their windows are made, App's entry points and the host plug-ins of an engine. The executable
// gives the real ones; tests give headless engines, fake windows and virtual time.

#include "platform/shell/host_window.h"
#include "platform/shell/screens.h"
#include "platform/shell/system_log.h"
#include "platform/shell/user_defaults.h"
#include "platform/speech/speech_synthesizer.h"
#include "platform/toolkit_engine/toolkit_engine.h"

#include <functional>
#include <map>
#include <vector>
#include <memory>

namespace lintra {

// A menu of the main menu bar: items with an action name, each maybe with a submenu.
struct MenuItem {
    QString title;
    QString action;  // "orderFrontStandardAboutPanel" for the About item
    std::function<void()> trigger;
    std::vector<MenuItem> submenu;
};
struct MainMenu {
    std::vector<MenuItem> items;  // the first one is the application menu
};

// A failed update check as the error-reporting service gets it: tags and one context.
struct UpdateErrorReport {
    QString domain;
    int code = 0;
    QString description;
    std::map<QString, QString> tags;
};

struct ShellServices {
    Scheduler* mainQueue = nullptr;
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<ScreenList> screens;
    SystemLog log;
    // A toolkit engine of that name; App's entry point is run on it later.
    std::function<std::unique_ptr<ToolkitEngine>(const QString& name)> makeEngine;
    // The window of an engine, on the screen at that index with that frame, not shown yet.
    std::function<std::unique_ptr<HostWindow>(ToolkitEngine& engine, int screenIndex, const QRectF& frame)> makeWindow;
    // App's entry points: `main` and `externalDisplayMain`.
    std::function<void(ToolkitEngine&)> appMain;
    std::function<void(ToolkitEngine&)> externalDisplayMain;
    // The host plug-ins of every engine besides the display bridge (the media engine's host).
    std::function<void(ToolkitEngine&)> registerHostPlugins;
    std::function<std::unique_ptr<speech::SpeechSynthesizer>()> makeSynthesizer;
    // The installed build number, as the package states it.
    QString installedBuild;
    // The update feed's address (a build setting); empty: no checks.
    QString updateFeedUrl;
    // The main menu bar; none on a desktop without one, where "Check for Updates…" is left out.
    std::shared_ptr<MainMenu> mainMenu;
    // Where a failed update check is reported; none: the system log, at ERROR.
    std::function<void(const UpdateErrorReport&)> captureUpdateError;
};

}  // namespace lintra
