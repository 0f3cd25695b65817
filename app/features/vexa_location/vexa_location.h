#pragma once
// The assistant's use of the device location: the consent kept per pass, the reader that knows
// the service state, permission and latest reading, and the flow that asks the people at the
// screen. The feature is switched off here: availability is false and the platform reads nothing.

#include "app/infrastructure/location/location_platform.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/event_log.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace lintra {

struct LocationFacts {
    std::optional<bool> serviceOn;
    std::optional<LocationPermission> permission;
    std::optional<LocationPermission> lastRefusal;
    bool operator==(const LocationFacts&) const = default;
};

struct VexaLocationConsent {
    bool asked = false;
    bool held = false;
    bool operator==(const VexaLocationConsent&) const = default;
};

// Whether the feature is offered at all; false in this system.
class VexaLocationAvailability : public StateHolder<bool> {
public:
    explicit VexaLocationAvailability(bool available = false) : StateHolder<bool>(available) {}
};
extern const Provider<VexaLocationAvailability> vexaLocationAvailableProvider;

// The pass id of the gateway configuration, empty when there is none.
class CurrentPassId : public StateHolder<QString> {
public:
    explicit CurrentPassId(Container& c);

private:
    Subscription config_;
};
extern const Provider<CurrentPassId> currentPassIdProvider;

class VexaLocationConsentNotifier : public StateHolder<VexaLocationConsent> {
public:
    explicit VexaLocationConsentNotifier(Container& c);

private:
    VexaLocationConsent compute() const;
    Container& c_;
    Subscription settings_, pass_, available_;
};
extern const Provider<VexaLocationConsentNotifier> vexaLocationConsentProvider;

// What the reader and flow ask of areas that plug in later (lifecycle, assistant, audience
// display, microphones); each replaces its entry.
struct VexaLocationSeams {
    std::function<bool(Container&)> inBackground = [](Container&) { return false; };
    std::function<bool(Container&)> inForeground = [](Container&) { return true; };
    std::function<bool(Container&)> assistantBusy = [](Container&) { return false; };
    std::function<bool(Container&)> audienceDisplayActive = [](Container&) { return false; };
    std::function<bool(Container&)> anyColumnSpeaking = [](Container&) { return false; };
    std::function<bool(Container&)> anyPushToTalk = [](Container&) { return false; };
};
extern const Provider<VexaLocationSeams> vexaLocationSeamsProvider;

class DeviceLocationReader : public StateHolder<LocationFacts> {
public:
    static constexpr std::int64_t kAskLimitMs = 60'000;

    explicit DeviceLocationReader(Container& c);
    ~DeviceLocationReader() override;

    QCoro::Task<> warm();
    QCoro::Task<LocationFacts> refresh();
    QCoro::Task<LocationPermission> request();
    void openAppSettings() { platform_.openAppSettings(); }

    // The application lifecycle, as its owner reports it.
    void enteredBackground() { drop(); }
    void enteredForeground();

    std::optional<DeviceFix> latestReading() const { return reading_; }

private:
    static QCoro::Task<> warmRun(DeviceLocationReader* self, std::shared_ptr<bool> alive);
    static QCoro::Task<LocationPermission> ask(DeviceLocationReader* self, std::shared_ptr<bool> alive);
    void startWarm();
    bool held() const;
    void drop();
    void notePermission(LocationPermission p, bool answersAsking);

    Container& c_;
    LocationPlatform& platform_;
    EventLog events_;
    std::optional<DeviceFix> reading_;
    std::optional<std::int64_t> readingAtUs_;
    bool readInFlight_ = false;
    std::int64_t warmSeq_ = 0;
    std::int64_t dropGen_ = 0;
    struct Pending;
    std::shared_ptr<Pending> pending_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Subscription consent_, settings_;
};
extern const Provider<DeviceLocationReader> deviceLocationReaderProvider;

}  // namespace lintra
