#pragma once
// Scripted controllers: tests connect and unplug them, press buttons, pull triggers, make the
// listing slow or fail, and end the streams. Platform keys are those of the standard normaliser.

#include "platform/gamepad/gamepad_library.h"
#include "platform/gamepad/standard_normaliser.h"
#include "platform/toolkit/scheduler.h"

#include <QList>

namespace lintra {

class SimulatedGamepads final : public GamepadLibrary {
public:
    explicit SimulatedGamepads(Scheduler& scheduler) : scheduler_(scheduler) {}

    GamepadSubscription inputEvents(GamepadStreamHandlers<GamepadInputEvent> h) override {
        return input_.subscribe(std::move(h));
    }
    GamepadSubscription connectionEvents(GamepadStreamHandlers<GamepadConnectionEvent> h) override {
        return connections_.subscribe(std::move(h));
    }
    QCoro::Task<std::vector<ListedGamepad>> listControllers() override;
    StandardGamepadNormaliser& normaliser() override { return normaliser_; }

    // A controller that is there before anyone listens (no connection event).
    void plugInSilently(const QString& id, const QString& name, std::optional<int> vendorId = {},
                        std::optional<int> productId = {});
    void plugIn(const QString& id, const QString& name, std::optional<int> vendorId = {},
                std::optional<int> productId = {});
    void unplug(const QString& id);

    void button(const QString& id, const QString& key, bool down);
    void analog(const QString& id, const QString& key, double value);

    void failInput(const QString& error) { input_.fail(error, QStringLiteral("simulated")); }
    void endInput() { input_.close(); }
    void endConnections() { connections_.close(); }

    // The listing answers after this many virtual ms, or fails with this text.
    void setListingDelayMs(std::int64_t ms) { listingDelayMs_ = ms; }
    void setListingFailure(std::optional<QString> error) { listingFailure_ = std::move(error); }

    int handlesOut() const { return handlesOut_; }
    int listings() const { return listings_; }
    bool hasInputListeners() const { return input_.hasListeners(); }

private:
    struct Pad {
        QString id;
        QString name;
        std::optional<int> vendorId;
        std::optional<int> productId;
    };
    Scheduler& scheduler_;
    GamepadBroadcast<GamepadInputEvent> input_;
    GamepadBroadcast<GamepadConnectionEvent> connections_;
    StandardGamepadNormaliser normaliser_;
    QList<Pad> pads_;
    std::int64_t listingDelayMs_ = 0;
    std::optional<QString> listingFailure_;
    int handlesOut_ = 0;
    int listings_ = 0;
};

}  // namespace lintra
