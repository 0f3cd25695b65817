// How long the settings panel takes to build its rows again after one setter call, with 8
// columns and a 16-channel input device (per-column inputs, developer tools shown).
//
//   settings_panel_rebuild_bench [rounds]

#include "app/features/audio/listener/audio_device.h"
#include "app/features/audio/input_devices/setting_audio.h"
#include "app/features/settings/state/setting_audio_port.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/features/settings/panel_kit/menu_expansion.h"
#include "app/features/settings_panel/model/settings_panel_model.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Times a settings change from the setter call to its return, with a panel model attached to the
// holder. The overrides come first, then the holder is read and given time to load, then the
// devices, columns and developer tools are set, and the panel is built last, so none of that setup
// falls inside a timed round. This port reports the 16-channel device as the one in use.
class SixteenChannels final : public lintra::SettingAudioPort {
public:
    std::optional<lintra::InputDevice> getAudioDevice() const override {
        return lintra::InputDevice{QStringLiteral("desk"), QStringLiteral("Desk 16"), QString(), 16};
    }
};

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    auto scheduler = lintra::makeQtScheduler();
    lintra::Container c(*scheduler);
    QTemporaryDir support, documents, logs;
    QCoro::waitFor(lintra::appLog(c).init(QStringLiteral("settings-panel-bench"), lintra::LogLevel::warn, {}, logs.path()));
    c.overrideWith(lintra::appStoragePathsProvider, [&](lintra::Container&) {
        return std::make_unique<lintra::AppStoragePaths>(lintra::StorageRoots{support.path(), documents.path()});
    });
    c.overrideWith(lintra::settingAudioPortProvider,
                   [](lintra::Container&) -> std::unique_ptr<lintra::SettingAudioPort> { return std::make_unique<SixteenChannels>(); });
    c.read(lintra::gatewayEnvironmentProvider).setState(QString());  // nothing leaves the bench
    lintra::SettingProvider& holder = c.read(lintra::settingProvider);
    // Lets the settings load: the wait ends once the holder is ready, or after 50 turns of about
    // 20 ms at most, so it cannot hang.
    for (int i = 0; i < 50 && !holder.isReady(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    lintra::AudioDeviceList devices;
    // Carries the same id, name and channel count as the device the port reports, so the list and
    // the device in use agree.
    devices << lintra::AudioDevice{QStringLiteral("desk"), QStringLiteral("Desk 16"), 16};
    c.read(lintra::audioInputDevicesProvider).replace(devices);
    holder.setMicrophoneMode(lintra::MicrophoneMode::perColumn);
    holder.setColumnCount(8);
    c.read(lintra::developerToolsVisibleProvider).setState(true);

    lintra::SettingsPanelModel panel(c);
    std::vector<double> us;
    us.reserve(std::size_t(rounds));
    QElapsedTimer t;
    for (int i = 0; i < rounds; ++i) {
        // One setter call: the holder tells the panel, which builds its rows and applies the change.
        t.start();
        // Alternates true and false, so from the second round on the call differs from the value
        // set before and there is a change to apply.
        holder.setGesturesEnabled(i % 2 == 0);
        us.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    std::sort(us.begin(), us.end());
    // Needs the sorted times. The index is the share of the count, cut to a whole number and held
    // to the last entry: with 200 rounds the median is entry 100 and p90 entry 180, counted from
    // 0.
    const auto at = [&](double q) { return us[std::min(us.size() - 1, std::size_t(q * double(us.size())))]; };
    std::printf("settings panel rebuild after one setter call (8 columns, 16 input channels, %d rounds)\n", rounds);
    std::printf("  median %.1f us   p90 %.1f us   max %.1f us\n", at(0.5), at(0.9), us.back());
    // Read back from the holder, which shows whether the 8 columns asked for were in place.
    std::printf("  columns live: %d\n", int(holder.state().columnSettings().size()));
    return 0;
}
