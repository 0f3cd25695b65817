#pragma once
// What the shell asks of the session holder, provisioning, onboarding and touch feedback. Each of
// those layers attaches its own port; until then the idle port here answers and does nothing, so
// the shell can be shown and driven on its own.

#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace lintra {

enum class RailSide { left, right };

class ShellPort {
public:
    virtual ~ShellPort() = default;

    // Session holder.
    virtual void newChat() {}
    virtual void summarize() {}
    virtual void exitTeachMode() {}
    // Provisioning: reads the stored record and settles the provisioning status.
    virtual QCoro::Task<> initializeProvisioning() { co_return; }
    virtual void askVexaLocationUnprompted(const QString& reason) { (void)reason; }
    // Onboarding: the welcome page as a full-window route.
    virtual void pushAbout() {}
    // Touch feedback of a rail side (none: no ring, only the click).
    virtual void tap(std::optional<RailSide> side) { (void)side; }
};
extern const Provider<ShellPort> shellPortProvider;

// The flags of other layers the shell shows: whether the environment is set up (provisioning),
// whether the live room is a teach session (session holder), whether the first-launch tour is
// still to be shown (onboarding; none while unknown).
struct ShellFlags {
    bool envSetup = false;
    bool teachMode = false;
    std::optional<bool> firstLaunchPending;
    bool operator==(const ShellFlags&) const = default;
};
class ShellFlagsHolder : public StateHolder<ShellFlags> {
public:
    void setEnvSetup() {
        ShellFlags f = state();
        f.envSetup = true;
        setState(f);
    }
};
extern const Provider<ShellFlagsHolder> shellFlagsProvider;

}  // namespace lintra
