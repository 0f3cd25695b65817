/*
 * Matches language codes to voices and chooses the synthesizer the program speaks with. Voice
 * lookup ignores case, so a caller need not put its code in canonical form first.
 */
#include "platform/speech/speech_synthesizer.h"

#include "platform/speech/espeak_synthesizer.h"
#include "platform/speech/simulated_synthesizer.h"

#include <QStringList>

namespace lintra::speech {

QString canonicalVoiceLanguage(const QString& code) {
    QStringList parts = code.split(QLatin1Char('-'));
    if (parts.isEmpty()) return code;
    parts[0] = parts[0].toLower();
    for (int i = 1; i < parts.size(); ++i) {
        QString& p = parts[i];
        // Length tells a region ("us") from a script ("latn"); four characters led by a digit are
        // a variant, as in "de-1996", and take the lower-case branch.
        if (p.size() == 2) {
            p = p.toUpper();
        } else if (p.size() == 4 && !p.front().isDigit()) {
            p = p.left(1).toUpper() + p.mid(1).toLower();
        } else {
            p = p.toLower();
        }
    }
    return parts.join(QLatin1Char('-'));
}

std::optional<Voice> voiceForLanguage(const std::vector<Voice>& voices, const QString& code) {
    if (code.isEmpty()) return std::nullopt;
    for (const Voice& v : voices)
        if (v.language.compare(code, Qt::CaseInsensitive) == 0) return v;
    // A code with a subtag gets no substitute: "en-AU" finds nothing where only "en-US" is
    // installed.
    if (code.contains(QLatin1Char('-'))) return std::nullopt;
    // The hyphen keeps "fi" from matching a "fil-PH" voice.
    const QString prefix = code + QLatin1Char('-');
    for (const Voice& v : voices)
        if (v.language.startsWith(prefix, Qt::CaseInsensitive)) return v;
    return std::nullopt;
}

std::unique_ptr<SpeechSynthesizer> systemSpeechSynthesizer() {
    if (!qEnvironmentVariableIsEmpty("LINTRA_SPEECH_SIM")) {
        return std::make_unique<SimulatedSynthesizer>(SimulatedSynthesizer::defaultVoices(), SimulatedSynthesizer::Pace{});
    }
    return EspeakSynthesizer::create();
}

}  // namespace lintra::speech
