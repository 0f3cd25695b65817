/*
 * Translates between the application's and the engine's terms: device records in both directions,
 * a text that stands for a device list, the persona to use and the summary of a channel map. No
 * function depends on an earlier call, so the order of calls does not matter. The two record
 * converters mirror each other and share one convention: a value the engine did not report is an
 * empty text or 0 on the application's side, and becomes absent again on the way back. The engine
 * adapter uses the converters and compares list texts to tell a changed list from a repeated one.
 */
#include "app/features/audio/engine_port/input_resolution.h"

#include <QRegularExpression>

namespace lintra {

QString channelMapSummary(const QList<int>& channelMap) {
    QStringList parts;
    // Channels count from 1 here, so 0 prints as "-" just as -1 does. An empty map gives an empty
    // text.
    for (int c : channelMap) parts << (c < 1 ? QStringLiteral("-") : QString::number(c));
    return parts.join(QLatin1Char(' '));
}

AudioDeviceList clampInternalMics(const AudioDeviceList& devices) { return AudioDeviceList(devices); }

QString resolveEffectivePersona(const QStringList& candidates, const std::optional<std::set<QString>>& granted,
                                const QString& selected, const std::optional<QString>& passDefault) {
    // An absent set grants every non-empty id, while a set that is present but empty grants none.
    auto grants = [&](const QString& id) {
        return !id.isEmpty() && (!granted || granted->count(QStringLiteral("*")) || granted->count(id));
    };
    if (grants(selected)) return selected;
    if (passDefault && grants(*passDefault)) return *passDefault;
    // With "b" granted, "a" selected, "c" as the pass's default and candidates a, b, the first two
    // checks fail and the loop answers "b".
    for (const QString& id : candidates) {
        if (grants(id)) return id;
    }
    // The last resort is returned without asking whether it is granted.
    return QStringLiteral("dev_default");
}

bool shouldKeepPersistedPersona(bool passAllows, const QString& personaId) { return !personaId.isEmpty() && passAllows; }

QString deviceListFingerprint(const std::vector<media::AudioDevice>& devices) {
    // The length in front keeps neighbouring fields apart whatever characters they hold: "ab" then
    // "c" gives "2:ab1:c", while "a" then "bc" gives "1:a2:bc".
    auto field = [](const QString& text) { return QString::number(text.size()) + QLatin1Char(':') + text; };
    QString out;
    for (const media::AudioDevice& d : devices) {
        QStringList rates;
        for (auto r : d.sampleRates) rates << QString::number(r);
        out += field(QString::fromStdString(d.id));
        out += field(QString::fromStdString(d.name));
        out += field(d.displayName ? QString::fromStdString(*d.displayName) : QStringLiteral("null"));
        out += field(QString::number(d.channelCount));
        out += field(d.isDefault ? QStringLiteral("true") : QStringLiteral("false"));
        out += field(rates.join(QLatin1Char(',')));
        // Buffer sizes, latencies, bit depth and transport are left out, so a change in those
        // alone leaves the text as it was. Device order and sample rate order do count.
        out += QLatin1Char(';');
    }
    return out;
}

namespace {
QString text(const std::optional<std::string>& s) { return s ? QString::fromStdString(*s) : QString(); }
// An empty text becomes absent, so a field the engine reported as empty does not come back as
// empty after a round trip.
std::optional<std::string> opt(const QString& s) {
    return s.isEmpty() ? std::nullopt : std::optional<std::string>(s.toStdString());
}
}  // namespace

AudioDevice toAppDevice(const media::AudioDevice& d) {
    AudioDevice a;
    a.id = QString::fromStdString(d.id);
    a.name = QString::fromStdString(d.name);
    a.channels = static_cast<int>(d.channelCount);
    for (auto r : d.sampleRates) a.sampleRates << static_cast<int>(r);
    a.isDefault = d.isDefault;
    a.manufacturer = text(d.manufacturer);
    a.deviceUid = text(d.deviceUID);
    a.modelUid = text(d.modelUID);
    a.transportType = text(d.transportType);
    a.nominalSampleRate = static_cast<double>(d.nominalSampleRate.value_or(0));
    a.bitDepth = static_cast<int>(d.bitDepth.value_or(0));
    if (d.bufferFrameSizeRange) {
        // The range arrives as text and each run of digits becomes one number: "64-4096" gives 64
        // and 4096. The pattern is static so that it is built once.
        static const QRegularExpression number(QStringLiteral("\\d+"));
        auto it = number.globalMatch(QString::fromStdString(*d.bufferFrameSizeRange));
        while (it.hasNext()) a.bufferFrameSizeRange << it.next().captured(0).toInt();
    }
    a.currentBufferFrameSize = static_cast<int>(d.currentBufferFrameSize.value_or(0));
    a.inputLatencyFrames = static_cast<int>(d.inputLatencyFrames.value_or(0));
    a.safetyOffsetFrames = static_cast<int>(d.safetyOffsetFrames.value_or(0));
    a.backendType = text(d.backendType);
    a.displayName = text(d.displayName);
    return a;
}

media::AudioDevice toEngineDevice(const AudioDevice& a) {
    media::AudioDevice d;
    d.id = a.id.toStdString();
    d.name = a.name.toStdString();
    d.channelCount = a.channels;
    for (int r : a.sampleRates) d.sampleRates.push_back(r);
    d.isDefault = a.isDefault;
    d.manufacturer = opt(a.manufacturer);
    d.deviceUID = opt(a.deviceUid);
    d.modelUID = opt(a.modelUid);
    d.transportType = opt(a.transportType);
    // From here on a number is written back when it is above 0, since 0 marks a value that was not
    // reported.
    if (a.nominalSampleRate > 0) d.nominalSampleRate = static_cast<std::int64_t>(a.nominalSampleRate);
    if (a.bitDepth > 0) d.bitDepth = a.bitDepth;
    // A range needs exactly two numbers to be written back as "64-4096"; any other count leaves it
    // absent.
    if (a.bufferFrameSizeRange.size() == 2) {
        d.bufferFrameSizeRange =
            std::to_string(a.bufferFrameSizeRange[0]) + "-" + std::to_string(a.bufferFrameSizeRange[1]);
    }
    if (a.currentBufferFrameSize > 0) d.currentBufferFrameSize = a.currentBufferFrameSize;
    if (a.inputLatencyFrames > 0) d.inputLatencyFrames = a.inputLatencyFrames;
    if (a.safetyOffsetFrames > 0) d.safetyOffsetFrames = a.safetyOffsetFrames;
    d.backendType = opt(a.backendType);
    d.displayName = opt(a.displayName);
    return d;
}

}  // namespace lintra
