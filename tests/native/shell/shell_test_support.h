/*
 * Runs a ShellApplication against fakes, with time moving only when a test advances the scheduler.
 * ShellRig::services() fills the shell's services with lambdas that capture the rig, and launch()
 * builds the shell from them, starts it and runs what is pending. Engines reach the rig's
 * scheduler through SchedulerRef, so their timers and the test's own share one order. Replace
 * defaults or screens before launch(), which hands the shell its own copies of those pointers.
 * call() and Listener take App's side of a channel and collect what comes back for the test to
 * read after running the scheduler.
 */
#pragma once
// A shell on virtual time: headless engines sharing one fake scheduler, fake windows on fixed
// screens, user defaults in memory and a voice driven by hand.

#include "native/shell/shell_application.h"
#include "platform/speech/simulated_synthesizer.h"
#include "platform/toolkit/async.h"
#include "tests/support/fake_scheduler.h"

#include <map>
#include <string>
#include <vector>

namespace lintra::test {

// Lets several engines own a scheduler while all of them run on one virtual clock.
class SchedulerRef final : public Scheduler {
public:
    // Holds a reference only, so the scheduler has to outlive each engine that owns one of these.
    explicit SchedulerRef(Scheduler& s) : s_(s) {}
    std::int64_t elapsedUs() const override { return s_.elapsedUs(); }
    std::int64_t wallUs() const override { return s_.wallUs(); }
    TimerId schedule(std::int64_t delayMs, std::function<void()> fn) override { return s_.schedule(delayMs, std::move(fn)); }
    bool cancel(TimerId id) override { return s_.cancel(id); }

private:
    Scheduler& s_;
};

class FakeHostWindow final : public HostWindow {
public:
    // The first frame is set without frameChanged(); only a later setFrame() reports one.
    FakeHostWindow(std::optional<QRectF> screen, QRectF frame) : screen_(screen), frame_(frame) {}

    bool isVisible() const override { return visible; }
    bool isFullScreen() const override { return fullScreen; }
    std::optional<QRectF> screenFrame() const override { return screen_; }
    bool applicationHidden() const override { return appHidden; }
    void toggleFullScreen() override {
        ++toggles;
        // With immediateFullScreen off, the toggle is counted but neither the state changes nor a
        // signal is sent, like a transition that never takes effect.
        if (immediateFullScreen) setFullScreen(!fullScreen);
    }
    QString title() const override { return title_; }
    void setTitle(const QString& t) override { title_ = t; }
    QRectF frame() const override { return frame_; }
    void setFrame(const QRectF& f) override {
        // Stored before the notice, so a listener reads the new frame. screen_ does not follow the
        // frame; setScreen() changes it separately.
        frame_ = f;
        frameChanged();
    }
    std::optional<QSizeF> contentSize() const override { return frame_.size(); }
    void orderFrontWithoutKey() override { visible = true; }
    void makeKeyAndOrderFront() override {
        visible = true;
        ++madeKey;
    }
    void orderOut() override { visible = false; }

    // The system's transition took effect.
    void setFullScreen(bool on) {
        // Setting the current state again sends no signal. Writing the fullScreen field directly
        // sends none either, which suits a test's starting state.
        if (on == fullScreen) return;
        fullScreen = on;
        if (on) {
            emit didEnterFullScreen();
        } else {
            emit didExitFullScreen();
        }
    }
    void setScreen(std::optional<QRectF> s) { screen_ = s; }

    bool visible = false;
    bool fullScreen = false;
    bool appHidden = false;
    bool immediateFullScreen = true;
    int toggles = 0;
    int madeKey = 0;

protected:
    // The object stays alive, so a test can still read visible after the close.
    void hideForClose() override { visible = false; }

private:
    std::optional<QRectF> screen_;
    QString title_;
    QRectF frame_;
};

// The screens lie side by side, the second starting at x = 1440. The smaller rectangles lose 25 at
// the top of the first screen (25 + 875 = 900) and 40 at the bottom of the second (1440 - 1400).
inline const std::vector<ScreenInfo> kTwoScreens{
    {"Built-in", QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 875)},
    {"Monitor", QRectF(1440, 0, 2560, 1440), QRectF(1440, 0, 2560, 1400)},
};

// One shell with everything outside it faked.
struct ShellRig {
    // Declared before shell and so destroyed after it, because the engines hold references to this
    // scheduler.
    FakeScheduler sched;
    // Shared so that several rigs can use one store in turn, which is how a test plays a restart.
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::shared_ptr<FixedScreenList> screens = std::make_shared<FixedScreenList>(kTwoScreens);
    std::vector<std::pair<SystemLogLevel, std::string>> logLines;
    // Entries are not removed when the shell destroys a window, so an old pointer may dangle.
    std::vector<FakeHostWindow*> windows;  // every window made, in order; owned by the shell
    std::vector<QString> enginesMade;
    // Null until the shell asks for a synthesizer, then the latest one made; the shell owns it.
    speech::SimulatedSynthesizer* voice = nullptr;
    int synthesizersMade = 0;
    std::function<void(ToolkitEngine&)> appMain = [](ToolkitEngine&) {};
    std::function<void(ToolkitEngine&)> externalDisplayMain = [](ToolkitEngine&) {};
    std::vector<int> exits;
    std::vector<std::int64_t> exitTimesMs;
    std::unique_ptr<ShellApplication> shell;

    ShellServices services() {
        ShellServices s;
        s.mainQueue = &sched;
        s.defaults = defaults;
        s.screens = screens;
        s.log = SystemLog([this](SystemLogLevel l, const std::string& line) { logLines.emplace_back(l, line); });
        s.makeEngine = [this](const QString& name) {
            enginesMade.push_back(name);
            return std::make_unique<ToolkitEngine>(std::make_unique<SchedulerRef>(sched), ToolkitEngine::Options{name, false});
        };
        s.makeWindow = [this](ToolkitEngine&, int index, const QRectF& frame) {
            const auto list = screens->screens();
            // at() throws for an index outside the list, including a negative one, which the cast
            // turns into a huge value.
            auto w = std::make_unique<FakeHostWindow>(list.at(static_cast<std::size_t>(index)).frame, frame);
            windows.push_back(w.get());
            return std::unique_ptr<HostWindow>(std::move(w));
        };
        // Goes through the rig's member at call time, so a hook replaced after launch() still
        // applies to engines started later.
        s.appMain = [this](ToolkitEngine& e) { appMain(e); };
        s.externalDisplayMain = [this](ToolkitEngine& e) { externalDisplayMain(e); };
        s.makeSynthesizer = [this] {
            ++synthesizersMade;
            auto v = std::make_unique<speech::SimulatedSynthesizer>(
                std::vector<speech::Voice>{{"v-de", "de-DE"}, {"v-en", "en-US"}, {"v-en2", "en-US"}, {"v-gb", "en-GB"}});
            voice = v.get();
            return std::unique_ptr<speech::SpeechSynthesizer>(std::move(v));
        };
        s.installedBuild = QStringLiteral("120");
        return s;
    }

    ShellApplication& launch() {
        // The flag is static and outlives a rig: a quit in an earlier test would otherwise leave
        // it set for this shell.
        FullScreenAutosave::setAppIsClosing(false);
        shell = std::make_unique<ShellApplication>(services(), [this](int code) {
            exits.push_back(code);
            exitTimesMs.push_back(sched.elapsedMs());
        });
        shell->launch();
        // Finishes the start without moving the clock, so times in exitTimesMs count from launch.
        sched.runPending();
        return *shell;
    }

    ToolkitEngine& mainEngine() { return *shell->mainWindow().engine(); }
    // The cast is unchecked and holds only for windows made by services(); a rig that makes other
    // windows must not use it.
    FakeHostWindow& mainWindow() { return *static_cast<FakeHostWindow*>(shell->mainWindow().window()); }
    FakeHostWindow* audienceWindow() { return static_cast<FakeHostWindow*>(shell->bridge().externalWindow.get()); }

    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const auto& [l, s] : logLines)
            if (l == SystemLogLevel::error) out.push_back(s);
        return out;
    }
};

// Runs a call on a channel to its end on the fake clock and keeps what came back.
struct CallResult {
    // False while the answer is outstanding, which tells a pending call from one that returned an
    // empty value.
    bool done = false;
    CodecValue value;
    std::string error;  // "code" of an error answer, "not_implemented", "missing"
    // Stays 0 until an answer lands. The counter runs on across tests in a process, so compare two
    // values rather than expect a fixed number.
    int seq = 0;        // the order in which answers landed
};

inline int& answerCounter() {
    static int n = 0;
    return n;
}

inline std::shared_ptr<CallResult> call(const ChannelEndpoint& side, std::string channel, std::string method,
                                        CodecValue args = {}) {
    auto r = std::make_shared<CallResult>();
    // The lambda captures nothing and takes all it needs by value: parameters live in the
    // coroutine's frame, whereas captures would die with the temporary lambda at the first
    // suspension. The shared result also survives a caller that drops it.
    spawn([](ChannelEndpoint ep, std::string ch, std::string m, CodecValue a, std::shared_ptr<CallResult> r) -> QCoro::Task<> {
        MethodChannel c(ep, ch);
        try {
            CodecValue v = co_await c.invokeMethod(m, a);
            r->value = v;
        } catch (const PlatformException& e) {
            // An exception of a type not caught here leaves done false.
            r->error = e.code();
        } catch (const NotImplementedException&) {
            r->error = "not_implemented";
        } catch (const MissingHandlerException&) {
            r->error = "missing";
        }
        r->done = true;
        r->seq = ++answerCounter();
    }(side, std::move(channel), std::move(method), std::move(args), r), [](std::exception_ptr) {});
    return r;
}

// App's listener on an event channel, keeping every event.
struct Listener {
    std::vector<CodecValue> events;
    std::vector<std::string> errors;
    EventSubscription sub;
    void listen(const ChannelEndpoint& app, const std::string& channel) {
        // Both callbacks capture this, so a Listener must not be moved or copied once it listens.
        sub = EventChannel(app, channel).listen([this](const CodecValue& v) { events.push_back(v); },
                                                [this](std::exception_ptr e) {
                                                    try {
                                                        // Rethrowing is the way to look inside an
                                                        // exception_ptr. PlatformException comes first so
                                                        // that its code is kept rather than its text.
                                                        std::rethrow_exception(e);
                                                    } catch (const PlatformException& p) {
                                                        errors.push_back(p.code());
                                                    } catch (const std::exception& x) {
                                                        errors.push_back(x.what());
                                                    }
                                                });
    }
};

}  // namespace lintra::test
