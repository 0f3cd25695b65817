#pragma once
// The system voice: the host's speech synthesizer behind the named channel
// "lintra/system_speech". The text always travels as plain text.
//
// The channel, as both sides speak it (standard method calls of the toolkit's channels):
//   App -> host  "languages"   no arguments      -> list of the language tags of every installed
//                                                  voice, each once, sorted ascending
//   App -> host  "speak"       {"text": string, "language": an installed tag}
//                                                -> none when this utterance finished or was
//                                                   cancelled; error "no_voice" ("no installed
//                                                   voice", the arguments as details) when an
//                                                   argument is missing or no voice has it.
//                                                   A speak that finds a voice first answers a
//                                                   pending speak with none.
//   App -> host  "stop"        no arguments      -> none once speaking stopped (a pending speak
//                                                   is answered with none)
//   App -> host  "isSpeaking"  no arguments      -> bool
//   host -> App  "started"     no arguments      -> none; the current utterance began to sound
// Any other method is answered as not implemented.
//
// The shell's host side installs its handler on the engine's host endpoint under that name; App
// reaches it through the engine's app endpoint (systemSpeechProvider below). Both sides spell the
// names from shell_channels.h.

#include "app/features/speech/completion.h"
#include "platform/shell/shell_channels.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"
#include "platform/toolkit/channels.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace lintra {

class SystemSpeech {
public:
    virtual ~SystemSpeech() = default;
    // The installed voice language that serves the language, or none.
    virtual QCoro::Task<std::optional<QString>> voiceFor(QString language) = 0;
    // Completes when the host answers the speak call.
    virtual QCoro::Task<> speak(QString text, QString voice, std::function<void()> onStarted) = 0;
    virtual QCoro::Task<> stop() = 0;
    virtual QCoro::Task<bool> isSpeaking() = 0;
};

// "pt_BR" -> "pt-br"
QString normalizeVoiceLanguage(const QString& language);
// The first installed entry equal to the language once normalised, else the first of the same
// primary subtag, else none; answered as the host wrote it.
std::optional<QString> pickVoice(const QStringList& installed, const QString& language);

class ChannelSystemSpeech final : public SystemSpeech {
public:
    ChannelSystemSpeech(Scheduler& scheduler, ChannelEndpoint app);

    QCoro::Task<std::optional<QString>> voiceFor(QString language) override;
    QCoro::Task<> speak(QString text, QString voice, std::function<void()> onStarted) override;
    QCoro::Task<> stop() override;
    QCoro::Task<bool> isSpeaking() override;

private:
    QCoro::Task<QStringList> installed();

    Scheduler& scheduler_;
    MethodChannel channel_;
    // The host's answer, kept for the rest of this object's life once it came; a failed call is
    // not kept, so the next lookup asks again.
    std::shared_ptr<Completion<QStringList>> languages_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    ~ChannelSystemSpeech() override { *alive_ = false; }
};

struct SystemSpeechHolder {
    std::unique_ptr<SystemSpeech> speech;
};
extern const Provider<SystemSpeechHolder> systemSpeechProvider;

// The distinct languages of the live columns, in settings order, that a system voice serves;
// none until the first answer. Recomputed on every settings change.
class SystemSpeechLanguagesNotifier : public StateHolder<std::optional<QStringList>> {
public:
    explicit SystemSpeechLanguagesNotifier(Container& c);
    ~SystemSpeechLanguagesNotifier() override;

private:
    void recompute();
    Container& c_;
    Subscription settings_;
    std::int64_t round_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
extern const Provider<SystemSpeechLanguagesNotifier> systemSpeechLanguagesProvider;

}  // namespace lintra
