#pragma once
// Whether the desktop asks applications to keep motion to a minimum (its "animations off"
// switch). Linux has no single interface for it; the desktop source reads the settings portal and
// falls back to the toolkit settings file.

#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lintra {

// Where the setting comes from. watch() reports the current value once it is known and every
// change after it; a source that never learns anything reports nothing.
class MotionSettingSource {
public:
    virtual ~MotionSettingSource() = default;
    virtual void watch(std::function<void(bool reduced)> report) = 0;
};

// The engine's view of the setting: true while the desktop asks for reduced motion. It starts
// false (motion allowed) until the source has answered.
class ReducedMotion : public StateHolder<bool> {
public:
    explicit ReducedMotion(std::unique_ptr<MotionSettingSource> source);
    MotionSettingSource& source() const { return *source_; }

private:
    std::unique_ptr<MotionSettingSource> source_;
};
extern const Provider<ReducedMotion> reducedMotionProvider;

// The desktop's setting: "enable-animations" of "org.gnome.desktop.interface" over the settings
// portal, followed through its change signal; without a portal, "gtk-enable-animations" from the
// toolkit settings file, read once.
class DesktopMotionSource final : public QObject, public MotionSettingSource {
    Q_OBJECT
public:
    // configDir: where the toolkit settings files are looked for (the user's config folder when
    // empty); busAddress: the bus to ask (the session bus when empty).
    explicit DesktopMotionSource(QString configDir = {}, QString busAddress = {});
    void watch(std::function<void(bool reduced)> report) override;

    // "false", "0", "no" and "off" switch animations off; anything else, or nothing, leaves them on.
    static std::optional<bool> reducedFromSettingsFile(const QString& path);

private slots:
    void settingChanged(const QDBusMessage& change);

private:
    void fallBackToFile();
    QString configDir_, busAddress_;
    std::function<void(bool)> report_;
};

// A source the tests set by hand.
class SimulatedMotionSource final : public MotionSettingSource {
public:
    explicit SimulatedMotionSource(std::optional<bool> initial = std::nullopt) : value_(initial) {}
    void watch(std::function<void(bool reduced)> report) override;
    void set(bool reduced);

private:
    std::optional<bool> value_;
    std::function<void(bool)> report_;
};

}  // namespace lintra
