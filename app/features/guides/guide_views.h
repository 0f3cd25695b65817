#pragma once
// The guides as Qt Quick sees them in one engine: the shell's guide layer, the first-launch
// tour's overlay state, the feature guide's overlay state, its demo's frames and the columns'
// push-to-talk area hint. Every rule is here; the QML only lays out and binds.

#include "app/features/guides/feature_guide_demo.h"
#include "app/features/guides/guide_flags.h"
#include "app/features/guides/guide_steps.h"
#include "app/features/guides/ptt_guidance.h"

#include <QQuickItem>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include <memory>
#include <vector>

namespace lintra {

// The icon font's code point of a named guide icon; empty for an unknown name.
QString guideGlyph(const QString& name);

// Base of the items that read the engine's container once they are complete.
class GuideItem : public QQuickItem {
    Q_OBJECT
    QML_ANONYMOUS
    // The desktop's animations switch: true while it asks for still screens.
    Q_PROPERTY(bool reducedMotion READ reducedMotion NOTIFY reducedMotionChanged)
public:
    using QQuickItem::QQuickItem;
    ~GuideItem() override;
    void componentComplete() override;
    virtual void attach(Container& c);
    Q_INVOKABLE QString icon(const QString& name) const { return guideGlyph(name); }
    Q_INVOKABLE QRectF markerPlace(const QRectF& marker, const QRectF& card, const QRectF& area) const {
        return guideMarkerClearOfCard(marker, card, area);
    }
    bool reducedMotion() const { return reducedMotion_; }

signals:
    void reducedMotionChanged();

protected:
    bool engineAlive() const { return c_ && life_ && *life_; }
    QString text(const QString& key) const;
    Container* c_ = nullptr;
    std::shared_ptr<bool> life_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<Subscription> subs_;

private:
    bool reducedMotion_ = false;
};

// Which guide shows over the shell: "none", "firstLaunchTour" or "featureGuide".
class GuideLayerModel : public lintra::GuideItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString current READ current NOTIFY currentChanged)
    // The guides wait, hidden and off the keyboard, while the microphone primer is up: overlays
    // come one at a time, and the guide comes back as it was once the primer has closed.
    Q_PROPERTY(bool held READ held NOTIFY heldChanged)
public:
    using GuideItem::GuideItem;
    void attach(Container& c) override;
    QString current() const;
    bool held() const;
signals:
    void currentChanged();
    void heldChanged();

private:
    bool watchingTour_ = false;
};

// One showing of the first-launch tour: the prompt card, then the four steps.
class FirstLaunchGuideView : public lintra::GuideItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool doNotShowAgain READ doNotShowAgain WRITE setDoNotShowAgain NOTIFY changed)
    Q_PROPERTY(int stepIndex READ stepIndex NOTIFY changed)
    Q_PROPERTY(int stepCount READ stepCount NOTIFY changed)
    Q_PROPERTY(QVariantMap step READ step NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)
public:
    using GuideItem::GuideItem;
    void attach(Container& c) override;
    bool shown() const;
    bool doNotShowAgain() const { return doNotShowAgain_; }
    void setDoNotShowAgain(bool on);
    int stepIndex() const { return stepIndex_; }
    int stepCount() const;
    QVariantMap step() const;
    QVariantMap texts() const;

    Q_INVOKABLE void skip();
    Q_INVOKABLE void showGuide();
    Q_INVOKABLE void next();
    Q_INVOKABLE void back();
    Q_INVOKABLE void closeTour();
signals:
    void changed();

private:
    void run(QCoro::Task<> task, const QString& what);
    bool doNotShowAgain_ = false;
    int stepIndex_ = -1;  // the prompt card
};

// One showing of the feature guide: three pages with their demos, written as seen on close.
class FeatureGuideView : public lintra::GuideItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool readFailed READ readFailed NOTIFY changed)
    Q_PROPERTY(bool storageFailed READ storageFailed NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(int pageIndex READ pageIndex NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QString counter READ counter NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY changed)
public:
    using GuideItem::GuideItem;
    void attach(Container& c) override;
    bool shown() const;
    bool readFailed() const;
    bool storageFailed() const { return storageFailed_; }
    bool busy() const { return busy_; }
    int pageIndex() const { return page_; }
    QString title() const;
    QString body() const;
    QString counter() const { return QStringLiteral("%1 / 3").arg(page_ + 1); }
    QVariantMap texts() const;

    Q_INVOKABLE void next();
    Q_INVOKABLE void back();
    Q_INVOKABLE void closeGuide();
    Q_INVOKABLE void continueForNow();
    Q_INVOKABLE void retry();
signals:
    void changed();

private:
    int page_ = 0;
    bool busy_ = false;
    bool storageFailed_ = false;
};

// The demo's frame at the animation value; the QML runs the value over one cycle.
class FeatureGuideDemoFrames : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int page READ page WRITE setPage NOTIFY changed)
    Q_PROPERTY(double panelWidth READ panelWidth WRITE setPanelWidth NOTIFY changed)
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY changed)
    Q_PROPERTY(double stillValue READ stillValue CONSTANT)
    Q_PROPERTY(bool menuOpen READ menuOpen NOTIFY changed)
    Q_PROPERTY(bool speaking READ speaking NOTIFY changed)
    Q_PROPERTY(bool speakHighlighted READ speakHighlighted NOTIFY changed)
    Q_PROPERTY(bool pointerShown READ pointerShown NOTIFY changed)
    Q_PROPERTY(double pointerX READ pointerX NOTIFY changed)
    Q_PROPERTY(double pointerY READ pointerY NOTIFY changed)
    Q_PROPERTY(double pointerSize READ pointerSize NOTIFY changed)
    Q_PROPERTY(double menuWidth READ menuWidth NOTIFY changed)
    Q_PROPERTY(double bubbleTextSize READ bubbleTextSize NOTIFY changed)
    Q_PROPERTY(double leftTouchX READ leftTouchX NOTIFY changed)
    Q_PROPERTY(double rightTouchX READ rightTouchX NOTIFY changed)
    Q_PROPERTY(double englishTurnDegrees READ englishTurnDegrees NOTIFY changed)
    Q_PROPERTY(double rotateIconX READ rotateIconX NOTIFY changed)
public:
    using QObject::QObject;
    int page() const { return page_; }
    void setPage(int p);
    double panelWidth() const { return width_; }
    void setPanelWidth(double w);
    double value() const { return value_; }
    void setValue(double v);
    double stillValue() const { return kFeatureGuideDemoStill; }
    Q_INVOKABLE QString icon(const QString& name) const { return guideGlyph(name); }
    Q_INVOKABLE int cycleMs(int animationDurationMs) const { return featureGuideDemoCycleMs(animationDurationMs); }

    bool menuOpen() const { return f_.menuOpen; }
    bool speaking() const { return f_.speaking; }
    bool speakHighlighted() const { return f_.speakHighlighted; }
    bool pointerShown() const { return f_.pointerShown; }
    double pointerX() const { return f_.pointer.x(); }
    double pointerY() const { return f_.pointer.y(); }
    double pointerSize() const { return f_.pointerSize; }
    double menuWidth() const { return f_.menuWidth; }
    double bubbleTextSize() const { return f_.bubbleTextSize; }
    double leftTouchX() const { return f_.leftTouchX; }
    double rightTouchX() const { return f_.rightTouchX; }
    double englishTurnDegrees() const;
    double rotateIconX() const { return f_.rotateIconX; }
signals:
    void changed();

private:
    void recompute();
    int page_ = 0;
    double width_ = 0;
    double value_ = 0;
    FeatureGuideDemoFrame f_ = featureGuideDemoFrame(0, 0, 0);
};

// Over one column while the user pressed the push-to-talk button but has not yet held a column.
class PttAreaHintModel : public lintra::GuideItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int colN READ colN WRITE setColN NOTIFY colNChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString text READ hintText NOTIFY changed)
public:
    using GuideItem::GuideItem;
    void attach(Container& c) override;
    int colN() const { return colN_; }
    void setColN(int colN);
    bool shown() const;
    QString hintText() const;
    Q_INVOKABLE double pulse(double t, bool animationsOff) const { return pttAreaHintPulse(t, animationsOff); }
    Q_INVOKABLE double fillOpacity(double b) const { return pttAreaHintFillOpacity(b); }
    Q_INVOKABLE double borderOpacity(double b) const { return pttAreaHintBorderOpacity(b); }
    Q_INVOKABLE int runMs(int animationDurationMs) const { return pttAreaHintRunMs(animationDurationMs); }
signals:
    void colNChanged();
    void changed();

private:
    int colN_ = -1;
};

}  // namespace lintra
