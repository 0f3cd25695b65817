#pragma once
// Decides what a key event or a controller value means: a CUT (split every running take now), a
// push-to-talk or mute-all hold, or nothing. Also serves the bindings dialog: while configuring,
// inputs are only observed; while learning, the next input becomes a new binding.

#include "app/features/audio/cut_input/cut_key_event.h"
#include "platform/state/state_holder.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace lintra {

struct CutRouterState {
    bool configuring = false;
    bool learning = false;
    std::optional<QString> learnedBinding;
    std::optional<QString> lastInput;
    // Counts observed inputs, so the same input twice is two changes.
    std::uint64_t observed = 0;
    bool operator==(const CutRouterState&) const = default;
};

// "key:" ids become key labels joined with " + "; "pad:" bindings lose the prefix.
QString describeCutBinding(const QString& binding);
// The element a binding names in logs: without its first "pad:" and then its first "button:".
QString cutBindingElement(const QString& binding);

class CutInputRouter : public StateHolder<CutRouterState> {
public:
    using Release = std::function<void()>;
    struct Callbacks {
        std::function<QStringList()> bindings;
        std::function<QCoro::Task<>(QString binding, std::optional<QString> controllerId)> onCut;
        std::function<std::optional<Release>(const QString& element, const QString& controllerId)> onControlPress;
        std::function<void(std::exception_ptr error, const QString& stack)> onCutError;
    };

    static constexpr double kDownAt = 0.65;
    static constexpr double kUpAt = 0.25;

    explicit CutInputRouter(Callbacks callbacks) : callbacks_(std::move(callbacks)) {}
    ~CutInputRouter() override;

    // True when the event is consumed and must go no further. pressedLogicalKeys: the keys held
    // after this event.
    bool handleKeyboard(const CutKeyEvent& event, const QSet<int>& pressedLogicalKeys);
    // value: 0.0 to 1.0.
    void handleController(const QString& controllerId, const QString& element, double value);
    bool isControlDown(const QString& controllerId, const QString& element) const {
        return heldControls_.contains({controllerId, element});
    }

    void beginConfiguration();
    void endConfiguration();
    void learn();
    void cancelLearning();

    void releaseControllerHolds();
    void controllerUnavailable();
    void disconnect(const QString& controllerId);
    void dispose();

private:
    using Control = std::pair<QString, QString>;  // controller id, element
    void observe(const QString& binding);
    void cut(const QString& binding, std::optional<QString> controllerId);
    void setLearning(bool on);

    std::shared_ptr<bool> aliveFlag() const { return alive_; }

    Callbacks callbacks_;
    bool disposed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QSet<int> downKeys_;
    QSet<int> consumedKeys_;
    QSet<int> learnKeys_;
    QSet<Control> heldControls_;
    QMap<Control, Release> controlReleases_;
    std::optional<Control> learnControl_;
};

}  // namespace lintra
