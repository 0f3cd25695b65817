#pragma once
// Full-screen memory of one named window: the screen it was last in full screen on is kept in
// the user defaults, and the window goes back into full screen when it next opens there. A
// restore can wait for another window's restore to settle first.

#include "platform/shell/host_window.h"
#include "platform/toolkit/scheduler.h"

#include <QMetaObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lintra {

class UserDefaults;

class FullScreenAutosave : public std::enable_shared_from_this<FullScreenAutosave> {
public:
    using Completion = std::function<void()>;

    static std::shared_ptr<FullScreenAutosave> create(HostWindow* window, const QString& name, UserDefaults& defaults,
                                                      Scheduler& mainQueue);
    ~FullScreenAutosave();
    FullScreenAutosave(const FullScreenAutosave&) = delete;
    FullScreenAutosave& operator=(const FullScreenAutosave&) = delete;

    // Set once the main window has closed: leaving full screen then keeps the memory, and no
    // window enters full screen any more. One flag for the whole process.
    static bool appIsClosing();
    static void setAppIsClosing(bool closing);

    const QString& key() const { return key_; }
    bool restoring() const { return restoring_.has_value(); }

    // Back into full screen when the window is on the screen it was in full screen on; `then`
    // runs only once it really entered. A restore is tried once.
    void restore(const std::shared_ptr<FullScreenAutosave>& after, Completion then);
    // The window is about to go for good.
    void release();

private:
    struct Restoring {
        Completion then;
        std::vector<Completion> waiting;
    };

    FullScreenAutosave(HostWindow* window, QString key, UserDefaults& defaults, Scheduler& mainQueue);
    void install();
    void didEnter();
    void didExit();
    void settle(bool entered);
    void enter();
    void abandon();
    void stop();

    QPointer<HostWindow> window_;
    QString key_;
    UserDefaults& defaults_;
    Scheduler& mainQueue_;
    std::vector<QMetaObject::Connection> observers_;
    bool releasing_ = false;
    std::optional<Restoring> restoring_;
};

}  // namespace lintra
