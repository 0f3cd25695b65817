/*
 * Asks the host for its installed voice languages, matches a wanted language to one of them, and
 * passes speak, stop and is-speaking calls over the method channel. The language list is fetched
 * on the first lookup and shared by lookups that come while it is pending or after it succeeded.
 * The notifier runs one lookup per distinct column language and publishes those that found a
 * voice. Waits here can outlast the objects that began them, so a shared alive flag is read before
 * members are touched again, and a round number drops results overtaken by a newer settings
 * change.
 */
#include "app/features/speech/system_speech.h"

#include "app/binding/lintra_binding.h"
#include "app/features/settings/state/setting_provider.h"
#include "platform/toolkit/async.h"

namespace lintra {

QString normalizeVoiceLanguage(const QString& language) {
    return language.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
}

namespace {
// Expects lower case and hyphens, as normalizeVoiceLanguage gives: "zh-hant-tw" yields "zh", and a
// tag without a hyphen yields itself.
QString primarySubtag(const QString& normalized) { return normalized.section(QLatin1Char('-'), 0, 0); }
}  // namespace

std::optional<QString> pickVoice(const QStringList& installed, const QString& language) {
    const QString wanted = normalizeVoiceLanguage(language);
    // The exact pass covers the whole list before the looser one starts, so an exact match late in
    // the list beats an earlier relative. With "en-GB" and "en-US" installed, "en_us" picks
    // "en-US", while "en-AU" falls through to "en-GB".
    for (const QString& entry : installed) {
        if (normalizeVoiceLanguage(entry) == wanted) return entry;
    }
    const QString primary = primarySubtag(wanted);
    for (const QString& entry : installed) {
        if (primarySubtag(normalizeVoiceLanguage(entry)) == primary) return entry;
    }
    return std::nullopt;
}

ChannelSystemSpeech::ChannelSystemSpeech(Scheduler& scheduler, ChannelEndpoint app)
    : scheduler_(scheduler), channel_(std::move(app), shell_channels::kSystemSpeech) {}

QCoro::Task<QStringList> ChannelSystemSpeech::installed() {
    if (!languages_) {
        auto asked = Completion<QStringList>::make(scheduler_);
        // Stored before the call starts, so a second lookup arriving meanwhile finds it and waits
        // on the same answer.
        languages_ = asked;
        // The call gets its own copies of the channel and the completion and captures nothing of
        // this object, which may be destroyed while the host is still answering.
        const MethodChannel channel = channel_;
        // Started here, not awaited: later callers share the one call.
        spawn(
            [](MethodChannel ch, std::shared_ptr<Completion<QStringList>> out) -> QCoro::Task<> {
                try {
                    QCoro::Task<CodecValue> call = ch.invokeMethod(shell_channels::kSpeechLanguages);
                    const CodecValue answer = co_await std::move(call);
                    QStringList list;
                    // An answer that is not a list completes as an empty list. That counts as
                    // success, so it is kept and later lookups find no voice.
                    if (answer.isList()) {
                        for (const CodecValue& v : answer.asList()) {
                            if (v.isString()) list << v.asQString();
                        }
                    }
                    out->complete(list);
                } catch (...) {
                    out->fail(std::current_exception());
                }
            }(channel, asked),
            {});
    }
    // The local reference keeps the completion alive while this waits, even if the object goes or
    // another waiter resets the member.
    auto shared = languages_;
    const std::shared_ptr<bool> alive = alive_;
    try {
        QStringList list = co_await *shared;
        co_return list;
    } catch (...) {
        // The alive flag comes first because languages_ is a member. When several waiters fail
        // together, the first one clears the slot; the comparison stops a later one from
        // discarding a request begun since then.
        if (*alive && languages_ == shared) languages_.reset();
        throw;
    }
}

// None means that no installed voice matches; a failed language call is thrown to the caller
// instead.
QCoro::Task<std::optional<QString>> ChannelSystemSpeech::voiceFor(QString language) {
    QCoro::Task<QStringList> asked = installed();
    const QStringList list = co_await std::move(asked);
    co_return pickVoice(list, language);
}

QCoro::Task<> ChannelSystemSpeech::speak(QString text, QString voice, std::function<void()> onStarted) {
    // Replaces the handler of an earlier speak, so a late "started" reaches only this one.
    channel_.setMethodCallHandler([onStarted = std::move(onStarted)](const MethodCall& call) -> QCoro::Task<CodecValue> {
        if (call.method != shell_channels::kSpeechStarted) notImplemented(call.method);
        if (onStarted) onStarted();
        co_return CodecValue();
    });
    const MethodChannel channel = channel_;
    // The voice must be a tag spelled as the host listed it, which is what pickVoice returns. The
    // call stays pending while the utterance sounds, so awaiting speak waits for its end.
    QCoro::Task<CodecValue> call = channel.invokeMethod(shell_channels::kSpeechSpeak, CodecValue::map({{"text", text}, {"language", voice}}));
    co_await std::move(call);
}

QCoro::Task<> ChannelSystemSpeech::stop() {
    const MethodChannel channel = channel_;
    QCoro::Task<CodecValue> call = channel.invokeMethod(shell_channels::kSpeechStop);
    co_await std::move(call);
}

QCoro::Task<bool> ChannelSystemSpeech::isSpeaking() {
    const MethodChannel channel = channel_;
    QCoro::Task<CodecValue> call = channel.invokeMethod(shell_channels::kSpeechIsSpeaking);
    const CodecValue answer = co_await std::move(call);
    // An answer that is not a bool counts as not speaking.
    co_return answer.isBool() && answer.asBool();
}

const Provider<SystemSpeechHolder> systemSpeechProvider{"systemSpeech", [](Container& c) {
    ToolkitEngine* engine = c.read(engineRefProvider).engine;
    auto holder = std::make_unique<SystemSpeechHolder>();
    // Without an engine the channel is built on a default endpoint, so the provider still yields
    // an object.
    holder->speech = std::make_unique<ChannelSystemSpeech>(c.scheduler(), engine ? engine->channels().app() : ChannelEndpoint());
    return holder;
}};

SystemSpeechLanguagesNotifier::SystemSpeechLanguagesNotifier(Container& c) : c_(c) {
    settings_ = c.read(settingProvider).listen([this](const Settings&, const Settings&) { recompute(); });
    recompute();
}

SystemSpeechLanguagesNotifier::~SystemSpeechLanguagesNotifier() { *alive_ = false; }

void SystemSpeechLanguagesNotifier::recompute() {
    QStringList languages;
    for (const ColumnSetting& col : c_.read(settingProvider).state().columnSettings()) {
        // Columns without a language are skipped and repeats keep their first position: "de", "",
        // "en", "de" gives "de", "en".
        if (!col.language.isEmpty() && !languages.contains(col.language)) languages << col.language;
    }
    // Numbers this run. If settings change while round 1 still waits, round 2 starts, and round 1
    // finds round_ at 2 and publishes nothing.
    const std::int64_t round = ++round_;
    SystemSpeech* speech = c_.read(systemSpeechProvider).speech.get();
    spawn(
        [](SystemSpeechLanguagesNotifier* self, std::shared_ptr<bool> alive, SystemSpeech* speech, QStringList langs,
           std::int64_t round) -> QCoro::Task<> {
            QStringList served;
            for (const QString& lang : langs) {
                std::optional<QString> voice;
                try {
                    QCoro::Task<std::optional<QString>> lookup = speech->voiceFor(lang);
                    voice = co_await std::move(lookup);
                } catch (...) {
                    // No answer from the host: nothing is served for now.
                }
                // Checked after each wait, before the next lookup uses the speech object again.
                // The flag is held by value, so it can be read once the notifier is gone.
                if (!*alive) co_return;
                if (voice) served << lang;
            }
            // If every lookup failed, this publishes an empty list, which listeners can tell from
            // the initial none.
            if (*alive && round == self->round_) self->setState(served);
        }(this, alive_, speech, languages, round),
        {});
}

const Provider<SystemSpeechLanguagesNotifier> systemSpeechLanguagesProvider{
    "systemSpeechLanguages", [](Container& c) { return std::make_unique<SystemSpeechLanguagesNotifier>(c); }};

}  // namespace lintra
