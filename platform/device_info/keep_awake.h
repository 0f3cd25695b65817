#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace lintra {

// No session bus, or none that offers the screen-saver inhibition: a normal state of a desktop
// (a plain window manager, a remote session), not a fault.
class KeepAwakeUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Keeps the display awake while the engine lives, through the desktop's screen-saver
// inhibition. Throws KeepAwakeUnavailable where nothing offers it, another error when the offer fails.
class KeepAwake {
public:
    KeepAwake() = default;
    ~KeepAwake();
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    QCoro::Task<> enable(bool on);
    bool enabled() const { return cookie_.has_value(); }

private:
    std::optional<std::uint32_t> cookie_;
};

}  // namespace lintra
