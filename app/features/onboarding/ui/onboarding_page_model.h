#pragma once
// The onboarding page as Qt Quick sees it: the displayed style's record, the greeting as typed
// now, the fade, the menu and about flags and the invite address. The clock and every rule are
// in OnboardingTimeline; the page's QML binds to this and forwards touches.

#include "app/features/onboarding/core/onboarding_random.h"
#include "app/features/onboarding/core/onboarding_timeline.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqml.h>

#include <memory>

namespace lintra {

class OnboardingPageModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(QString initialStyle READ initialStyle WRITE setInitialStyle NOTIFY styleChanged)
    Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY reducedMotionChanged)

    Q_PROPERTY(QString style READ style NOTIFY styleChanged)
    Q_PROPERTY(int menuIndex READ menuIndex NOTIFY styleChanged)
    Q_PROPERTY(QString scene READ scene NOTIFY styleChanged)
    Q_PROPERTY(int pixelVariant READ pixelVariant NOTIFY styleChanged)
    Q_PROPERTY(bool compact READ compact NOTIFY styleChanged)
    Q_PROPERTY(QColor background READ background NOTIFY styleChanged)
    Q_PROPERTY(QColor ink READ ink NOTIFY styleChanged)
    Q_PROPERTY(QColor muted READ muted NOTIFY styleChanged)
    Q_PROPERTY(QColor line READ line NOTIFY styleChanged)
    Q_PROPERTY(QString headingFamily READ headingFamily NOTIFY styleChanged)
    Q_PROPERTY(QString bodyFamily READ bodyFamily NOTIFY styleChanged)
    // The wordmark's letters are the brand's in every language: always the heading face itself.
    Q_PROPERTY(QString wordmarkFamily READ wordmarkFamily NOTIFY styleChanged)
    Q_PROPERTY(QColor caretColor READ caretColor NOTIFY styleChanged)
    Q_PROPERTY(QColor ctaFill READ ctaFill NOTIFY styleChanged)
    Q_PROPERTY(QColor ctaInk READ ctaInk NOTIFY styleChanged)
    Q_PROPERTY(QColor ctaBorder READ ctaBorder NOTIFY styleChanged)
    Q_PROPERTY(QColor ctaShadow READ ctaShadow NOTIFY styleChanged)
    Q_PROPERTY(bool ctaSquare READ ctaSquare NOTIFY styleChanged)
    Q_PROPERTY(double wordmarkSize READ wordmarkSize NOTIFY styleChanged)
    Q_PROPERTY(int wordmarkWeight READ wordmarkWeight NOTIFY styleChanged)
    Q_PROPERTY(QColor wordmarkColor READ wordmarkColor NOTIFY styleChanged)
    Q_PROPERTY(double wordmarkLetterSpacing READ wordmarkLetterSpacing NOTIFY styleChanged)
    Q_PROPERTY(double wordmarkRotation READ wordmarkRotation NOTIFY styleChanged)
    Q_PROPERTY(QString wordmarkMode READ wordmarkMode NOTIFY styleChanged)
    Q_PROPERTY(QVariantList wordmarkLetterColors READ wordmarkLetterColors NOTIFY styleChanged)
    Q_PROPERTY(QColor wordmarkShadow READ wordmarkShadow NOTIFY styleChanged)
    Q_PROPERTY(QPointF wordmarkShadowOffset READ wordmarkShadowOffset NOTIFY styleChanged)
    Q_PROPERTY(double packedWidth READ packedWidth NOTIFY styleChanged)
    Q_PROPERTY(QString waveKind READ waveKind NOTIFY styleChanged)
    Q_PROPERTY(double waveHeight READ waveHeight NOTIFY styleChanged)

    // The style menu, in the displayed style's skin.
    Q_PROPERTY(QStringList menuLabels READ menuLabels CONSTANT)
    Q_PROPERTY(int textsRevision READ textsRevision NOTIFY textsChanged)
    Q_PROPERTY(QString menuHeader READ menuHeader NOTIFY styleChanged)
    Q_PROPERTY(QString menuFamily READ menuFamily NOTIFY styleChanged)
    Q_PROPERTY(QColor menuFill READ menuFill NOTIFY styleChanged)
    Q_PROPERTY(QColor menuBorder READ menuBorder NOTIFY styleChanged)
    Q_PROPERTY(double menuBorderWidth READ menuBorderWidth NOTIFY styleChanged)
    Q_PROPERTY(double menuRadius READ menuRadius NOTIFY styleChanged)
    Q_PROPERTY(QColor menuShadow READ menuShadow NOTIFY styleChanged)
    Q_PROPERTY(QPointF menuShadowOffset READ menuShadowOffset NOTIFY styleChanged)
    Q_PROPERTY(QColor menuRowColor READ menuRowColor NOTIFY styleChanged)
    Q_PROPERTY(QColor menuSelectedColor READ menuSelectedColor NOTIFY styleChanged)
    Q_PROPERTY(QColor menuAccent READ menuAccent NOTIFY styleChanged)
    Q_PROPERTY(QString menuMarker READ menuMarker NOTIFY styleChanged)
    Q_PROPERTY(double menuRowSize READ menuRowSize NOTIFY styleChanged)
    Q_PROPERTY(double menuHeaderSize READ menuHeaderSize NOTIFY styleChanged)
    Q_PROPERTY(int menuSelectedWeight READ menuSelectedWeight NOTIFY styleChanged)
    Q_PROPERTY(int menuRowWeight READ menuRowWeight NOTIFY styleChanged)
    Q_PROPERTY(double menuRowPadV READ menuRowPadV NOTIFY styleChanged)
    Q_PROPERTY(double menuRowPadH READ menuRowPadH NOTIFY styleChanged)
    Q_PROPERTY(double menuPadV READ menuPadV NOTIFY styleChanged)
    Q_PROPERTY(double menuPadH READ menuPadH NOTIFY styleChanged)
    Q_PROPERTY(double menuLetterSpacing READ menuLetterSpacing NOTIFY styleChanged)

    // Fade target of card, top bar and call to action (false while a switch fades out).
    Q_PROPERTY(bool shown READ shown NOTIFY flagsChanged)
    Q_PROPERTY(bool switching READ switching NOTIFY flagsChanged)
    Q_PROPERTY(bool menuOpen READ menuOpen NOTIFY flagsChanged)
    Q_PROPERTY(bool aboutOpen READ aboutOpen NOTIFY flagsChanged)

    Q_PROPERTY(QString greetingText READ greetingText NOTIFY greetingChanged)
    Q_PROPERTY(QString greetingFull READ greetingFull NOTIFY greetingChanged)
    Q_PROPERTY(bool caretVisible READ caretVisible NOTIFY greetingChanged)
    // The greeting whose face the greeting's font is chosen for, and its width at 52 px in that
    // font. Told after the greeting itself, so that a new greeting's face comes once its typed text
    // is empty: the font system keeps one merged face per family and size whatever follows it, so
    // a text laid out a moment in another greeting's face would open the system's faces for it.
    Q_PROPERTY(QString greetingFace READ greetingFace NOTIFY greetingFaceChanged)
    Q_PROPERTY(double greetingAdvance READ greetingAdvance NOTIFY greetingFaceChanged)

    Q_PROPERTY(QUrl inviteUri READ inviteUri NOTIFY inviteChanged)
    Q_PROPERTY(QString inviteShown READ inviteShown NOTIFY inviteChanged)

public:
    explicit OnboardingPageModel(QObject* parent = nullptr);
    ~OnboardingPageModel() override;

    void classBegin() override {}
    void componentComplete() override;

    // Without a QML engine (tests of the model alone).
    void attach(Container& engine);
    OnboardingTimeline* timeline() const { return timeline_.get(); }

    QString initialStyle() const { return onboardingStyleKey(initial_); }
    void setInitialStyle(const QString& key);
    bool reducedMotion() const { return reduced_; }
    void setReducedMotion(bool v);

    QString style() const { return onboardingStyleKey(displayed()); }
    int menuIndex() const { return timeline_ ? timeline_->index() : onboardingMenuIndex(initial_); }
    QString scene() const;
    int pixelVariant() const { return timeline_ ? timeline_->pixelVariant() : 0; }
    bool compact() const { return theme().compact(); }
    QColor background() const { return theme().background; }
    QColor ink() const { return theme().ink; }
    QColor muted() const { return theme().muted; }
    QColor line() const { return theme().line; }
    QString headingFamily() const { return faceFamily(theme().headingFace); }
    QString bodyFamily() const { return faceFamily(theme().bodyFace); }
    QString wordmarkFamily() const { return onboardingFaceFamily(theme().headingFace); }
    QColor caretColor() const { return theme().caretColor(); }
    QColor ctaFill() const { return theme().ctaFill; }
    QColor ctaInk() const { return theme().ctaInk; }
    QColor ctaBorder() const { return theme().ctaBorder.value_or(Qt::transparent); }
    QColor ctaShadow() const { return theme().ctaShadow.value_or(Qt::transparent); }
    bool ctaSquare() const { return theme().ctaSquare; }
    double wordmarkSize() const { return onboardingWordmarkSize(theme()); }
    int wordmarkWeight() const { return theme().wordmark.weight; }
    QColor wordmarkColor() const { return theme().wordmark.color.value_or(theme().ink); }
    double wordmarkLetterSpacing() const { return theme().wordmark.letterSpacing * wordmarkSize(); }
    double wordmarkRotation() const { return theme().wordmark.rotationDeg; }
    QString wordmarkMode() const;
    QVariantList wordmarkLetterColors() const;
    QColor wordmarkShadow() const;
    QPointF wordmarkShadowOffset() const;
    double packedWidth() const { return onboardingPackedWordmark().boxWidthEm * wordmarkSize(); }
    // Where letter i of the packed wordmark starts, in pixels of the wordmark's size.
    Q_INVOKABLE double packedX(int i) const { return i >= 0 && i < 6 ? onboardingPackedWordmark().x(i, wordmarkSize()) : 0; }
    // The font a text of the page draws with in `family` at a size and weight: the family, or,
    // where the build cut a face for exactly this text (the welcome greeting's CJK letters), that
    // face alone, so that those letters come from a file of a few kilobytes and not from the
    // system's collection of twenty megabytes. Alone because the font system merges faces by the
    // first family only: a cut face after the family would be taken for another greeting's. A
    // light weight gives way to the regular where the face lacks letters of a script that joins.
    Q_INVOKABLE QFont fontFor(const QString& family, const QString& text, double pixelSize, int weight) const;
    // How far the line of `text` in `family` reaches beyond the line of the font fontFor gives it,
    // above or below. A line takes the highest ascent and deepest descent of the faces it draws
    // from, so the family's letters drawing from another face keep the family's line; a cut face
    // alone would lose it and move the baseline (Jost reaches 4 px deeper than the CJK faces).
    Q_INVOKABLE double lineOverhang(const QString& family, const QString& text, double pixelSize, int weight, bool below) const;
    // A text cut into the characters a reader sees.
    Q_INVOKABLE QStringList clusters(const QString& text) const { return graphemeClusters(text); }
    // The same, each in the form it takes in its word (inJoinedForms), in the order a flow places
    // them.
    Q_INVOKABLE QStringList clustersInFlowOrder(const QString& text, bool rightToLeft) const {
        return lintra::clustersInFlowOrder(inJoinedForms(graphemeClusters(text)), rightToLeft);
    }
    QString waveKind() const;
    double waveHeight() const { return theme().wave.height; }

    QStringList menuLabels() const { return onboardingMenuLabels(); }
    // Changes with the interface language, so every text looked up through it is read again.
    int textsRevision() const { return engine_ ? 1 + localeSwitches_ : 0; }
    QString menuHeader() const { return skin().shownHeader(); }
    QString menuFamily() const { return skin().useBodyFace ? bodyFamily() : headingFamily(); }
    QColor menuFill() const { return skin().fill; }
    QColor menuBorder() const { return skin().border; }
    double menuBorderWidth() const { return skin().borderWidth; }
    double menuRadius() const { return skin().radius; }
    QColor menuShadow() const { return skin().shadowColor; }
    QPointF menuShadowOffset() const { return {skin().shadowDx, skin().shadowDy}; }
    QColor menuRowColor() const { return skin().rowColor; }
    QColor menuSelectedColor() const { return skin().selectedColor; }
    QColor menuAccent() const { return skin().accent; }
    QString menuMarker() const;
    double menuRowSize() const { return skin().rowSize; }
    double menuHeaderSize() const { return skin().headerSize; }
    int menuSelectedWeight() const { return skin().selectedWeight; }
    int menuRowWeight() const { return skin().rowWeight; }
    double menuRowPadV() const { return skin().rowPadV; }
    double menuRowPadH() const { return skin().rowPadH; }
    double menuPadV() const { return skin().padV; }
    double menuPadH() const { return skin().padH; }
    double menuLetterSpacing() const { return skin().letterSpacingEm * skin().rowSize; }

    bool shown() const { return !timeline_ || timeline_->shown(); }
    bool switching() const { return timeline_ && timeline_->switching(); }
    bool menuOpen() const { return timeline_ && timeline_->menuOpen(); }
    bool aboutOpen() const { return timeline_ && timeline_->aboutOpen(); }

    QString greetingText() const { return timeline_ ? timeline_->greeting().text : onboardingGreetings().front(); }
    QString greetingFull() const;
    bool caretVisible() const { return !timeline_ || timeline_->greeting().caretVisible; }
    QString greetingFace() const { return greetingFace_; }
    double greetingAdvance() const;

    QUrl inviteUri() const { return invite_; }
    QString inviteShown() const { return inviteShownAddress(invite_); }

    Q_INVOKABLE void poke();
    Q_INVOKABLE void openMenu();
    Q_INVOKABLE void closeMenu();
    Q_INVOKABLE void pick(int menuIndex);
    Q_INVOKABLE void showAbout();
    Q_INVOKABLE void hideAbout();
    Q_INVOKABLE void openInvite();
    // An interface text by key.
    Q_INVOKABLE QString text(const QString& key) const;

signals:
    void styleChanged();
    void textsChanged();
    void flagsChanged();
    void greetingChanged();
    void greetingFaceChanged();
    void reducedMotionChanged();
    void inviteChanged();

private:
    OnboardingStyle displayed() const { return timeline_ ? timeline_->displayed() : initial_; }
    const OnboardingThemeData& theme() const { return onboardingTheme(displayed()); }
    // In the engine's interface locale; the face itself without an engine.
    QString faceFamily(OnboardingFace face) const;
    const OnboardingMenuSkin& skin() const { return onboardingMenuSkin(displayed()); }
    void onTimeline();
    void scheduleGreeting();
    // Announces the greeting, then its face when that changed.
    void greetingShown();
    void rebuildInvite();

    Container* engine_ = nullptr;
    std::unique_ptr<OnboardingTimeline> timeline_;
    std::unique_ptr<Timer> greetingTimer_;
    OnboardingStyle initial_ = OnboardingStyle::studio;
    OnboardingStyle lastStyle_ = OnboardingStyle::studio;
    int lastVariant_ = 0;
    bool reduced_ = false;
    QUrl invite_;
    Subscription backend_;
    Subscription motion_;
    Subscription locale_;
    int localeSwitches_ = 0;
    QString greetingFace_ = onboardingGreetings().front();
};

}  // namespace lintra
