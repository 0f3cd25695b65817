#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>

namespace lintra {

// Keeps the display awake while the engine lives, through the desktop's screen-saver
// inhibition. Fails (throws) where no desktop session is reachable.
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
