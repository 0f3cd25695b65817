/*
 * Derives what one column's header, footer and menu draw, and turns their taps, drags and typing
 * into calls on the shared holders. Almost nothing is cached: getters recompute from holder state
 * on each read, and attach() connects those holders to refresh(), whose changed signal makes QML
 * read again. The object works only after attach(); before that, getters give defaults and actions
 * do nothing. Changing the column number rebuilds whatever belongs to one column. A microphone
 * press runs from pttPress to pttRelease, with the destructor ending one that is still held.
 */
#include "app/features/column_chrome/column_chrome.h"
#include "app/features/column_chrome/tap_region_group.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/event_log.h"

#include "app/design/qml/design_bridge.h"
#include "app/design/text/language_labels.h"
#include "app/design/theme/theme_selection.h"
#include "app/domain/language/language.h"
#include "app/domain/settings/mic_activation_mode.h"
#include "app/features/audio/engagement/column_source.h"
#include "app/features/audio/engagement/mic_engagement.h"
#include "app/features/audio/input_gate/audio_device_states.h"
#include "app/features/audio/input_gate/audio_input_gate.h"
#include "app/features/audio/listener/audio_listener.h"
#include "app/features/guides/ptt_guidance.h"
#include "app/features/provisioning/pass_health/pass_health.h"
#include "app/features/session/state/session_provider.h"
#include "app/features/audio/input_devices/setting_audio.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/i18n/locale_settings.h"
#include "app/features/provisioning/personas/persona_list.h"
#include "app/features/session/state/language_auto_switch.h"
#include "app/features/settings/panel_kit/menu_expansion.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QHash>
#include <QPointer>
#include <QQmlEngine>
#include <QCoro/QCoroTask>

namespace lintra {

namespace {
// A key whose value is not a string gives an empty string, so callers never have to handle the
// other alternatives of the variant.
QString flat(Container& engine, const char* key) {
    const FlatValue v = t(engine)[QString::fromLatin1(key)];
    const QString* s = std::get_if<QString>(&v);
    return s ? *s : QString();
}
// The icon font's code points of the control icons.
QString glyph(const QString& icon) {
    static const QHash<QString, char16_t> points{{"mic_outlined", 0xE02A}, {"mic", 0xE029}, {"hourglass", 0xEA5B},
                                                 {"block", 0xE14B},        {"mic_off", 0xE02B}, {"pause", 0xE034},
                                                 {"hearing", 0xE023}};
    // Zero means the name is not in the table. It becomes an empty string rather than a string
    // holding a null character.
    const char16_t c = points.value(icon, 0);
    return c ? QString(QChar(c)) : QString();
}
// The design singleton of the QML engine that holds `o`, for touch feedback and toasts.
DesignBridge* designOf(const QObject* o) {
    QQmlEngine* qml = o ? qmlEngine(o) : nullptr;
    // An object built outside QML has no engine, and the type may not be registered, so callers
    // must test the result before using it.
    if (!qml) return nullptr;
    const int id = qmlTypeId("Lintra.Design", 1, 0, "Design");
    return id < 0 ? nullptr : qml->singletonInstance<DesignBridge*>(id);
}
}  // namespace

QString ColumnChrome::buttonIcon() const { return glyph(micButtonLook(buttonState()).icon); }
QString ColumnChrome::toggleIcon() const { return glyph(toggle().icon); }
QString ColumnChrome::micGlyph() const { return glyph(micLive() ? QStringLiteral("mic") : QStringLiteral("mic_off")); }

ColumnChrome::ColumnChrome(QObject* parent) : QObject(parent) {}

ColumnChrome::~ColumnChrome() {
    // Disconnecting first keeps the release and the clear below from reaching refresh() on an
    // object that is going away.
    for (auto& c : watches_) disconnect(c);
    for (auto& c : columnWatches_) disconnect(c);
    // A press still held when the control goes is ended, so no column stays recording.
    if (engine_ && pressed_) {
        // Uses the display number taken at the press, so both log entries of one press name the
        // same column even if the columns were reordered in between.
        EventLog::col(appLog(*engine_), pressedDisplayN_)
            .debug(QStringLiteral("PttReleased"), {{QStringLiteral("reason"), QStringLiteral("disposed")}});
        // Released at once rather than posted as in pttRelease, since no later event will come to
        // this control.
        engine_->read(pttTriggeredProvider).release(colN_);
    }
    // A refusal mark is normally cleared by the release. Without this line it would outlast a
    // control destroyed while the finger is still down.
    if (engine_ && refused_) engine_->read(pttRefusedProvider).clear(colN_);
}

void ColumnChrome::componentComplete() {
    Container* engine = designEngineOf(qmlEngine(this));
    // Without a container the object stays unattached: engine_ remains null, so getters fall back
    // to defaults and invokables return early.
    if (!engine) {
        qCritical("ColumnChrome used in a QML engine without an attached container");
        return;
    }
    attach(*engine);
}

void ColumnChrome::attach(Container& engine) {
    engine_ = &engine;
    removeArming_ = std::make_unique<RemoveArming>(engine.scheduler(), [this] { emit changed(); });
    watches_.clear();
    personasWatched_ = false;
    // Getters are computed on read, so QML only learns of a new value through changed. A holder
    // that a getter reads but that is connected neither here nor in watchColumn() would leave
    // stale values on screen.
    auto on = [this](const HolderSignals& h) {
        watches_.push_back(connect(&h, &HolderSignals::changed, this, [this] { refresh(); }));
    };
    on(engine.read(settingProvider));
    on(engine.read(primaryAudioStateProvider));
    on(engine.read(audioInputGateProvider));
    on(engine.read(speechVoiceFeedProvider));
    on(engine.read(pttTriggeredProvider));
    on(engine.read(micEngagementProvider));
    on(engine.read(passHealthProvider));
    on(engine.read(muteAllHoldProvider));
    on(engine.read(audioListenerProvider));
    on(engine.read(colourThemeProvider));
    on(engine.read(pttGuidanceProvider));
    // Texts and number formats are taken from the current translations, so a locale change has to
    // re-read them all.
    on(localeSettings(engine).notifier());
    on(engine.read(developerToolsVisibleProvider));
    on(engine.read(languageAutoSwitchProvider));
    on(engine.read(audioInputDevicesProvider));
    watchColumn();
    // Both values start from the store, so the first refresh() sees no difference and the slider
    // does not open on the member default of 700.
    storedThreshold_ = shownThreshold_ = column().speechDetectThreshold;
    // The tap region is shared by all headers, so every attached object hears a press outside;
    // menuDismissed() ignores it where no menu is open.
    watches_.push_back(connect(&engine.read(columnHeaderMenuTapRegionProvider), &TapRegionGroup::tappedOutside, this,
                               [this] { menuDismissed(); }));
    makeDiscardToast();
    refresh();
}

void ColumnChrome::setColN(int colN) {
    if (colN == colN_) return;
    colN_ = colN;
    // QML assigns properties before componentComplete, so the first column number usually arrives
    // with no container. It is only stored then, and attach() does this work later.
    if (engine_) {
        watchColumn();
        // Resets the shown value along with the stored one. If the old column showed 900 over a
        // stored 700 and the new one also stores 700, refresh() would see no change and keep the
        // old column's 900.
        storedThreshold_ = shownThreshold_ = column().speechDetectThreshold;
        makeDiscardToast();
    }
    emit colNChanged();
    emit changed();
}

void ColumnChrome::setAudience(bool on) {
    if (on == audience_) return;
    audience_ = on;
    emit changed();
}

// These three projections exist per column, so their connections are kept apart from watches_ and
// replaced whenever the column number changes. A negative number means no column, and leaves
// nothing connected.
void ColumnChrome::watchColumn() {
    for (auto& c : columnWatches_) disconnect(c);
    columnWatches_.clear();
    if (!engine_ || colN_ < 0) return;
    auto& mic = engine_->read(micProjectionsProvider);
    // The three holders have different types. The casts to their common base let one list and one
    // loop serve them all.
    for (const HolderSignals* h : {static_cast<const HolderSignals*>(&mic.micChrome(colN_)),
                                   static_cast<const HolderSignals*>(&mic.pttButtonState(colN_)),
                                   static_cast<const HolderSignals*>(&mic.pttHeld(colN_))})
        columnWatches_.push_back(connect(h, &HolderSignals::changed, this, [this] { refresh(); }));
}

void ColumnChrome::refresh() {
    // The persona list is loaded from the gateway: only once a menu may show it.
    if (!personasWatched_ && developer()) {
        // Set once per attach, so the refreshes that follow do not add a connection each. The
        // watch stays if the developer section is hidden again.
        personasWatched_ = true;
        watches_.push_back(connect(&engine_->read(personaListProvider), &HolderSignals::changed, this, [this] { refresh(); }));
    }
    // The stored threshold wins over the shown one whenever it changes elsewhere.
    const double stored = column().speechDetectThreshold;
    // storedThreshold_ is the last value seen in the settings, which separates a real change from
    // a refresh caused by another holder. With 700 stored and 900 shown, an unrelated refresh
    // keeps 900, while a newly stored 1200 moves both to 1200.
    if (stored != storedThreshold_) storedThreshold_ = shownThreshold_ = stored;
    emit changed();
}

// The model is bound to one column number, so it is rebuilt for each new one. discardChanged is
// sent on both paths, because the three discard properties read through the pointer that was just
// replaced.
void ColumnChrome::makeDiscardToast() {
    discardToast_.reset();
    if (!engine_ || colN_ < 0) {
        emit discardChanged();
        return;
    }
    Container* engine = engine_;
    const int colN = colN_;
    // The callback holds its own copies of the container pointer and column number, and reads
    // settings and translations when it is called. A notice is therefore worded with the language
    // and minimum speech time in force at that moment.
    discardToast_ = std::make_unique<UtteranceDiscardedToastModel>(
        engine->read(utteranceDiscardedProvider), colN, [engine, colN](const DiscardNotice& notice) {
            const Settings& s = engine->read(settingProvider).state();
            return discardNoticeText(notice, t(*engine), s.micActivationMode, s.getColumnSetting(colN).speechMinTime);
        });
    connect(discardToast_.get(), &UtteranceDiscardedToastModel::changed, this, &ColumnChrome::discardChanged);
    emit discardChanged();
}

const Settings& ColumnChrome::settings() const {
    // Default settings stand in until attach(), so getters can be called at any time without
    // testing for a container.
    static const Settings none;
    return engine_ ? engine_->read(settingProvider).state() : none;
}

ColumnSetting ColumnChrome::column() const { return settings().getColumnSetting(colN_); }

// The position among the current columns, which differs from the column's id and shifts on reorder
// or removal. It is -1 when the column is no longer in the list.
int ColumnChrome::index() const {
    const auto live = settings().columnSettings();
    for (int i = 0; i < live.size(); ++i)
        if (live[i].id == colN_) return i;
    return -1;
}

HeaderSizes ColumnChrome::sizes() const { return headerSizes(17.5, audience_, settings().externalHeaderScale); }

QString ColumnChrome::label(const QString& code) const {
    if (!engine_ || code.isEmpty()) return QStringLiteral("-");
    return localizedLanguageLabel(*engine_, code, Language::labelStyleFromKey(settings().languageLabelStyle, LanguageLabelStyle::english));
}

QString ColumnChrome::languageLabel() const { return label(column().language); }
QString ColumnChrome::headerText() const { return headerLabel(languageLabel(), column().name); }

QColor ColumnChrome::badgeColour() const {
    if (!engine_) return {};
    const ColourTheme& theme = engine_->read(colourThemeProvider).state();
    // A column missing from the list takes the first hue, since -1 would be an invalid index. Hues
    // repeat when they run out: with 4 hues, position 5 gets hue 1. The colour follows the
    // position, so a reorder changes it.
    const int i = std::max(index(), 0);
    if (!theme.columnHues.isEmpty()) return theme.columnHues[i % theme.columnHues.size()];
    return theme.accent();
}

MicIndicator ColumnChrome::indicator() const {
    const ColumnSetting c = column();
    return micIndicator(vad(), c.channel, Language::isAudioInputSupported(c.language), c.mute);
}

bool ColumnChrome::vad() const { return MicActivationMode::isVad(settings().micActivationMode); }

MicChrome ColumnChrome::chrome() const {
    if (!engine_ || colN_ < 0) return {};
    return engine_->read(micProjectionsProvider).micChrome(colN_).state();
}

// Without a container or a column the button reads as disabled, so no getter built on it has to
// repeat the check.
PttButtonState ColumnChrome::buttonState() const {
    if (!engine_ || colN_ < 0) return PttButtonState::disabled;
    return engine_->read(micProjectionsProvider).pttButtonState(colN_).state();
}

bool ColumnChrome::held() const {
    return engine_ && colN_ >= 0 && engine_->read(micProjectionsProvider).pttHeld(colN_).state();
}

// Combines the mute-all hold, the column's own mute and the listener's recording block, so label,
// icon and colour always come from the same three inputs.
ControlLook ColumnChrome::toggle() const {
    const bool hold = engine_ && engine_->read(muteAllHoldProvider).state();
    const bool blocked = engine_ && engine_->read(audioListenerProvider).state().recordingBlocked;
    return listenToggleLook(hold, column().mute, blocked);
}

QString ColumnChrome::bannerText() const {
    if (!engine_ || audience_) return {};
    const QString line =
        footerMessage(engine_->read(primaryAudioStateProvider).state(), engine_->read(audioInputGateProvider).state(),
                      t(*engine_), engine_->read(passHealthProvider).state() == PassHealth::passLapsed);
    // Device, gate and pass messages take precedence; the voice message is looked up only when
    // there is none.
    if (!line.isEmpty()) return line;
    // Counts a press on any column, whether through push-to-talk or a held microphone engagement,
    // and not just one on this column.
    const bool pressed = !engine_->read(pttTriggeredProvider).state().isEmpty() ||
                         heldColumn(engine_->read(micEngagementProvider).state()).has_value();
    return footerVoiceMessage(engine_->read(speechVoiceFeedProvider).state(), pressed, t(*engine_));
}

bool ColumnChrome::sliderLook() const { return !audience_ && chrome().activeLook; }
bool ColumnChrome::toggleLook() const { return !audience_ && chrome().vadLook; }
bool ColumnChrome::pttFlag() const { return !audience_ && chrome().pushToTalkMode; }
bool ColumnChrome::inputTaken() const { return buttonState() == PttButtonState::inputTaken; }

bool ColumnChrome::buttonShown() const {
    return !audience_ && !toggleLook() && micButtonPresent(settings().micActivationMode, buttonState());
}

// held() comes from the shared projection and pressed_ from this control. Both are needed, so a
// column held by some other means keeps its button visible.
bool ColumnChrome::buttonHidden() const {
    // Transparent while held over a live waveform, so the waveform shows and the release still lands.
    return held() && !deviceId().isEmpty() && pressed_;
}

// Only an idle button gives way. While it is pressed, or in any other state, it is drawn again, so
// a press in progress and states such as an unsupported language stay visible.
bool ColumnChrome::buttonGivenWay() const {
    return engine_ && !audience_ && settings().micActivationMode == MicActivationMode::pushToTalk &&
           engine_->read(pttGuidanceProvider).state() == PttGuidance::learned && buttonState() == PttButtonState::idle &&
           !pressed_;
}

bool ColumnChrome::speaking() const {
    return engine_ && engine_->read(audioListenerProvider).state().activeSpeechColumnIds.contains(colN_);
}

bool ColumnChrome::inputFieldShown() const {
    const ColumnSetting c = column();
    return !audience_ && c.isSetLang() && !c.audioOnly;
}

double ColumnChrome::clearTop() const {
    if (!engine_) return 0;
    QList<MicChrome> chromes;
    auto& mic = engine_->read(micProjectionsProvider);
    // Collects the chrome of every column, not just this one, so footers with the same audience
    // flag pass the same input and get the same clearance.
    for (const ColumnSetting& c : settings().columnSettings()) chromes.push_back(mic.micChrome(c.id).state());
    return footerClearTop(audience_, engine_->read(primaryAudioStateProvider).state(),
                          engine_->read(audioInputGateProvider).state(), chromes);
}

QString ColumnChrome::deviceId() const {
    const auto s = resolveColumnSource(column(), settings());
    return s ? s->deviceId : QString();
}

int ColumnChrome::nativeChannel() const {
    const auto s = resolveColumnSource(column(), settings());
    // -2 says that no source could be resolved. It is kept apart from -1, which is the menu's
    // value for no chosen channel.
    return s ? s->nativeChannel : -2;
}

QString ColumnChrome::hintText() const { return engine_ ? t(*engine_).contents.messageInput.hint() : QString(); }

bool ColumnChrome::micSwitchEnabled() const { return Language::isAudioInputSupported(column().language); }

bool ColumnChrome::inputBlock() const { return settings().microphoneMode == MicrophoneMode::perColumn || vad(); }

// Values, labels and keys are parallel lists: channelLabels() and channelKeys() walk this one, so
// index i means the same channel in all three. If the port is not a SettingAudio, -1 is the only
// choice; it is labelled "-" and has the key "-1".
QVariantList ColumnChrome::channelValues() const {
    QVariantList out;
    QList<int> channels{-1};
    if (engine_) {
        if (auto* audio = dynamic_cast<SettingAudio*>(&engine_->read(settingAudioPortProvider)))
            channels = audio->selectableAudioChannels();
    }
    for (int c : channels) out.push_back(c);
    return out;
}

QStringList ColumnChrome::channelLabels() const {
    QStringList out;
    for (const QVariant& v : channelValues()) out.push_back(v.toInt() == -1 ? QStringLiteral("-") : QString::number(v.toInt()));
    return out;
}

QStringList ColumnChrome::channelKeys() const {
    QStringList out;
    for (const QVariant& v : channelValues()) out.push_back(QString::number(v.toInt()));
    return out;
}

QString ColumnChrome::channelText() const {
    const QVariantList values = channelValues();
    const QStringList labels = channelLabels();
    const int at = values.indexOf(QVariant(column().channel));
    // A stored channel that the present device does not offer shows as "-", the same as no
    // channel. The stored value is left alone.
    return at < 0 ? QStringLiteral("-") : labels[at];
}

// Rounded to one decimal for display only: 1.26 becomes 12.6, then 13, then 1.3. The setting keeps
// its full value.
double ColumnChrome::gapDetection() const { return std::round(column().gapDetection * 10) / 10; }
double ColumnChrome::speechMinTime() const { return std::round(column().speechMinTime * 10) / 10; }

QString ColumnChrome::detectChip() const { return engine_ ? formatDb(shownThreshold_, t(*engine_)) : QString(); }
QString ColumnChrome::valueChip(double value, int decimals, const QString& unit, bool english) const {
    if (!engine_) return {};
    // The table decides both the number format and the order of value and unit. The unit text
    // itself comes from the caller and is not translated here.
    const Translations& table = english ? localeSettings(*engine_).translationsOf(AppLocale::en) : t(*engine_);
    return table.contents.valueDialog.valueUnit({.unit = unit, .value = numberIn(shownValue(value, decimals), table)});
}
QString ColumnChrome::gapChip() const { return engine_ ? valueChip(gapDetection(), 1, t(*engine_).contents.unit.seconds()) : QString(); }
QString ColumnChrome::minTimeChip() const {
    return engine_ ? valueChip(speechMinTime(), 1, t(*engine_).contents.unit.seconds()) : QString();
}

// The last column cannot be removed, so the list never becomes empty through the menu.
bool ColumnChrome::removable() const { return !audience_ && settings().columnSettings().size() > 1; }

QVariantMap ColumnChrome::texts() const {
    QVariantMap m;
    if (!engine_) return m;
    Container& e = *engine_;
    const char* keys[] = {"contents.label.columnName", "contents.label.columnNamePlaceholder", "contents.label.channel",
                          "contents.label.microphone", "contents.label.micOn", "contents.label.micOff",
                          "settings.button.reset", "contents.section.speechAutoCut", "contents.detectionLevel.label",
                          "contents.label.cutActivation", "contents.label.minimumLength", "contents.section.audio",
                          "contents.label.autoSpeak", "contents.section.userInterface", "contents.label.flipColumn",
                          "contents.label.rotateColumn", "contents.label.textBox", "contents.removeColumn.label",
                          "contents.removeColumn.armed", "contents.button.ok", "common.button.cancel",
                          "contents.unit.db", "contents.unit.seconds", "contents.label.languageAuto",
                          "contents.languageFilter.hint", "contents.languageFilter.recent"};
    for (const char* k : keys) {
        QString key = QString::fromLatin1(k);
        // QML reads a text by the last two parts of its key: "contents.label.columnName" becomes
        // "label_columnName" and "common.button.cancel" becomes "button_cancel". Two keys that
        // agree in those parts would overwrite each other, so check this when adding one.
        m.insert(key.section(u'.', -2).replace(u'.', u'_'), flat(e, k));
    }
    return m;
}

QVariantMap ColumnChrome::palette() const {
    QVariantMap m;
    if (!engine_) return m;
    const ColourTheme& th = engine_->read(colourThemeProvider).state();
    const bool light = !th.isDark();
    // True only for a light theme, so the choices below must test paper before light; the other
    // way round its colours would never be reached. Dark themes take their colours from the
    // theme's own roles.
    const bool paper = light && engine_->read(designSpecProvider).state().id == QLatin1String("swiss");
    auto alpha = [](QColor c, double a) {
        c.setAlphaF(float(a));
        return c;
    };
    m["background"] = paper ? QColor(0xFB, 0xF7, 0xEF) : th.surface();
    m["sectionText"] = paper ? QColor(0x64, 0x5B, 0x50) : light ? QColor(0x75, 0x75, 0x75) : th.mutedForeground();
    m["labelText"] = light ? QColor(0x42, 0x42, 0x42) : th.foreground();
    m["chip"] = paper ? QColor(0xE5, 0xD7, 0xC0) : light ? QColor(0xEE, 0xEE, 0xEE) : th.hover();
    m["valueText"] = th.foreground();
    m["muted"] = light ? QColor(0x61, 0x61, 0x61) : th.mutedForeground();
    m["divider"] = light ? alpha(QColor(0x9E, 0x9E, 0x9E), 0.10) : alpha(th.line(), 0.35);
    m["danger"] = light ? QColor(0xFF, 0x52, 0x52) : th.error();
    m["active"] = light ? QColor(0x4C, 0xAF, 0x50) : th.success();
    m["disabled"] = paper ? QColor(0x64, 0x5B, 0x50) : light ? QColor(0x9E, 0x9E, 0x9E) : th.mutedForeground();
    m["contrast"] = th.contrast();
    m["meterTrack"] = th.colour(ColourRole::meterTrack);
    return m;
}

bool ColumnChrome::textEdited(const QString& text, bool shiftHeld) {
    // Compares the new text with the previous one to decide whether this edit is a send. That is
    // why lastTyped_ must be updated on each ordinary change and emptied once the text has gone
    // out.
    const TypedAction a = onTypedChange(lastTyped_, text, shiftHeld);
    if (a.kind == TypedAction::send) return submitText(a.text);
    lastTyped_ = a.text;
    return false;
}

bool ColumnChrome::submitText(const QString& text) {
    if (!engine_) return false;
    const Submission s = submission(text);
    // Returning false tells the field to keep its content, as nothing was sent.
    if (s.kind == Submission::nothing) return false;
    auto& session = engine_->read(sessionProvider);
    if (s.kind == Submission::summary) session.summarize();
    else {
        ++translateCalls_;
        // The translation runs on after this method returns and its result is dropped, so a true
        // return means the text was handed over, not that it was translated.
        QCoro::connect(session.translate(colN_, s.text), this, [](bool) {});
    }
    lastTyped_.clear();
    return true;
}

QString micButtonReleaseReason(const QString& reason, std::int64_t heldMs, int longPressMs) {
    // The limit itself already counts as long: with a limit of 800, a lift at 799 ms stays
    // "tap_up" and one at 800 ms becomes "long_press". Other reasons pass through whatever the
    // time.
    if (reason == QLatin1String("tap_up") && heldMs >= longPressMs) return QStringLiteral("long_press");
    return reason;
}

void ColumnChrome::pttPress(double x, double y) {
    // The checks run from cheap to binding: mode, then the button's state, then whether the column
    // is already held. Only after them is press() asked, so a refusal mark means that press()
    // itself said no.
    if (!engine_ || audience_ || !pttFlag()) return;
    const PttButtonState st = buttonState();
    if (micButtonLook(st).blocked) return;
    auto& ptt = engine_->read(pttTriggeredProvider);
    if (ptt.holds(colN_)) return;
    if (!ptt.press(colN_)) {
        // A refused press leaves pressed_ false. The separate flag lets pttRelease take the mark
        // away without logging or releasing a press that never began.
        refused_ = true;
        engine_->read(pttRefusedProvider).mark(colN_);
        emit changed();
        return;
    }
    pressed_ = true;
    pressedAtUs_ = engine_->scheduler().elapsedUs();
    // Stored now because the display number can change while the button is held, and the release
    // must be logged under the same one.
    pressedDisplayN_ = settings().colDisplayNumber(colN_);
    if (settings().micActivationMode == MicActivationMode::pushToTalk) engine_->read(pttGuidanceProvider).buttonPressed();
    EventLog::col(appLog(*engine_), pressedDisplayN_)
        .info(QStringLiteral("PttPressed"), {{QStringLiteral("lang"), column().language}});
    if (auto* d = designOf(this)) d->pttPress(colN_, x, y);
    emit changed();
}

void ColumnChrome::pttRelease(double x, double y, const QString& reason) {
    if (!engine_) return;
    // Comes before the test of pressed_, since a refused press never set it and would otherwise
    // keep its mark.
    if (refused_) {
        refused_ = false;
        engine_->read(pttRefusedProvider).clear(colN_);
    }
    // Makes a second release harmless, for example a cancel that follows a lift: only the first
    // one logs and posts.
    if (!pressed_) return;
    pressed_ = false;
    // The scheduler counts in microseconds and the platform's long-press interval is in
    // milliseconds, hence the division: 950000 becomes 950.
    const std::int64_t heldMs = (engine_->scheduler().elapsedUs() - pressedAtUs_) / 1000;
    const QString why = micButtonReleaseReason(reason, heldMs, QGuiApplication::styleHints()->mousePressAndHoldInterval());
    EventLog::col(appLog(*engine_), pressedDisplayN_).debug(QStringLiteral("PttReleased"), {{QStringLiteral("reason"), why}});
    // Posted: the release never changes the push-to-talk sets while a frame is being built.
    QPointer<ColumnChrome> self(this);
    const int colN = colN_;
    Container* engine = engine_;
    // The control may be destroyed before this runs, so the task holds copies of the column number
    // and container and only a guarded pointer to the control. The column is then still released,
    // and just the touch feedback is left out. The container has to outlive the task.
    engine_->scheduler().post([self, engine, colN, x, y] {
        auto& ptt = engine->read(pttTriggeredProvider);
        // Asked before release(), which ends the hold. Feedback is given only if the column was
        // still held at that point.
        const bool wasHeld = ptt.holds(colN);
        ptt.release(colN);
        if (wasHeld)
            if (auto* d = designOf(self.data())) d->pttRelease(colN, x, y);
    });
    emit changed();
}

// Explains the two states in which a tap would otherwise seem to do nothing. Every other state
// stays silent.
void ColumnChrome::buttonTapped() {
    QString text;
    const PttButtonState st = buttonState();
    if (st == PttButtonState::vexaWaiting) text = QStringLiteral("Please wait for Vexa-Response to complete.");
    else if (st == PttButtonState::unsupportedLanguage) text = QStringLiteral("This language is currently not supported for transcription.");
    if (text.isEmpty()) return;
    if (auto* d = designOf(this)) d->showToast(text);
}

void ColumnChrome::toggleTapped() {
    if (!engine_ || audience_) return;
    // While the mute-all hold is active a single column's mute is not changed, so the toggle
    // ignores the tap.
    if (engine_->read(muteAllHoldProvider).state()) return;
    engine_->read(settingProvider).toggleMute(colN_);
}

void ColumnChrome::micIndicatorTapped() {
    if (!engine_ || !micTappable()) return;
    engine_->read(settingProvider).toggleMute(colN_);
}

void ColumnChrome::tapFeedback(double x, double y) {
    if (auto* d = designOf(this)) d->tap(QString(), x, y);
}

void ColumnChrome::setThresholdFraction(double fraction) { setThreshold(thresholdAtFraction(fraction)); }

void ColumnChrome::setThreshold(double amplitude) {
    if (!engine_) return;
    // The clamped value is shown and announced before it is stored, so the slider follows the
    // finger at once and the display and the store receive the same number.
    shownThreshold_ = clampThreshold(amplitude);
    emit changed();
    engine_->read(settingProvider).setColumnSpeechDetectThreshold(colN_, shownThreshold_);
}

// Moves this column to the target position, while dropOn() brings another column to this one's.
// Both ask reorderOnDrop, and when it gives no move the settings are not touched.
void ColumnChrome::reorderTo(int targetIndex) {
    if (!engine_ || audience_) return;
    if (const auto move = reorderOnDrop(index(), targetIndex)) engine_->read(settingProvider).reorderColumns(move->first, move->second);
}

void ColumnChrome::dropOn(int fromIndex) {
    if (!engine_ || audience_) return;
    if (const auto move = reorderOnDrop(fromIndex, index())) engine_->read(settingProvider).reorderColumns(move->first, move->second);
}

bool ColumnChrome::acceptsDrop(QObject* source) const {
    if (!source) return false;
    bool ok = false;
    const int from = source->property("sourceIndex").toInt(&ok);
    // The ok flag separates a real position 0 from a source without the property, which also
    // converts to 0. A header does not accept its own drag image.
    return ok && from != index();
}

void ColumnChrome::dropFrom(QObject* source) {
    if (!source) return;
    bool ok = false;
    const int from = source->property("sourceIndex").toInt(&ok);
    if (ok) dropOn(from);
}

void ColumnChrome::chooseChannel(int channel) {
    // Choosing the value already shown changes nothing.
    if (!engine_ || channel == column().channel) return;
    engine_->read(settingProvider).setColumnChannel(colN_, channel);
}

void ColumnChrome::setName(const QString& name) {
    if (engine_ && name != column().name) engine_->read(settingProvider).setColumnName(colN_, name);
}
void ColumnChrome::setAutoSpeak(bool on) {
    if (engine_) engine_->read(settingProvider).setColumnAutoSpeak(colN_, on);
}
void ColumnChrome::setFlip(bool on) {
    if (engine_) engine_->read(settingProvider).setColumnFlip(colN_, on);
}
void ColumnChrome::setRotate(bool on) {
    if (engine_) engine_->read(settingProvider).setColumnRotate(colN_, on);
}
void ColumnChrome::setTextBox(bool on) {
    // The menu switch says whether the text box is shown and the setting says audio only, so the
    // value is inverted, as it is in textBox().
    if (engine_) engine_->read(settingProvider).setColumnAudioOnly(colN_, !on);
}
void ColumnChrome::microphoneSwitched() {
    if (!engine_ || !micSwitchEnabled()) return;
    auto& s = engine_->read(settingProvider);
    // Calls mute or unmute explicitly according to the stored state. A language without audio
    // input never gets this far.
    if (column().mute) s.unmute(colN_);
    else s.mute(colN_);
}
void ColumnChrome::setGapDetection(double seconds) {
    if (engine_) engine_->read(settingProvider).setColumnGapDetection(colN_, seconds);
}
void ColumnChrome::setSpeechMinTime(double seconds) {
    if (engine_) engine_->read(settingProvider).setColumnSpeechMinTime(colN_, seconds);
}

void ColumnChrome::toggleMenu() {
    if (audience_) return;
    // Closing by the header's own tap does not set justClosed_, so the next tap opens the menu
    // again without a wait.
    if (menuOpen_) menuOpen_ = false;
    else if (!justClosed_) menuOpen_ = true;
    emit changed();
}

void ColumnChrome::menuDismissed() {
    if (!menuOpen_ || !engine_) return;
    menuOpen_ = false;
    justClosed_ = true;
    if (!justClosedTimer_) justClosedTimer_ = std::make_unique<Timer>(engine_->scheduler());
    // Until the timer fires, toggleMenu() leaves the menu shut, so the tap belonging to the press
    // that closed it cannot reopen it. Starting the timer again reuses the same object.
    justClosedTimer_->start(300, [this] { justClosed_ = false; });
    emit changed();
}

void ColumnChrome::joinMenuTapRegion(QQuickItem* item) {
    if (engine_) engine_->read(columnHeaderMenuTapRegionProvider).join(item);
}

void ColumnChrome::watchMenuPopups(QQuickItem* overlay) {
    if (engine_) engine_->read(columnHeaderMenuTapRegionProvider).watchPopups(overlay);
}

void ColumnChrome::removeTapped() {
    // Checks removable() again at the tap, because other columns may have closed since the button
    // was drawn.
    if (!engine_ || !removable() || !removeArming_) return;
    // The column closes only when tap() returns true; any other tap just changes the arming state,
    // which removeArmed() shows.
    if (removeArming_->tap()) engine_->read(settingProvider).closeColumn(column());
}

QVariant ColumnChrome::parseDbEntry(const QString& text) const {
    const auto v = parseDb(text);
    // Rejected text gives an invalid QVariant, which QML sees as undefined, so an entered 0 stays
    // distinct from an unreadable entry.
    return v ? QVariant(*v) : QVariant();
}

QVariant ColumnChrome::parseSliderEntry(const QString& text, double min, double max) const {
    const auto v = parseSliderValue(text, min, max);
    return v ? QVariant(*v) : QVariant();
}

QString ColumnChrome::rangeHint(double min, double max, bool english) const {
    if (!engine_) return {};
    return (english ? localeSettings(*engine_).translationsOf(AppLocale::en) : t(*engine_)).contents.valueDialog.rangeHint({.max = rangeBound(max), .min = rangeBound(min)});
}

}  // namespace lintra

namespace lintra {
QString ColumnChrome::dbRangeHint() const {
    if (!engine_) return {};
    // The bounds are amplitudes, converted with the same rounding that dbEntryText() uses, so the
    // hint and the field's number are on one scale.
    return t(*engine_).contents.valueDialog.rangeHint(
        {.max = QString::number(roundedDb(8192)), .min = QString::number(roundedDb(200))});
}
}  // namespace lintra
