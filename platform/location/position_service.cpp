/*
 * Reads one position at a time from a Qt source, either the system's default or replayed NMEA
 * data. readOnce() requests an update and waits for a valid position, an error or the time-out;
 * all three end the wait through one shared record. The service may be destroyed during a read, so
 * a shared flag is tested before the resumed read uses a member again.
 */
#include "platform/location/position_service.h"

#include "platform/toolkit/async.h"

#include <QBuffer>
#include <QGeoPositionInfoSource>
#include <QNmeaPositionInfoSource>
#include <QPointer>

namespace lintra {

namespace {

class QtPositionService final : public PositionService {
public:
    QtPositionService(Scheduler& scheduler, std::unique_ptr<QGeoPositionInfoSource> source,
                      std::unique_ptr<QBuffer> replay = nullptr)
        : scheduler_(scheduler), replay_(std::move(replay)), source_(std::move(source)) {
        // Tests the member, as the parameter of nearly the same name has been moved from by now.
        if (!source_) state_ = PositionServiceState::unavailable;
    }
    ~QtPositionService() override { *alive_ = false; }

    PositionServiceState state() const override { return state_; }

    QCoro::Task<std::optional<PositionReading>> readOnce(std::int64_t timeoutMs) override {
        if (!source_) co_return std::nullopt;
        // Resumes on the scheduler's next turn, never inside the source's signal: the reader
        // drops its connections on resuming, which would destroy the handler that is running.
        struct Wait {
            Scheduler* scheduler;
            std::optional<PositionReading> reading;
            bool done = false;
            std::coroutine_handle<> waiter;
            void finish() {
                // A position and the timer may both arrive, but only the first may resume the
                // coroutine. If the source reports before anyone waits, done alone is set and
                // await_ready() skips the suspension.
                if (done) return;
                done = true;
                if (waiter) {
                    std::coroutine_handle<> h = std::exchange(waiter, {});
                    scheduler->schedule(0, [h] { h.resume(); });
                }
            }
        };
        auto wait = std::make_shared<Wait>();
        wait->scheduler = &scheduler_;
        auto alive = alive_;
        QGeoPositionInfoSource* src = source_.get();
        auto updated = QObject::connect(src, &QGeoPositionInfoSource::positionUpdated, src,
                                        [wait](const QGeoPositionInfo& info) {
                                            // An invalid update is passed over, and the wait goes
                                            // on.
                                            if (!info.isValid()) return;
                                            const QGeoCoordinate at = info.coordinate();
                                            const double accuracy = info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)
                                                                        ? info.attribute(QGeoPositionInfo::HorizontalAccuracy)
                                                                        : 0.0;
                                            wait->reading = PositionReading{at.latitude(), at.longitude(), accuracy};
                                            wait->finish();
                                        });
        auto failed = QObject::connect(src, &QGeoPositionInfoSource::errorOccurred, src,
                                       [this, wait, alive](QGeoPositionInfoSource::Error e) {
                                           if (*alive) {
                                               state_ = e == QGeoPositionInfoSource::AccessError
                                                            ? PositionServiceState::accessDenied
                                                            : PositionServiceState::unavailable;
                                           }
                                           wait->finish();
                                       });
        // Ends the wait even if the source stays silent. If the service is destroyed meanwhile,
        // the source's signals are gone and this timer is what resumes the coroutine.
        const TimerId timer = scheduler_.schedule(timeoutMs, [wait] { wait->finish(); });
        src->requestUpdate(static_cast<int>(timeoutMs));
        struct Awaiter {
            std::shared_ptr<Wait> w;
            bool await_ready() const noexcept { return w->done; }
            void await_suspend(std::coroutine_handle<> h) { w->waiter = h; }
            void await_resume() const noexcept {}
        };
        Awaiter awaiter{wait};
        co_await awaiter;
        // Must come before any use of a member, as they went with the service. The source took its
        // connections with it, so none are left to disconnect.
        if (!*alive) co_return std::nullopt;
        scheduler_.cancel(timer);
        QObject::disconnect(updated);
        QObject::disconnect(failed);
        // A service that gives no position in time is as good as none here.
        if (wait->reading) {
            state_ = PositionServiceState::available;
        } else if (state_ != PositionServiceState::accessDenied) {
            // An AccessError recorded during this read is kept; otherwise a refusal would turn
            // into plain unavailable.
            state_ = PositionServiceState::unavailable;
        }
        std::optional<PositionReading> copy = wait->reading;
        co_return copy;
    }

private:
    Scheduler& scheduler_;
    // Declared before source_ so that it is destroyed after it: the NMEA source reads from this
    // buffer without owning it. Null for the system source.
    std::unique_ptr<QBuffer> replay_;
    std::unique_ptr<QGeoPositionInfoSource> source_;
    PositionServiceState state_ = PositionServiceState::available;
    // Shared with reads under way, which can outlast the service and learn from it that the
    // service is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<PositionService> makeSystemPositionService(Scheduler& scheduler) {
    // With no parent given, the unique_ptr is the sole owner. It is null when Qt finds no source,
    // and the service then starts out unavailable.
    return std::make_unique<QtPositionService>(scheduler,
                                               std::unique_ptr<QGeoPositionInfoSource>(QGeoPositionInfoSource::createDefaultSource(nullptr)));
}

std::unique_ptr<PositionService> makeSimulatedPositionService(Scheduler& scheduler, QByteArray nmea) {
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(std::move(nmea));
    buffer->open(QIODevice::ReadOnly);
    auto source = std::make_unique<QNmeaPositionInfoSource>(QNmeaPositionInfoSource::SimulationMode);
    // setDevice() takes no ownership, so the buffer is handed to the service together with the
    // source.
    source->setDevice(buffer.get());
    return std::make_unique<QtPositionService>(scheduler, std::move(source), std::move(buffer));
}

}  // namespace lintra
