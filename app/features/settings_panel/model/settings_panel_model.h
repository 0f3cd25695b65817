#pragma once
// The settings panel's view model: every fold's rows (built in C++ from the settings record and
// the holders the rows show), which folds are open, and the one operation each row performs. The
// panel's QML only draws the rows it is given and hands each input to one of the calls below.

#include "app/features/settings/panel_kit/menu_expansion.h"
#include "app/features/settings_panel/model/row_list_model.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QRectF>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace lintra {

class EventLog;
class ExternalDisplayToggle;
class ExternalDisplayNotifier;
class Translations;
struct Settings;

class SettingsPanelModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QVariantMap folds READ folds NOTIFY foldsChanged)
    Q_PROPERTY(QVariantMap header READ header NOTIFY headerChanged)
    Q_PROPERTY(QString versionText READ versionText NOTIFY headerChanged)
    Q_PROPERTY(bool developerVisible READ developerVisible NOTIFY headerChanged)
    Q_PROPERTY(bool rtl READ rtl NOTIFY headerChanged)
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY headerChanged)
    Q_PROPERTY(bool audienceOn READ audienceOn NOTIFY audienceChanged)
    Q_PROPERTY(bool audienceEnabled READ audienceEnabled NOTIFY audienceChanged)

public:
    explicit SettingsPanelModel(QObject* parent = nullptr);
    // For tests and the bench: a model on an engine without QML.
    explicit SettingsPanelModel(Container& engine, QObject* parent = nullptr);
    ~SettingsPanelModel() override;

    void classBegin() override {}
    void componentComplete() override;

    // The folds of the panel in order, with the ones nested in them; the developer folds only
    // while the developer tools are shown.
    static const QStringList& foldIds();

    QVariantMap folds() const { return folds_; }
    QVariantMap header() const { return shownHeader_; }
    QString versionText() const { return shownHeader_.value(QStringLiteral("version")).toString(); }
    bool developerVisible() const;
    bool rtl() const;
    QVariantMap texts() const { return shownHeader_.value(QStringLiteral("texts")).toMap(); }

    Q_INVOKABLE lintra::SettingsRowListModel* foldRows(const QString& foldId);
    Q_INVOKABLE void toggleFold(const QString& foldId);
    // The one-time decision of the "columns" fold, from where the audio fold ends.
    Q_INVOKABLE void decideColumnsFold(double audioTop, double audioHeight, double viewportHeight);
    Q_INVOKABLE bool columnsFoldUndecided() const;

    // Row inputs; each runs the row's one operation. A value that is not the row's kind is ignored.
    Q_INVOKABLE void choose(const QString& key, const QString& value);
    Q_INVOKABLE void toggle(const QString& key, bool on);
    Q_INVOKABLE void slide(const QString& key, double value);
    Q_INVOKABLE void tap(const QString& key);
    // The value dialog of a slider row: true when the text gave a value (then it was applied).
    Q_INVOKABLE bool submitSliderText(const QString& key, const QString& text);
    // The gain field and knob of an input row; the field text to show afterwards.
    Q_INVOKABLE QString submitGain(const QString& key, const QString& text);
    Q_INVOKABLE void knobGain(const QString& key, double db);
    Q_INVOKABLE void removeAppSource(const QString& key, const QString& optionKey);
    Q_INVOKABLE void setMicrophoneMode(const QString& mode);
    Q_INVOKABLE void toggleDevice(const QString& key, const QString& deviceId, bool enabled);
    // The audience-display switch in the presenter fold's header.
    bool audienceOn() const;
    bool audienceEnabled() const;
    Q_INVOKABLE void setAudienceOn(bool on);

    // Presets: a tap applies a filled slot; the save dialog starts from `presetDialog`.
    Q_INVOKABLE void presetTap(const QString& group, int index);
    Q_INVOKABLE QVariantMap presetDialog(const QString& group, int index) const;
    Q_INVOKABLE void savePreset(const QString& group, int index, const QString& name);
    Q_INVOKABLE void deletePreset(const QString& group, int index);

    Q_INVOKABLE void tapVersion();
    // Closes the popup that shows `from` (the shell's panel beside the gear).
    Q_INVOKABLE void closeHost(QQuickItem* from);
    // Confirmed flows (the dialogs answered yes).
    Q_INVOKABLE void confirmResetConfiguration();
    Q_INVOKABLE void confirmTellVexa();
    Q_INVOKABLE void confirmClearApiKey();

    // Placement of the kit's overlays, in window coordinates.
    Q_INVOKABLE QRectF choiceListRect(double windowWidth, double windowHeight, const QRectF& anchor, double contentHeight) const;
    Q_INVOKABLE QRectF sideFlyoutRect(double windowWidth, double windowHeight, const QRectF& anchor, double width, double height) const;
    // The label's and the item's widths of a row (label, item).
    Q_INVOKABLE QSizeF rowWidths(double available, double labelNatural, double itemNatural, bool itemFixed) const;
    Q_INVOKABLE double measureWidth(const QString& text, const QFont& font) const;

    // Builds every fold's rows again and applies the differences; returns the rows touched.
    int rebuild();
    Container* engine() const { return c_; }

signals:
    void foldsChanged();
    void audienceChanged();
    void headerChanged();
    // A dialog of the panel that this model does not build itself (its name, e.g. "uiLanguage").
    void dialogRequested(const QString& name, const QVariantMap& data);
    // A yes-or-no confirmation: "resetConfiguration", "tellVexa" or "clearApiKey".
    void confirmationRequested(const QString& name);
    void closeRequested();
    // A one-time hint to show beside a row.
    void hintRequested(const QString& key, const QString& text, int durationMs);
    // A short message at the foot of the window.
    void messageRequested(const QString& text, int durationMs);

private:
    struct Row {
        QVariantMap view;
        std::function<void(const QVariant&)> change;
        std::function<void()> tap;
    };
    using Rows = std::vector<Row>;

    void attach(Container& engine);
    void watch();
    void watchNeighbours(const std::function<void(const HolderSignals&)>& on);
    void watchAdvancedNeighbours(const std::function<void(const HolderSignals&)>& on);
    void watchGatewayLock();
    int deviceChannels() const;
    // The add-application entry, offered where the system can capture one application's sound.
    bool appAudioCaptureOffered() const;
    static QString toEngineIdOf(const QString& id);
    void triggerTestError();
    ExternalDisplayNotifier* audienceState() const;
    void refreshFolds();
    void refreshHeader();

    // One builder per section (each in its own file).
    void buildPresets();
    void buildDevice();
    void buildAdvanced();
    void buildDeveloper();

    Rows presetBankRows(int group);
    static QVariantMap rowView(const QString& kind, const QString& key, const QString& label);
    Row switchRow(const QString& key, const QString& label, bool value, std::function<void(bool)> change);
    Row dropdownRow(const QString& key, const QString& label, const QString& current, const QStringList& values,
                    const QStringList& labels, std::function<void(const QString&)> change, const Translations& texts,
                    std::optional<QString> fallback = std::nullopt, QStringList menuLabels = {}, bool descriptions = false);
    Row sliderRow(const QString& key, const QString& label, double value, double min, double max, const QString& unit,
                  int decimals, std::function<void(double)> change, const Translations& texts);
    Row actionRow(const QString& key, const QString& label, std::function<void()> tap, bool danger = false);
    Row viewOnlyRow(const QString& key, const QString& label, const QString& value, const QString& colour = {});

    EventLog advancedEvents() const;
    const Translations& uiTexts() const;
    const Translations& englishTexts() const;
    Row* findRow(const QString& key);
    bool gatewaySwitchBlocked() const;
    void runClearApiKey();

    Container* c_ = nullptr;
    std::map<QString, std::unique_ptr<SettingsRowListModel>> lists_;
    std::map<QString, Rows> rows_;
    QVariantMap folds_;
    QVariantMap header_;
    QVariantMap shownHeader_;
    std::vector<Subscription> subs_;
    std::vector<QMetaObject::Connection> connections_;
    std::unique_ptr<VersionTapCounter> taps_;
    bool lockWatched_ = false;
    bool building_ = false;
    bool dirty_ = false;
    std::unique_ptr<ExternalDisplayToggle> audience_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lintra
