#pragma once
// The main window's shell as Qt Quick sees it in one engine: the rails' geometry and controls,
// the display mode, the layout class and the column slots, the boot layers and the side panels.
// Every rule and number is computed here; the QML only lays out and binds.

#include "app/app_shell/boot_gate.h"
#include "app/app_shell/column_frame.h"
#include "app/app_shell/display_mode.h"
#include "app/app_shell/dropdown.h"
#include "app/app_shell/new_session_control.h"
#include "app/binding/shell_seams.h"
#include "app/design/text/icon_family_gate.h"
#include "app/features/session/ui/column_layout.h"
#include "app/features/session/ui/column_orientation.h"
#include "app/features/session/ui/column_reflow.h"
#include "app/infrastructure/logging/event_log.h"
#include "platform/state/container.h"

#include <QColor>
#include <QFont>
#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <map>
#include <optional>
#include <memory>

class QQmlEngine;
class QJSEngine;

namespace lintra {

// Makes the engine's container known to the shell loaded in that QML engine; the container must
// outlive the QML engine.
void attachShellEngine(QQmlEngine& qml, Container& engine);

// The columns' slots as the view's delegates read them; rows change in place while the geometry
// animates, so a slot keeps its item (and its running animations) from frame to frame.
class ColumnSlotModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { ColN = Qt::UserRole + 1, SlotX, SlotWidth, Clipped, UnderlayWidth, Flip, SpinDegrees, SpinAnimated };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void update(const QVariantList& rows);

private:
    QVariantList rows_;
};

class ShellModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Shell)
    QML_SINGLETON

    // Window and layout.
    Q_PROPERTY(double windowWidth READ windowWidth NOTIFY layoutChanged)
    Q_PROPERTY(double windowHeight READ windowHeight NOTIFY layoutChanged)
    Q_PROPERTY(QString layoutClass READ layoutClassName NOTIFY layoutChanged)
    Q_PROPERTY(bool paged READ paged NOTIFY layoutChanged)
    Q_PROPERTY(bool focus READ focus NOTIFY focusChanged)
    // A dialog opened from a panel shows over it.
    Q_PROPERTY(bool dialogShowing MEMBER dialogShowing_ NOTIFY dialogShowingChanged)
    Q_PROPERTY(double railWidth READ railWidth NOTIFY layoutChanged)
    Q_PROPERTY(double railIconSize READ railIconSize NOTIFY layoutChanged)
    Q_PROPERTY(QString iconFamily READ iconFamily NOTIFY iconFamilyChanged)
    Q_PROPERTY(double railGap READ railGap NOTIFY layoutChanged)
    Q_PROPERTY(double railSectionGap READ railSectionGap NOTIFY layoutChanged)
    Q_PROPERTY(double bottomInset READ bottomInset NOTIFY layoutChanged)
    Q_PROPERTY(double pagedChatWidth READ pagedChatWidth NOTIFY layoutChanged)
    Q_PROPERTY(double pagedFocusProgress READ pagedFocusProgress WRITE setPagedFocusProgress NOTIFY layoutChanged)
    // The height the strips over the shell take at its top (0 without any).
    Q_PROPERTY(double stripsInset READ stripsInset WRITE setStripsInset NOTIFY layoutChanged)
    Q_PROPERTY(double pagedFillScale READ pagedFillScale NOTIFY layoutChanged)
    Q_PROPERTY(double historyPanelWidth READ historyPanelWidth CONSTANT)
    Q_PROPERTY(double historyPanelMaxHeight READ historyPanelMaxHeight NOTIFY layoutChanged)
    Q_PROPERTY(double settingsPanelWidth READ settingsPanelWidth NOTIFY layoutChanged)
    Q_PROPERTY(double settingsPanelMaxHeight READ settingsPanelMaxHeight NOTIFY layoutChanged)

    // Settings the rails show.
    Q_PROPERTY(bool immersive READ immersive NOTIFY settingsChanged)
    Q_PROPERTY(bool menuOpen READ menuOpen NOTIFY settingsChanged)
    Q_PROPERTY(bool vexaMode READ vexaMode NOTIFY settingsChanged)
    Q_PROPERTY(bool vexaModeShown READ vexaModeShown NOTIFY settingsChanged)
    Q_PROPERTY(bool cameraOn READ cameraOn NOTIFY settingsChanged)
    Q_PROPERTY(bool levelMeterShown READ levelMeterShown NOTIFY layoutChanged)
    Q_PROPERTY(bool canAddColumn READ canAddColumn NOTIFY settingsChanged)
    Q_PROPERTY(bool teachMode READ teachMode NOTIFY flagsChanged)

    // Palette by role, and the motion in force.
    Q_PROPERTY(QColor background READ background NOTIFY paletteChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY paletteChanged)
    Q_PROPERTY(QColor panel READ panel NOTIFY paletteChanged)
    Q_PROPERTY(QColor foreground READ foreground NOTIFY paletteChanged)
    Q_PROPERTY(QColor mutedForeground READ mutedForeground NOTIFY paletteChanged)
    Q_PROPERTY(QColor railIconColour READ railIconColour NOTIFY paletteChanged)
    Q_PROPERTY(QColor signalGreen READ signalGreen CONSTANT)
    Q_PROPERTY(bool iconShadows READ cameraOn NOTIFY settingsChanged)
    Q_PROPERTY(QColor iconShadowColour READ iconShadowColour NOTIFY paletteChanged)
    // Whether the design's backdrop video (or its download question) lies behind the columns, as
    // the screen tells it; the column frames' fill and edge over what lies there.
    Q_PROPERTY(bool backdropVideoShown READ backdropVideoShown WRITE setBackdropVideoShown NOTIFY paletteChanged)
    Q_PROPERTY(QColor columnFrameFill READ columnFrameFill NOTIFY paletteChanged)
    Q_PROPERTY(QColor columnFrameEdge READ columnFrameEdge NOTIFY paletteChanged)
    Q_PROPERTY(int animationDuration READ animationDuration NOTIFY paletteChanged)

    // Boot layers.
    Q_PROPERTY(bool bootOverlayShown READ bootOverlayShown NOTIFY flagsChanged)
    Q_PROPERTY(QString bootGateView READ bootGateViewName NOTIFY flagsChanged)
    // What of the screen is built (see ShellBuildLatch).
    Q_PROPERTY(bool bodyBuilt READ bodyBuilt NOTIFY builtChanged)
    // Told before what is built, so that a loader's mode is set before it is made active.
    Q_PROPERTY(bool bodyInBackground READ bodyInBackground NOTIFY buildModeChanged)
    Q_PROPERTY(bool layersBuilt READ layersBuilt NOTIFY builtChanged)
    // The about page shows over the shell.
    Q_PROPERTY(bool aboutOpen READ aboutOpen NOTIFY aboutOpenChanged)

    // Columns.
    Q_PROPERTY(lintra::ColumnSlotModel* columnSlotModel READ columnSlotModel CONSTANT)
    // The same slots as a list, for the conversation view's rows.
    Q_PROPERTY(QVariantList columnSlotList READ columnSlotList NOTIFY columnSlotListChanged)
    Q_PROPERTY(double contentWidth READ contentWidth NOTIFY columnsChanged)
    Q_PROPERTY(double columnGap READ columnGap NOTIFY columnsChanged)
    Q_PROPERTY(double reflowProgress READ reflowProgress WRITE setReflowProgress NOTIFY columnsChanged)

    Q_PROPERTY(bool newSessionArmed READ newSessionArmed NOTIFY newSessionArmedChanged)
    // The shell's texts in the locale in force; bindings that read them follow a locale change.
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY textsChanged)

public:
    explicit ShellModel(Container& engine, QObject* parent = nullptr);
    ~ShellModel() override;
    static ShellModel* create(QQmlEngine* qml, QJSEngine* js);

    Q_INVOKABLE void setWindowSize(double width, double height, double topPadding = 0, double bottomPadding = 0);

    // Controls of the rails; each writes its event and calls its holder.
    Q_INVOKABLE void toggleMenu();
    Q_INVOKABLE void closeMenuByFling(double velocityX);
    Q_INVOKABLE void summary();
    Q_INVOKABLE void toggleVexaMode();
    Q_INVOKABLE void about();
    Q_INVOKABLE void closeAbout();
    bool aboutOpen() const { return aboutOpen_; }
    Q_INVOKABLE void enterFocus();
    Q_INVOKABLE void exitFocus();
    // True when the shell handled the key (Escape in focus mode).
    Q_INVOKABLE bool escapePressed();
    Q_INVOKABLE void addColumn();
    Q_INVOKABLE void teachExit();
    Q_INVOKABLE void historyOpened();
    Q_INVOKABLE void historyClosed();
    Q_INVOKABLE void settingsOpened();
    Q_INVOKABLE void settingsClosed();
    Q_INVOKABLE void signInDismissed();
    Q_INVOKABLE void getStarted();
    // The screen's root: the first frame of the window it is shown in lets the rest be built.
    Q_INVOKABLE void watchFirstFrame(QQuickItem* root);
    void firstFrameShown();
    // The settings panel asks for one of the dialogs the layers over the boot gate hold.
    Q_INVOKABLE void requestDialog(const QString& name, const QVariant& data) { emit dialogRequested(name, data); }

    // Side panels: the panel's box beside its cell, and whether a release flings it away.
    Q_INVOKABLE QRectF panelRect(double cellX, double cellY, double cellWidth, double panelWidth, double maxHeight) const;
    Q_INVOKABLE bool panelFlingDismisses(double velocityX, double velocityY) const;

    // The pager of the paged layouts: a user movement, a release (the target, or −1 for none) and
    // every change of its offset (starts the settle that emits settleRequested).
    Q_INVOKABLE void pagerUserMoved(double offset);
    Q_INVOKABLE double pagerReleased(double offset, double maxExtent, double viewportWidth, double velocity);
    Q_INVOKABLE void pagerOffsetChanged(double offset, double maxExtent, double viewportWidth, bool moving);
    // Taps outside the new-session button and its pill disarm it; the tap still goes on.
    Q_INVOKABLE void watchNewSessionTapGroup(QQuickItem* button, QQuickItem* pill);

    double windowWidth() const { return w_; }
    double windowHeight() const { return h_; }
    LayoutClass layout() const;
    QString layoutClassName() const { return QString::fromLatin1(lintra::layoutClassName(layout())); }
    bool paged() const { return usesPagingFsm(layout()); }
    bool focus() const;
    double scale() const;
    double railWidth() const { return desktopRailWidthForScale(scale()); }
    double railIconSize() const { return desktopRailIconSizeForScale(scale()); }
    QString iconFamily() const { return iconGate_.family(); }
    double railGap() const { return 7.0 * normalizeRailScale(scale()); }
    double railSectionGap() const { return 21.0 * normalizeRailScale(scale()); }
    double bottomInset() const { return paged() ? 38.0 : bottomPadding_ + 8 + 36; }
    double pagedChatWidth() const;
    double pagedFocusProgress() const { return focusProgress_; }
    void setPagedFocusProgress(double p);
    double stripsInset() const { return stripsInset_; }
    void setStripsInset(double inset);
    double pagedFillScale() const { return pagedFocusFillScale(pagedChatWidth(), w_, focusProgress_); }
    double historyPanelWidth() const { return 420; }
    double historyPanelMaxHeight() const { return 0.9 * h_; }
    double settingsPanelWidth() const;
    double settingsPanelMaxHeight() const { return h_ - (topPadding_ + bottomPadding_) - 21; }

    bool immersive() const;
    bool menuOpen() const { return menuOpen_; }
    bool vexaMode() const;
    bool vexaModeShown() const;
    bool cameraOn() const;
    bool levelMeterShown() const;
    bool canAddColumn() const;
    bool teachMode() const;

    QColor background() const;
    QColor surface() const;
    QColor panel() const;
    QColor foreground() const;
    QColor mutedForeground() const;
    QColor railIconColour() const;
    QColor signalGreen() const { return QColor(0x00, 0xFF, 0x00); }
    QColor iconShadowColour() const;
    bool backdropVideoShown() const { return backdropVideoShown_; }
    void setBackdropVideoShown(bool shown);
    QColor columnFrameFill() const { return columnFrameColours(foreground(), background(), !backdropVideoShown_).fill; }
    QColor columnFrameEdge() const { return columnFrameColours(foreground(), background(), !backdropVideoShown_).edge; }
    int animationDuration() const;

    bool bootOverlayShown() const;
    QString bootGateViewName() const;
    bool bodyBuilt() const { return built_.body(); }
    bool bodyInBackground() const { return built_.bodyInBackground(); }
    bool layersBuilt() const { return built_.layers(); }

    QVariantList columnSlots() const;
    ColumnSlotModel* columnSlotModel() const { return slotModel_.get(); }
    const QVariantList& columnSlotList() const { return slotList_; }
    double contentWidth() const { return metrics().contentWidth; }
    double columnGap() const { return metrics().gap; }
    double reflowProgress() const { return reflowT_; }
    void setReflowProgress(double t);
    ColumnLayoutMetrics metrics() const;

    NewSessionControl* newSession() const { return newSession_.get(); }
    // Set by the column gestures while two fingers are down over the columns.
    RailGestureLock& gestureLock() { return gestureLock_; }
    QVariantMap texts() const;
    QVariantMap icons() const;
    // The interface text of a shell key, in the locale in force (a binding that calls this does not
    // follow a locale change: bind to `texts` instead); the glyph of an icon name.
    Q_INVOKABLE QString text(const QString& key) const { return texts().value(key).toString(); }
    Q_INVOKABLE QString icon(const QString& name) const { return icons().value(name).toString(); }
    bool newSessionArmed() const { return newSession_->armed(); }
    Q_INVOKABLE void newSessionTapped() { newSession_->buttonTapped(); }
    // False from a new room's beginning until the window has drawn it.
    bool newRoomDrawn() const { return !newRoomUnshown_; }
    // A key on the focused new-session button: a held key's repeats are no taps.
    Q_INVOKABLE void newSessionKeyPressed(bool autoRepeat) {
        if (!autoRepeat) newSession_->buttonTapped();
    }
    Q_INVOKABLE void newSessionPillTapped() { newSession_->pillTapped(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void dialogShowingChanged();
    void iconFamilyChanged();
    void layoutChanged();
    void focusChanged();
    void settingsChanged();
    void paletteChanged();
    void flagsChanged();
    void columnsChanged();
    void textsChanged();
    void newSessionArmedChanged();
    void aboutOpenChanged();
    void buildModeChanged();
    void builtChanged();
    void dialogRequested(const QString& name, const QVariant& data);
    void columnSlotListChanged();
    // A change of the column list: the view runs reflowProgress from 0 to 1.
    void reflowStarted();
    // The paged settle's target, to animate to over animationDuration (ease-out cubic).
    void settleRequested(double target);

private:
    IconFamilyGate iconGate_{[this] { emit iconFamilyChanged(); }};
    void announceBuilt();
    bool dialogShowing_ = false;
    void applyDesign();
    void applyLocale();
    // The interface language's families for every text of this window that names none.
    void applyInterfaceFamilies();
    // The window the shell is shown in: its root's once the screen is built, else the engine's view.
    QQuickWindow* shellWindow() const;
    QPointer<QQuickItem> root_;
    void onColumnsChanged(const QList<int>& previous, const QList<int>& next);
    void runBootEffect();
    void confirmNewSession();
    EventLog events(const QString& prefix) const;

    Container& c_;
    double w_ = 1280, h_ = 800, topPadding_ = 0, bottomPadding_ = 0;
    double focusProgress_ = 0;
    bool backdropVideoShown_ = false;
    double stripsInset_ = 0;
    bool menuOpen_ = false;
    bool aboutOpen_ = false;
    BootGateView gateView() const;
    mutable AppBootGate gate_;
    ShellBuildLatch built_;
    std::optional<ProvisioningStatus> bootEffectStatus_;
    double reflowT_ = 1;
    QList<int> shownIds_, previousIds_;
    std::optional<double> previousCellWidth_, previousUnderlayWidth_;
    double lastCellWidth_ = 0, lastUnderlayWidth_ = 0;
    mutable std::map<int, OrientedColumnPart> spins_;
    ColumnSnapTracker tracker_;
    RailGestureLock gestureLock_;
    Timer settle_;
    double lastViewportWidth_ = 0;
    struct PagerState {
        double offset = 0, maxExtent = 0, viewportWidth = 0;
        bool moving = false;
    } pager_;
    QPointer<QQuickItem> tapButton_, tapPill_;
    // A new room was begun and the window has not drawn it yet: no other begins until it has.
    bool newRoomUnshown_ = false;
    std::unique_ptr<NewSessionControl> newSession_;
    std::unique_ptr<ColumnSlotModel> slotModel_ = std::make_unique<ColumnSlotModel>();
    QVariantList slotList_;
    void updateSlots();
    std::vector<Subscription> subs_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The application's font before this window's interface language took it over; given back
    // when the window goes, so that a later window starts from the same default.
    std::optional<QFont> fontBefore_;
};

}  // namespace lintra
