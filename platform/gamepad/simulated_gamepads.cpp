#include "platform/gamepad/simulated_gamepads.h"

#include "platform/toolkit/async.h"

#include <stdexcept>

namespace lintra {

QCoro::Task<std::vector<ListedGamepad>> SimulatedGamepads::listControllers() {
    ++listings_;
    if (listingDelayMs_ > 0) co_await sleepFor(scheduler_, listingDelayMs_);
    if (listingFailure_) throw std::runtime_error(listingFailure_->toStdString());
    std::vector<ListedGamepad> out;
    for (const Pad& p : pads_) {
        ++handlesOut_;
        auto released = std::make_shared<bool>(false);
        out.push_back(ListedGamepad{p.id, p.name, p.vendorId, p.productId, [this, released] {
                                        if (std::exchange(*released, true)) return;
                                        --handlesOut_;
                                    }});
    }
    co_return out;
}

void SimulatedGamepads::plugInSilently(const QString& id, const QString& name, std::optional<int> vendorId,
                                       std::optional<int> productId) {
    pads_.append(Pad{id, name, vendorId, productId});
}

void SimulatedGamepads::plugIn(const QString& id, const QString& name, std::optional<int> vendorId,
                               std::optional<int> productId) {
    plugInSilently(id, name, vendorId, productId);
    connections_.add(GamepadConnectionEvent{id, name, GamepadConnection::connected});
}

void SimulatedGamepads::unplug(const QString& id) {
    QString name;
    for (qsizetype i = 0; i < pads_.size(); ++i) {
        if (pads_[i].id == id) {
            name = pads_[i].name;
            pads_.removeAt(i);
            break;
        }
    }
    connections_.add(GamepadConnectionEvent{id, name, GamepadConnection::disconnected});
}

void SimulatedGamepads::button(const QString& id, const QString& key, bool down) {
    input_.add(GamepadInputEvent{id, key, GamepadKeyType::button, down ? 1.0 : 0.0});
}

void SimulatedGamepads::analog(const QString& id, const QString& key, double value) {
    input_.add(GamepadInputEvent{id, key, GamepadKeyType::analog, value});
}

}  // namespace lintra
