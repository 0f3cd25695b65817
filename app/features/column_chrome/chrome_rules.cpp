/*
 * Turns plain state into the texts, sizes, looks and numbers that the column chrome shows. Most of
 * it is stateless functions; LevelSmoother and RemoveArming alone keep something between calls.
 * Where several states compete, the order of the checks is the ranking, so moving a check changes
 * what the user sees. Typed and dragged thresholds both pass through clampThreshold, which gives
 * them the same range.
 */
#include "app/features/column_chrome/chrome_rules.h"

#include "app/domain/language/language.h"
#include "app/i18n/strings_en.h"
#include "app/infrastructure/gateway/ai/reply_text.h"

#include <algorithm>
#include <cmath>

namespace lintra {

QString footerAudioStateMessage(const AudioDeviceState& state, const Translations& t) {
    if (const auto* w = std::get_if<AudioWaiting>(&state))
        return w->soundServerDown ? t.contents.inputGate.soundServerDown()
                                  : t.contents.inputGate.waitingForDevice({.name = w->device.label()});
    if (const auto* n = std::get_if<AudioNoHardware>(&state)) {
        switch (n->reason) {
            case NoHardwareReason::allDisabled: return t.contents.inputGate.allInputsDisabled();
            case NoHardwareReason::soundServerDown: return t.contents.inputGate.soundServerDown();
            // An empty list has no text of its own and takes the general one below.
            case NoHardwareReason::emptyList: break;
        }
        return t.contents.inputGate.noAudioDevice();
    }
    return {};
}

QString footerInputGateMessage(const AudioInputGateSnapshot& gate, const Translations& t) {
    return gate.state == AudioInputGateState::networkBlocked ? t.contents.inputGate.networkBlocked() : QString();
}

QString footerMessage(const AudioDeviceState& state, const AudioInputGateSnapshot& gate, const Translations& t,
                      bool takesHeld) {
    const QString device = footerAudioStateMessage(state, t);
    if (!device.isEmpty()) return device;
    // Held takes rank between the two: they hide a blocked network but give way to a device
    // message.
    if (takesHeld) return t.contents.inputGate.takesHeld();
    return footerInputGateMessage(gate, t);
}

QString footerVoiceMessage(bool voiceBusy, bool pressed, const Translations& t) {
    return voiceBusy && !pressed ? t.contents.inputGate.voiceSpeaking() : QString();
}

// Zero means the lists keep clear of the whole footer, as they do under a device or network
// message or an active microphone look. The loop cannot stop at the first push-to-talk column,
// since a later column may still force zero.
double footerClearTop(bool audience, const AudioDeviceState& state, const AudioInputGateSnapshot& gate,
                      const QList<MicChrome>& chromes) {
    if (audience) return 0;
    if (std::holds_alternative<AudioNoHardware>(state) || std::holds_alternative<AudioWaiting>(state)) return 0;
    if (gate.state == AudioInputGateState::networkBlocked) return 0;
    bool ptt = false;
    for (const MicChrome& c : chromes) {
        if (c.activeLook || c.vadLook) return 0;
        ptt = ptt || c.pushToTalkMode;
    }
    return ptt ? 40 : 98;
}

double headerScale(bool audience, double externalHeaderScale) {
    if (!audience) return 1;
    // std::clamp would pass NaN through, and every header size would become NaN with it.
    if (!std::isfinite(externalHeaderScale)) return 1;
    return std::clamp(externalHeaderScale, 0.5, 5.0);
}

// All sizes grow from one scaled base: base 20 at scale 1.5 gives 30, so the header is 90 high,
// the badge 75 and the font 30.
HeaderSizes headerSizes(double baseSize, bool audience, double externalHeaderScale) {
    HeaderSizes h;
    h.scale = headerScale(audience, externalHeaderScale);
    const double b = baseSize * h.scale;
    h.height = 3 * b;
    h.badgeHeight = 2.5 * b;
    h.badgeRadius = 2 * b;
    h.micIconSize = 1.15 * b;
    h.fontSize = b;
    return h;
}

double menuMaxHeight(double viewportHeight, const HeaderSizes& sizes) {
    return std::max(0.0, viewportHeight - sizes.height - 20);
}

// A 400 wide screen gives 300, a 200 wide one 176; the lower bound keeps the width positive on
// screens under 25.
double menuPanelWidth(double screenWidth) { return std::clamp(screenWidth - 24, 1.0, 300.0); }

// For a 300 wide panel on a 400 wide screen, the centre may lie from 162 to 238; an anchor at 380
// is therefore shifted by -142.
double menuPanelShift(std::optional<double> anchorCentreX, double panelWidth, double screenWidth) {
    if (!anchorCentreX) return 0;
    double lo = panelWidth / 2 + 12;
    double hi = screenWidth - 12 - panelWidth / 2;
    // The bounds cross when the panel is wider than the screen less its margins, and std::clamp
    // requires them in order.
    if (lo > hi) std::swap(lo, hi);
    return std::clamp(*anchorCentreX, lo, hi) - *anchorCentreX;
}

QString headerLabel(const QString& languageLabel, const QString& name) {
    return name.isEmpty() ? languageLabel : languageLabel + u'/' + name;
}

// Green is live, red is muted but able to listen, and pale white cannot listen at all, so a tap
// has nothing to mute.
MicIndicator micIndicator(bool vadMode, int channel, bool audioSupported, bool muted) {
    MicIndicator m;
    if (!vadMode) return m;
    m.shown = true;
    const bool canListen = channel != -1 && audioSupported;
    m.live = canListen && !muted;
    m.tappable = canListen;
    if (m.live) m.colour = QColor(0x34, 0xC7, 0x59);
    else if (canListen) m.colour = QColor(0xFF, 0x3B, 0x30);
    else m.colour = QColor::fromRgbF(1, 1, 1, 0.38f);
    return m;
}

std::optional<std::pair<int, int>> reorderOnDrop(int from, int to) {
    if (from < 0 || to < 0 || from == to) return std::nullopt;
    return std::pair{from, to};
}

ControlLook micButtonLook(PttButtonState state) {
    const QColor grey(0x61, 0x61, 0x61);
    switch (state) {
    case PttButtonState::idle: return {QStringLiteral("PUSH"), QStringLiteral("mic_outlined"), QColor(0x34, 0xC7, 0x59), false};
    case PttButtonState::preRecording:
    case PttButtonState::sending: return {QStringLiteral("TRANSCRIBING"), QStringLiteral("mic"), QColor(0x0A, 0x84, 0xFF), false};
    case PttButtonState::processing: return {QStringLiteral("FINALISING"), QStringLiteral("hourglass"), QColor(0xFF, 0x95, 0x00), false};
    case PttButtonState::disabled: return {QStringLiteral("UNAVAILABLE"), QStringLiteral("block"), grey, true};
    case PttButtonState::inputTaken: return {QStringLiteral("WAIT"), QStringLiteral("block"), grey, true};
    case PttButtonState::unsupportedLanguage: return {QStringLiteral("DISABLED"), QStringLiteral("mic_off"), grey, true};
    case PttButtonState::vexaWaiting: return {QStringLiteral("PLEASE WAIT"), QStringLiteral("hourglass"), grey, true};
    case PttButtonState::allMuted: return {QStringLiteral("MUTED"), QStringLiteral("mic_off"), grey, true};
    }
    return {};
}

// The hold on all microphones outranks the column's own mute, which outranks blocked recording.
// Only the hold marks the control as blocked.
ControlLook listenToggleLook(bool muteAllHold, bool muted, bool recordingBlocked) {
    const QColor grey(0x8E, 0x8E, 0x93);
    if (muteAllHold) return {QStringLiteral("MUTED"), QStringLiteral("mic_off"), grey, true};
    if (muted) return {QStringLiteral("PAUSED"), QStringLiteral("pause"), grey, false};
    // Listening on, but nothing heard can be kept: the toggle must not say that it listens.
    if (recordingBlocked) return {QStringLiteral("UNAVAILABLE"), QStringLiteral("block"), grey, false};
    return {QStringLiteral("LISTENING"), QStringLiteral("hearing"), QColor(0x34, 0xC7, 0x59), false};
}

// A taken input shows the button in every activation mode.
bool micButtonPresent(const QString& micActivationMode, PttButtonState state) {
    return micActivationMode == QLatin1String("pushToTalk") || state == PttButtonState::inputTaken;
}

double amplitudeToDbfs(double amplitude) {
    const double r = amplitude / 32768.0;
    // Written as a negation so that NaN lands here along with zero and negative values, and log10
    // never sees them.
    if (!(r > 0)) return -100;
    return std::max(-100.0, 20 * std::log10(r));
}
double dbfsToAmplitude(double db) { return 32768.0 * std::pow(10.0, db / 20); }
// The strip covers -60 to 0 dB, so -30 gives 0.5; meterDbAt is the inverse within that range.
double meterFraction(double db) { return std::clamp((db + 60) / 60, 0.0, 1.0); }
double meterDbAt(double fraction) { return (1 - std::clamp(fraction, 0.0, 1.0)) * -60; }
// The limits are about -44 dB and -12 dB on the 32768 scale.
double clampThreshold(double amplitude) { return std::clamp(amplitude, 200.0, 8192.0); }
int roundedDb(double amplitude) { return int(std::round(amplitudeToDbfs(amplitude))); }

QString formatDb(double amplitude, const Translations& t) {
    return t.contents.db.label({.value = numberIn(QString::number(roundedDb(amplitude)), t)});
}

std::optional<double> parseDb(const QString& text) {
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return clampThreshold(dbfsToAmplitude(d));
}

// The middle of the strip is -30 dB, about 1036; the far left is -60 dB, about 33, and is raised
// to 200.
double thresholdAtFraction(double fraction) { return clampThreshold(dbfsToAmplitude(meterDbAt(fraction))); }

QString shownValue(double value, int decimals) {
    if (std::isfinite(value) && value == std::trunc(value)) return QString::number(qint64(value));
    return QString::number(value, 'f', decimals);
}

QString numberIn(const QString& number, const Translations& t) {
    if (!Language::isRtl(t.locale().languageTag())) return number;
    return QChar(0x2066) + number + QChar(0x2069);
}

// min must not exceed max, as std::clamp requires. Out of range numbers are moved to the nearest
// bound, not refused: 12 in 0.5 to 5 gives 5.
std::optional<double> parseSliderValue(const QString& text, double min, double max) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return std::clamp(v, min, max);
}

QString rangeBound(double v) {
    QString s = QString::number(v, 'g', 15);
    // 5 becomes "5.0"; a number in exponent form is left as it is, since a suffix would break it.
    if (!s.contains(u'.') && !s.contains(u'e')) s += QStringLiteral(".0");
    return s;
}

// `linear` is a fraction of full scale, where 1 is 0 dB, unlike the 32768 based amplitudes above.
bool LevelSmoother::step(double linear, double dtSeconds) {
    if (!(linear > 0)) {
        if (db_ <= -100) return false;
        // In silence, a level already under the strip's -60 dB end jumps to the floor. The
        // exponential approach would otherwise keep reporting tiny changes and repainting.
        if (db_ < -60) {
            db_ = -100;
            return true;
        }
    }
    const double target = linear > 0 ? 20 * std::log10(linear) : -100;
    // Rises faster than it falls. Falling from -40 towards -100 for 0.12 s covers about 63 percent
    // of the way, to about -78. Using elapsed time makes the speed independent of the frame rate.
    const double tau = target > db_ ? 0.047 : 0.12;
    const double before = db_;
    if (dtSeconds > 0) db_ += (target - db_) * (1 - std::exp(-dtSeconds / tau));
    return db_ != before;
}

// The threshold is checked first, so a loud level under it is still below. The limits are
// exclusive: exactly -9 is warnMid and exactly -20 is normal.
LevelTone levelTone(double db, double thresholdDb, bool warn) {
    if (db < thresholdDb) return LevelTone::below;
    if (warn && db > -9) return LevelTone::warnHigh;
    if (warn && db > -20) return LevelTone::warnMid;
    return LevelTone::normal;
}

void reduceWaveform(const float* minima, const float* maxima, int length, int listSize, double width, double height,
                    double gain, std::vector<WaveStroke>& out) {
    out.clear();
    const int n = std::min(length, listSize);
    if (n <= 0 || !(width > 0) || !(height > 0)) return;
    // Draws at most one stroke per unit of width and never more strokes than samples: 1000 samples
    // over 300.7 give 300 strokes, 100 samples over 300 give 100. A width under 1 with enough
    // samples gives none.
    const int c = width <= n ? int(width) : n;
    if (c <= 0) return;
    const double m = height / 2;
    for (int i = 0; i < c; ++i) {
        // The buckets join without gaps or overlap: 10 samples in 4 strokes split into 0-1, 2-4,
        // 5-6 and 7-9. The product is taken in 64 bits because n * i can exceed an int.
        const int from = int(qint64(n) * i / c);
        const int to = std::max(from + 1, int(qint64(n) * (i + 1) / c));
        float hi = maxima[from], lo = minima[from];
        for (int k = from + 1; k < to && k < n; ++k) {
            hi = std::max(hi, maxima[k]);
            lo = std::min(lo, minima[k]);
        }
        const double mx = std::clamp(hi * gain, -1.0, 1.0);
        const double mn = std::clamp(lo * gain, -1.0, 1.0);
        const double top = m - mx * m;
        // y grows downwards, so the maximum gives the top. A stroke is at least 1 high, so silence
        // still draws a line: at height 100 it runs from 50 to 51.
        out.push_back({float(width / c * (i + 0.5)), float(top), float(std::max(m - mn * m, top + 1))});
    }
}

TypedAction onTypedChange(const QString& last, const QString& next, bool shiftHeld) {
    const QString changed = findChangedPart(last, next);
    // The length check demands a net gain of one character, so deleting a line break does not
    // send. "hi" followed by Return sends "hi"; in an empty field, Return is swallowed.
    if (changed == QLatin1String("\n") && !shiftHeld && next.size() == last.size() + 1) {
        if (last.isEmpty()) return {TypedAction::keep, last};
        return {TypedAction::send, last};
    }
    return {TypedAction::keep, next};
}

// The command must be the whole trimmed text: "/summary now" is translated like any other message.
Submission submission(const QString& text) {
    if (text.isEmpty()) return {};
    const QString trimmed = text.trimmed();
    if (trimmed == QLatin1String("/summary")) return {Submission::summary, {}};
    if (trimmed.isEmpty()) return {};
    return {Submission::translate, trimmed};
}

bool RemoveArming::tap() {
    if (armed_) {
        // Disarming first stops the timer and reports the change before the caller learns that the
        // column is to go.
        disarm();
        return true;
    }
    armed_ = true;
    timer_.start(kArmedMs, [this] { disarm(); });
    if (onChange_) onChange_();
    return false;
}

void RemoveArming::disarm() {
    timer_.cancel();
    // onChange_ runs only on a real change, so disarming an idle button is silent.
    if (!armed_) return;
    armed_ = false;
    if (onChange_) onChange_();
}

}  // namespace lintra
