#pragma once
// Asks the host for more background run time and tells it when the background work is done, on
// "app/background_task". A failure is logged, never thrown; this platform's host has no handler.

#include "platform/state/container.h"
#include "platform/toolkit/channels.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace lintra {

class BackgroundGrace {
public:
    BackgroundGrace(Container& c, std::optional<ChannelEndpoint> app);
    QCoro::Task<> renew();
    QCoro::Task<> finished();

private:
    QCoro::Task<> call(std::string method, QString failure);
    Container& c_;
    std::optional<ChannelEndpoint> app_;
};
extern const Provider<BackgroundGrace> backgroundGraceProvider;

}  // namespace lintra
