#pragma once
// One column's chrome as its header, footer and menu see it: every value they draw is derived
// here from the settings, the microphone projections, the device and gate states and the live
// session; every control calls exactly one setter of a holder through this object.

#include "app/features/audio/notices/utterance_discarded_toast_model.h"
#include "app/features/column_chrome/chrome_rules.h"
#include "app/features/column_chrome/menu_rows.h"
#include "platform/state/container.h"

#include <QColor>
#include <QObject>
#include <QQuickItem>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace lintra {

// Why the microphone button's press ended: a lift before the long-press time is a tap's end
// ("tap_up"), a later one a long press's ("long_press"); any other reason stands.
QString micButtonReleaseReason(const QString& reason, std::int64_t heldMs, int longPressMs);

class ColumnChrome : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(int colN READ colN WRITE setColN NOTIFY colNChanged)
    Q_PROPERTY(bool audience READ audience WRITE setAudience NOTIFY changed)

    // header
    Q_PROPERTY(int index READ index NOTIFY changed)
    Q_PROPERTY(QString headerText READ headerText NOTIFY changed)
    Q_PROPERTY(QString languageLabel READ languageLabel NOTIFY changed)
    Q_PROPERTY(QColor badgeColour READ badgeColour NOTIFY changed)
    Q_PROPERTY(double headerHeight READ headerHeight NOTIFY changed)
    Q_PROPERTY(double badgeHeight READ badgeHeight NOTIFY changed)
    Q_PROPERTY(double badgeRadius READ badgeRadius NOTIFY changed)
    Q_PROPERTY(double headerFontSize READ headerFontSize NOTIFY changed)
    Q_PROPERTY(double micIconSize READ micIconSize NOTIFY changed)
    Q_PROPERTY(bool micShown READ micShown NOTIFY changed)
    Q_PROPERTY(bool micLive READ micLive NOTIFY changed)
    Q_PROPERTY(bool micTappable READ micTappable NOTIFY changed)
    Q_PROPERTY(QColor micColour READ micColour NOTIFY changed)
    Q_PROPERTY(QString micGlyph READ micGlyph NOTIFY changed)
    Q_PROPERTY(bool flip READ flip NOTIFY changed)
    Q_PROPERTY(bool rotate READ rotate NOTIFY changed)

    // footer
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed)
    Q_PROPERTY(bool sliderLook READ sliderLook NOTIFY changed)
    Q_PROPERTY(bool toggleLook READ toggleLook NOTIFY changed)
    Q_PROPERTY(bool pttFlag READ pttFlag NOTIFY changed)
    Q_PROPERTY(bool inputTaken READ inputTaken NOTIFY changed)
    Q_PROPERTY(bool buttonShown READ buttonShown NOTIFY changed)
    Q_PROPERTY(bool buttonHidden READ buttonHidden NOTIFY changed)
    Q_PROPERTY(bool buttonGivenWay READ buttonGivenWay NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)
    Q_PROPERTY(QString buttonIcon READ buttonIcon NOTIFY changed)
    Q_PROPERTY(QColor buttonColour READ buttonColour NOTIFY changed)
    Q_PROPERTY(bool pressed READ pressed NOTIFY changed)
    Q_PROPERTY(bool held READ held NOTIFY changed)
    Q_PROPERTY(QString toggleLabel READ toggleLabel NOTIFY changed)
    Q_PROPERTY(QString toggleIcon READ toggleIcon NOTIFY changed)
    Q_PROPERTY(QColor toggleColour READ toggleColour NOTIFY changed)
    Q_PROPERTY(bool speaking READ speaking NOTIFY changed)
    Q_PROPERTY(bool inputFieldShown READ inputFieldShown NOTIFY changed)
    Q_PROPERTY(double clearTop READ clearTop NOTIFY changed)
    Q_PROPERTY(bool vad READ vad NOTIFY changed)
    Q_PROPERTY(double threshold READ threshold NOTIFY changed)
    Q_PROPERTY(double thresholdFraction READ thresholdFraction NOTIFY changed)
    Q_PROPERTY(double thresholdDb READ thresholdDb NOTIFY changed)
    Q_PROPERTY(QString deviceId READ deviceId NOTIFY changed)
    Q_PROPERTY(int nativeChannel READ nativeChannel NOTIFY changed)
    Q_PROPERTY(QString hintText READ hintText NOTIFY changed)

    // menu
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(bool muted READ muted NOTIFY changed)
    Q_PROPERTY(bool autoSpeak READ autoSpeak NOTIFY changed)
    Q_PROPERTY(bool textBox READ textBox NOTIFY changed)
    Q_PROPERTY(bool micSwitchEnabled READ micSwitchEnabled NOTIFY changed)
    Q_PROPERTY(bool inputBlock READ inputBlock NOTIFY changed)
    Q_PROPERTY(QStringList channelLabels READ channelLabels NOTIFY changed)
    Q_PROPERTY(QVariantList channelValues READ channelValues NOTIFY changed)
    Q_PROPERTY(QStringList channelKeys READ channelKeys NOTIFY changed)
    Q_PROPERTY(int channel READ channel NOTIFY changed)
    Q_PROPERTY(QString channelText READ channelText NOTIFY changed)
    Q_PROPERTY(double gapDetection READ gapDetection NOTIFY changed)
    Q_PROPERTY(double speechMinTime READ speechMinTime NOTIFY changed)
    Q_PROPERTY(QString detectChip READ detectChip NOTIFY changed)
    Q_PROPERTY(QString gapChip READ gapChip NOTIFY changed)
    Q_PROPERTY(QString minTimeChip READ minTimeChip NOTIFY changed)
    Q_PROPERTY(bool removable READ removable NOTIFY changed)
    Q_PROPERTY(bool removeArmed READ removeArmed NOTIFY changed)
    Q_PROPERTY(QVariant texts READ textsValue NOTIFY changed)
    Q_PROPERTY(bool menuOpen READ menuOpen NOTIFY changed)
    // Why the column's last take gave no row: shown while the column has a notice, the last
    // notice kept while it fades out.
    Q_PROPERTY(bool discardShown READ discardShown NOTIFY discardChanged)
    Q_PROPERTY(QString discardText READ discardText NOTIFY discardChanged)
    Q_PROPERTY(bool discardIsFailure READ discardIsFailure NOTIFY discardChanged)
    Q_PROPERTY(QVariant palette READ paletteValue NOTIFY changed)
    // language selector
    Q_PROPERTY(QString languageButtonText READ languageButton NOTIFY changed)
    Q_PROPERTY(QStringList languageValues READ languageValues NOTIFY changed)
    Q_PROPERTY(QStringList languageLabels READ languageLabels NOTIFY changed)
    Q_PROPERTY(QStringList languageSearch READ languageSearch NOTIFY changed)
    Q_PROPERTY(QString languageSelected READ languageSelected NOTIFY changed)
    Q_PROPERTY(bool languageAuto READ languageAuto NOTIFY changed)
    Q_PROPERTY(bool languageAutoSwitchable READ languageAutoSwitchable NOTIFY changed)
    Q_PROPERTY(QStringList recentLanguages READ recentLanguages NOTIFY changed)
    Q_PROPERTY(QString shortcutLanguage READ shortcutLanguage NOTIFY changed)
    Q_PROPERTY(QString languageAutoStatus READ languageAutoStatus NOTIFY changed)
    // per-column input
    Q_PROPERTY(bool perColumnInput READ perColumnInput NOTIFY changed)
    Q_PROPERTY(QStringList inputKeys READ inputKeys NOTIFY changed)
    Q_PROPERTY(QStringList inputLabels READ inputLabels NOTIFY changed)
    Q_PROPERTY(QString inputKey READ currentInputKey NOTIFY changed)
    Q_PROPERTY(QString inputText READ inputText NOTIFY changed)
    // developer section
    Q_PROPERTY(bool developer READ developer NOTIFY changed)
    Q_PROPERTY(QVariant devTexts READ devTextsValue NOTIFY changed)
    Q_PROPERTY(bool plainMode READ plainMode NOTIFY changed)
    Q_PROPERTY(QStringList personaValues READ personaValues NOTIFY changed)
    Q_PROPERTY(QStringList personaLabels READ personaLabels NOTIFY changed)
    Q_PROPERTY(QString personaId READ personaSelected NOTIFY changed)
    Q_PROPERTY(QString personaText READ personaText NOTIFY changed)
    Q_PROPERTY(bool lineSpacingShown READ lineSpacingShown NOTIFY changed)
    Q_PROPERTY(double lineSpacing READ lineSpacing NOTIFY changed)
    Q_PROPERTY(bool lineSpacingOwn READ lineSpacingOwn NOTIFY changed)

public:
    explicit ColumnChrome(QObject* parent = nullptr);
    ~ColumnChrome() override;

    void classBegin() override {}
    void componentComplete() override;
    // For tests that build the object outside QML.
    void attach(Container& engine);

    int colN() const { return colN_; }
    void setColN(int colN);
    bool audience() const { return audience_; }
    void setAudience(bool on);

    int index() const;
    QString headerText() const;
    QString languageLabel() const;
    QColor badgeColour() const;
    double headerHeight() const { return sizes().height; }
    double badgeHeight() const { return sizes().badgeHeight; }
    double badgeRadius() const { return sizes().badgeRadius; }
    double headerFontSize() const { return sizes().fontSize; }
    double micIconSize() const { return sizes().micIconSize; }
    bool micShown() const { return indicator().shown; }
    bool micLive() const { return indicator().live; }
    bool micTappable() const { return !audience_ && indicator().tappable; }
    QColor micColour() const { return indicator().colour; }
    bool flip() const { return column().flip; }
    bool rotate() const { return column().rotate; }

    QString bannerText() const;
    bool sliderLook() const;
    bool toggleLook() const;
    bool pttFlag() const;
    bool inputTaken() const;
    bool buttonShown() const;
    bool buttonHidden() const;
    // Once the user has learned to hold the column, the idle button gives way: transparent, not
    // hit-testable and left out of accessibility.
    bool buttonGivenWay() const;
    QString buttonLabel() const { return micButtonLook(buttonState()).label; }
    QString buttonIcon() const;
    QColor buttonColour() const { return micButtonLook(buttonState()).colour; }
    bool pressed() const { return pressed_; }
    bool held() const;
    QString toggleLabel() const { return toggle().label; }
    QString toggleIcon() const;
    QString micGlyph() const;
    QColor toggleColour() const { return toggle().colour; }
    bool speaking() const;
    bool inputFieldShown() const;
    double clearTop() const;
    bool vad() const;
    double threshold() const { return shownThreshold_; }
    double thresholdFraction() const { return meterFraction(amplitudeToDbfs(shownThreshold_)); }
    double thresholdDb() const { return vad() ? amplitudeToDbfs(shownThreshold_) : -100; }
    QString deviceId() const;
    int nativeChannel() const;
    QString hintText() const;

    QString name() const { return column().name; }
    bool muted() const { return column().mute; }
    bool autoSpeak() const { return column().autoSpeak; }
    bool textBox() const { return !column().audioOnly; }
    bool micSwitchEnabled() const;
    bool inputBlock() const;
    QStringList channelLabels() const;
    QStringList channelKeys() const;
    QVariantList channelValues() const;
    int channel() const { return column().channel; }
    QString channelText() const;
    double gapDetection() const;
    double speechMinTime() const;
    QString detectChip() const;
    QString gapChip() const;
    QString minTimeChip() const;
    bool removable() const;
    bool removeArmed() const { return removeArming_ && removeArming_->armed(); }
    QVariantMap texts() const;
    QVariantMap palette() const;
    QVariant textsValue() const { return texts(); }
    QVariant paletteValue() const { return palette(); }

    QString languageButton() const;
    QStringList languageValues() const { return languageMenuNow().values; }
    QStringList languageLabels() const { return languageMenuNow().labels; }
    QStringList languageSearch() const { return languageMenuNow().search; }
    QString languageSelected() const { return languageMenuNow().selected; }
    bool languageAuto() const { return column().languageAuto; }
    bool languageAutoSwitchable() const;
    QStringList recentLanguages() const { return settings().recentLanguages; }
    QString shortcutLanguage() const;
    QString languageAutoStatus() const;
    bool perColumnInput() const;
    QStringList inputKeys() const;
    QStringList inputLabels() const;
    QString currentInputKey() const;
    QString inputText() const;
    bool developer() const;
    QVariantMap devTexts() const;
    QVariant devTextsValue() const { return devTexts(); }
    bool plainMode() const { return column().plainMode; }
    QStringList personaValues() const { return personaMenuNow().values; }
    QStringList personaLabels() const { return personaMenuNow().labels; }
    QString personaSelected() const { return personaMenuNow().selected; }
    QString personaText() const;
    bool lineSpacingShown() const { return developer() && settings().lineSpacingPerColumn; }
    double lineSpacing() const { return settings().lineSpacingEmFor(column()); }
    bool lineSpacingOwn() const { return column().lineSpacingEm.has_value(); }

    // Each calls one setter, and none for the value shown already.
    Q_INVOKABLE void chooseLanguage(const QString& value);
    Q_INVOKABLE void switchLanguageAuto(bool on);
    Q_INVOKABLE void chooseInput(const QString& key);
    Q_INVOKABLE void choosePersona(const QString& id);
    Q_INVOKABLE void setPlainMode(bool on);
    Q_INVOKABLE void setLineSpacing(double em);
    Q_INVOKABLE void resetLineSpacing();

    // Typing: true when the change sent the text, so the field is to be cleared.
    Q_INVOKABLE bool textEdited(const QString& text, bool shiftHeld);
    // The keyboard's submit action, and the reset when the field is hidden.
    Q_INVOKABLE bool submitText(const QString& text);
    Q_INVOKABLE void forgetTyped() { lastTyped_.clear(); }

    Q_INVOKABLE void pttPress(double x, double y);
    // reason: "tap_up" for a lift, "long_press" for a cancelled press; a lift after the
    // long-press time is a long press's end and is logged "long_press" too.
    Q_INVOKABLE void pttRelease(double x, double y, const QString& reason = QStringLiteral("tap_up"));
    Q_INVOKABLE void buttonTapped();
    Q_INVOKABLE void toggleTapped();
    Q_INVOKABLE void micIndicatorTapped();
    Q_INVOKABLE void tapFeedback(double x, double y);

    Q_INVOKABLE void setThresholdFraction(double fraction);
    Q_INVOKABLE void setThreshold(double amplitude);
    Q_INVOKABLE void reorderTo(int targetIndex);
    Q_INVOKABLE void dropOn(int fromIndex);
    // A drop of another header's drag image (it carries `sourceIndex`).
    Q_INVOKABLE bool acceptsDrop(QObject* source) const;
    Q_INVOKABLE void dropFrom(QObject* source);

    Q_INVOKABLE void chooseChannel(int channel);
    Q_INVOKABLE void setName(const QString& name);
    Q_INVOKABLE void setAutoSpeak(bool on);
    Q_INVOKABLE void setFlip(bool on);
    Q_INVOKABLE void setRotate(bool on);
    Q_INVOKABLE void setTextBox(bool on);
    Q_INVOKABLE void microphoneSwitched();
    Q_INVOKABLE void setGapDetection(double seconds);
    Q_INVOKABLE void setSpeechMinTime(double seconds);
    Q_INVOKABLE void removeTapped();

    // The header's tap opens or closes the menu; a tap that lands just after a press outside
    // closed it does not open it again at once.
    bool menuOpen() const { return menuOpen_; }
    bool discardShown() const { return discardToast_ && discardToast_->shown(); }
    QString discardText() const { return discardToast_ ? discardToast_->text() : QString(); }
    bool discardIsFailure() const { return discardToast_ && discardToast_->failure(); }
    Q_INVOKABLE void toggleMenu();
    Q_INVOKABLE void menuDismissed();
    // The header and the open panel join the window's header-menu tap region: a press outside
    // every header and panel of the window dismisses the menu.
    Q_INVOKABLE void joinMenuTapRegion(QQuickItem* item);
    // The window's popup layer, whose popups take their own presses.
    Q_INVOKABLE void watchMenuPopups(QQuickItem* overlay);

    // Value dialogs: the value to store, or undefined.
    Q_INVOKABLE QVariant parseDbEntry(const QString& text) const;
    Q_INVOKABLE QVariant parseSliderEntry(const QString& text, double min, double max) const;
    Q_INVOKABLE QString dbEntryText() const { return QString::number(roundedDb(shownThreshold_)); }
    // A slider dialog's field: the bare number, which the field's reader takes back.
    Q_INVOKABLE QString sliderEntryText(double value, int decimals) const { return shownValue(value, decimals); }
    Q_INVOKABLE QString rangeHint(double min, double max, bool english = false) const;
    // The decibel dialog's range, from the threshold's bounds.
    Q_INVOKABLE QString dbRangeHint() const;
    Q_INVOKABLE QString valueChip(double value, int decimals, const QString& unit, bool english = false) const;

    // Menu panel geometry.
    Q_INVOKABLE double panelWidth(double screenWidth) const { return menuPanelWidth(screenWidth); }
    Q_INVOKABLE double panelShift(double anchorX, double panelWidth, double screenWidth) const {
        return menuPanelShift(anchorX, panelWidth, screenWidth);
    }
    Q_INVOKABLE double panelMaxHeight(double viewportHeight) const { return menuMaxHeight(viewportHeight, sizes()); }

    // What a test or the process probe reads.
    int translateCalls() const { return translateCalls_; }

signals:
    void colNChanged();
    void changed();
    void discardChanged();

private:
    void refresh();
    void watchColumn();
    const Settings& settings() const;
    ColumnSetting column() const;
    HeaderSizes sizes() const;
    MicIndicator indicator() const;
    PttButtonState buttonState() const;
    ControlLook toggle() const;
    MicChrome chrome() const;
    QString label(const QString& code) const;
    LanguageMenu languageMenuNow() const;
    QList<InputChoice> inputChoices() const;
    PersonaMenu personaMenuNow() const;

    Container* engine_ = nullptr;
    int colN_ = -1;
    bool audience_ = false;
    bool pressed_ = false;
    int pressedDisplayN_ = 0;  // the column's display number when the press began
    std::int64_t pressedAtUs_ = 0;
    std::unique_ptr<UtteranceDiscardedToastModel> discardToast_;
    void makeDiscardToast();
    bool menuOpen_ = false;
    bool justClosed_ = false;
    std::unique_ptr<Timer> justClosedTimer_;
    bool refused_ = false;
    bool personasWatched_ = false;
    double shownThreshold_ = 700;
    double storedThreshold_ = 700;
    QString lastTyped_;
    int translateCalls_ = 0;
    std::unique_ptr<RemoveArming> removeArming_;
    std::vector<QMetaObject::Connection> watches_;
    std::vector<QMetaObject::Connection> columnWatches_;
};

}  // namespace lintra
