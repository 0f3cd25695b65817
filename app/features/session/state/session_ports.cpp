#include "app/features/session/state/session_ports.h"

#include "app/features/settings/state/setting_provider.h"
#include "app/infrastructure/gateway/ai/ai_caller.h"

#include <stdexcept>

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

class NotSetUpError : public std::runtime_error {
public:
    NotSetUpError() : std::runtime_error("no AI caller is set up for the session engine") {}
};

class NoAiCaller final : public AiCaller {
public:
    QCoro::Task<nlohmann::ordered_json> invoke(AiInvokeRequest) override {
        throw NotSetUpError();
        co_return nlohmann::ordered_json();
    }
    QCoro::AsyncGenerator<QString> invokeStream(AiStreamRequest) override {
        throw NotSetUpError();
        co_yield QString();
    }
    QCoro::Task<TranscriptionResult> transcribeAudio(AiTranscribeRequest) override {
        throw NotSetUpError();
        co_return TranscriptionResult{};
    }
    QCoro::Task<> warmUp() override { co_return; }
};

}  // namespace

const Provider<SessionSettingsPort> sessionSettingsPortProvider{
    "sessionSettingsPort", [](Container& c) { return std::make_unique<SettingsHolderPort>(c); }};

const Provider<SessionAiCaller> sessionAiCallerProvider{
    "sessionAiCaller", [](Container&) { return std::make_unique<SessionAiCaller>(SessionAiCaller{std::make_shared<NoAiCaller>()}); }};

}  // namespace lintra
