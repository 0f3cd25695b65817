#pragma once
// What the column chrome decides, apart from drawing: the footer's banner and clearance, the
// header's sizes and menu panel placement, the microphone controls' looks, the level scale and
// the value dialogs' parsing, the typed-message rules and the remove button's two-tap arming.

#include "app/features/audio/input_gate/audio_device_states.h"
#include "app/features/audio/input_gate/audio_input_gate.h"
#include "app/features/audio/mic_projections/mic_projections.h"
#include "platform/toolkit/scheduler.h"

#include <QColor>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace lintra {

class Translations;

// ---- footer ----
QString footerAudioStateMessage(const AudioDeviceState& state, const Translations& t);
QString footerInputGateMessage(const AudioInputGateSnapshot& gate, const Translations& t);
// The banner text of every footer: the device state's message over the gate's; empty for none.
// `takesHeld`: the pass no longer works, so each take is kept on the device and not sent.
QString footerMessage(const AudioDeviceState& state, const AudioInputGateSnapshot& gate, const Translations& t,
                      bool takesHeld = false);
// The banner while speech output keeps the input closed (`voiceBusy`), unless a push-to-talk press
// barged in; it comes after the device's and the gate's messages.
QString footerVoiceMessage(bool voiceBusy, bool pressed, const Translations& t);
// How much of the footer's height the lists need not keep clear.
double footerClearTop(bool audience, const AudioDeviceState& state, const AudioInputGateSnapshot& gate,
                      const QList<MicChrome>& chromes);

// ---- header ----
struct HeaderSizes {
    double scale = 1;
    double height = 0;
    double badgeHeight = 0;
    double badgeRadius = 0;
    double micIconSize = 0;
    double fontSize = 0;
};
double headerScale(bool audience, double externalHeaderScale);
HeaderSizes headerSizes(double baseSize, bool audience, double externalHeaderScale);
double menuMaxHeight(double viewportHeight, const HeaderSizes& sizes);
double menuPanelWidth(double screenWidth);
// The panel's horizontal shift from the header's centre, keeping it 12 from both screen edges.
double menuPanelShift(std::optional<double> anchorCentreX, double panelWidth, double screenWidth);
// Language label, "/" and the name, without spaces; the label alone without a name.
QString headerLabel(const QString& languageLabel, const QString& name);

struct MicIndicator {
    bool shown = false;
    bool live = false;
    bool tappable = false;  // a tap mutes or unmutes; else it opens the menu like the header
    QColor colour;
};
MicIndicator micIndicator(bool vadMode, int channel, bool audioSupported, bool muted);

// A drop of header `from` on header `to` moves the column, unless it is its own.
std::optional<std::pair<int, int>> reorderOnDrop(int from, int to);

// ---- microphone controls ----
struct ControlLook {
    QString label;
    QString icon;  // "mic_outlined", "mic", "hourglass", "block", "mic_off", "pause", "hearing"
    QColor colour;
    bool blocked = false;
};
ControlLook micButtonLook(PttButtonState state);
ControlLook listenToggleLook(bool muteAllHold, bool muted, bool recordingBlocked = false);
bool micButtonPresent(const QString& micActivationMode, PttButtonState state);

// ---- level scale ----
double amplitudeToDbfs(double amplitude);
double dbfsToAmplitude(double db);
double meterFraction(double db);
double meterDbAt(double fraction);
double clampThreshold(double amplitude);
// Halves away from zero.
int roundedDb(double amplitude);
// The level as the table writes it, its number kept as `numberIn` gives it.
QString formatDb(double amplitude, const Translations& t);
std::optional<double> parseDb(const QString& text);
// The threshold a tap or drag at `fraction` of the strip sets.
double thresholdAtFraction(double fraction);

// A slider row's shown value: the integer text for whole numbers, else `decimals` digits.
QString shownValue(double value, int decimals);
// A number for a text of the table `t`: in a right-to-left table kept in a left-to-right isolate
// (U+2066 ... U+2069), so that its sign stays on its left whatever direction the line around it runs.
QString numberIn(const QString& number, const Translations& t);
// The value dialog's answer: a number clamped to the range, or none for text that is no number.
std::optional<double> parseSliderValue(const QString& text, double min, double max);
// "0.5" - "5.0": the shortest form with at least one fraction digit.
QString rangeBound(double v);

// Smoothed level of a bar, stepped once per display frame.
class LevelSmoother {
public:
    // Returns true when the level changed (so the bar must repaint).
    bool step(double linear, double dtSeconds);
    void reset() { db_ = -100; }
    double db() const { return db_; }

private:
    double db_ = -100;
};
enum class LevelTone { below, normal, warnMid, warnHigh };
LevelTone levelTone(double db, double thresholdDb, bool warn);

// One stroke per drawn column of a waveform: (x, yTop, yBottom). Reuses `out`'s capacity.
struct WaveStroke {
    float x, top, bottom;
};
void reduceWaveform(const float* minima, const float* maxima, int length, int listSize, double width, double height,
                    double gain, std::vector<WaveStroke>& out);

// ---- message input ----
struct TypedAction {
    enum Kind { keep, send } kind = keep;
    QString text;  // send: the text to submit
};
// A change of the field: Return alone sends what was there; anything else is kept.
TypedAction onTypedChange(const QString& last, const QString& next, bool shiftHeld);
struct Submission {
    enum Kind { nothing, summary, translate } kind = nothing;
    QString text;
};
Submission submission(const QString& text);

// ---- remove button ----
class RemoveArming {
public:
    static constexpr int kArmedMs = 3000;
    explicit RemoveArming(Scheduler& s, std::function<void()> onChange = {}) : timer_(s), onChange_(std::move(onChange)) {}
    // True when this tap removes the column (it was armed).
    bool tap();
    bool armed() const { return armed_; }
    void disarm();

private:
    Timer timer_;
    bool armed_ = false;
    std::function<void()> onChange_;
};

}  // namespace lintra
