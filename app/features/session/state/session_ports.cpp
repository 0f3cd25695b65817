#include "app/features/session/state/session_ports.h"

#include "app/domain/session/reconcile.h"
#include "app/features/session/state/session_provider.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/infrastructure/gateway/ai/ai_caller.h"
#include "app/features/gateway_wiring/selection/ai_caller_provider.h"

namespace lintra {

namespace {

class SettingsHolderPort final : public SessionSettingsPort {
public:
    explicit SettingsHolderPort(Container& c) : settings_(c.read(settingProvider)) {}
    ColumnSettingsList liveColumns() const override { return settings_.state().columnSettings(); }
    void setColumnLanguage(int colN, const QString& code) override { settings_.setColumnLanguage(colN, code); }
    bool transcriptionAnimation() const override { return settings_.state().transcriptionAnimation; }
    bool vexaMode() const override { return settings_.state().vexaMode; }
    QString uiLanguage() const override {
        const QString tag = settings_.state().uiLocale;
        return tag.isEmpty() ? QStringLiteral("en") : tag;
    }

private:
    SettingProvider& settings_;
};

}  // namespace

const Provider<SessionSettingsPort> sessionSettingsPortProvider{
    "sessionSettingsPort", [](Container& c) { return std::make_unique<SettingsHolderPort>(c); }};

const Provider<SessionAiCaller> sessionAiCallerProvider{"sessionAiCaller", [](Container& c) {
    // The socket caller tells the gateway about the room from the last published copy.
    c.read(aiRoomContextProvider).read = [&c] {
        const SessionProvider* sessions = c.peek(sessionProvider);
        return sessions && sessions->state() ? roomContext(*sessions->state()) : QString();
    };
    return std::make_unique<SessionAiCaller>(SessionAiCaller{currentAiCaller(c)});
}};

}  // namespace lintra
