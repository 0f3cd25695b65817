#include "app/features/onboarding/ui/onboarding_page_model.h"

#include "app/design/qml/design_bridge.h"
#include "app/design/text/app_text_styles.h"
#include "app/i18n/locale_settings.h"
#include "app/infrastructure/fonts/font_service.h"
#include "app/infrastructure/gateway/config/vexa_backend_config.h"
#include "platform/motion/reduced_motion.h"

#include <QDesktopServices>
#include <QFont>
#include <QFontMetricsF>
#include <QRawFont>
#include <QLoggingCategory>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>

#ifndef LINTRA_INSTALL_PAGE_URL
#define LINTRA_INSTALL_PAGE_URL "https://lintra.dornwick.com"
#endif

namespace lintra {

Q_LOGGING_CATEGORY(lcInvite, "ui.invite")

OnboardingPageModel::OnboardingPageModel(QObject* parent) : QObject(parent) {
    // The width depends on the style's face too.
    connect(this, &OnboardingPageModel::styleChanged, this, &OnboardingPageModel::greetingFaceChanged);
    invite_ = inviteInstallUri(std::nullopt, std::nullopt, QUrl(QStringLiteral(LINTRA_INSTALL_PAGE_URL)));
}

OnboardingPageModel::~OnboardingPageModel() = default;

void OnboardingPageModel::componentComplete() {
    if (timeline_) return;
    if (Container* c = designEngineOf(qmlEngine(this))) attach(*c);
}

QString OnboardingPageModel::faceFamily(OnboardingFace face) const {
    return engine_ ? onboardingFaceFamily(face, appTextStyles(*engine_)) : onboardingFaceFamily(face);
}

void OnboardingPageModel::attach(Container& engine) {
    engine_ = &engine;
    // The desktop's animations switch; a page told to keep still by its caller stays still.
    ReducedMotion& motion = engine.read(reducedMotionProvider);
    reduced_ = reduced_ || motion.state();
    motion_ = motion.listen([this](bool, bool now) { setReducedMotion(now); });
    greetingTimer_ = std::make_unique<Timer>(engine.scheduler());
    timeline_ = std::make_unique<OnboardingTimeline>(engine.scheduler(), initial_, reduced_);
    lastStyle_ = timeline_->displayed();
    timeline_->onChanged = [this] { onTimeline(); };
    backend_ = engine.read(vexaBackendConfigProvider).listen([this](auto&, auto&) { rebuildInvite(); });
    locale_ = localeSettings(engine).listen([this](auto&, auto&) {
        ++localeSwitches_;
        emit textsChanged();
        // A face that lacks the new language's letters gives its texts to the language's family.
        emit styleChanged();
    });
    rebuildInvite();
    scheduleGreeting();
    emit styleChanged();
    emit textsChanged();
    emit flagsChanged();
    greetingShown();
}

void OnboardingPageModel::setInitialStyle(const QString& key) {
    if (auto s = onboardingStyleFromKey(key); s && !timeline_) {
        initial_ = *s;
        emit styleChanged();
    }
}

void OnboardingPageModel::setReducedMotion(bool v) {
    if (v == reduced_) return;
    reduced_ = v;
    if (timeline_) timeline_->setReducedMotion(v);
    scheduleGreeting();
    emit reducedMotionChanged();
    greetingShown();
}

void OnboardingPageModel::onTimeline() {
    if (timeline_->displayed() != lastStyle_ || timeline_->pixelVariant() != lastVariant_) {
        lastStyle_ = timeline_->displayed();
        lastVariant_ = timeline_->pixelVariant();
        emit styleChanged();
    }
    emit flagsChanged();
    scheduleGreeting();
    greetingShown();
}

void OnboardingPageModel::greetingShown() {
    emit greetingChanged();
    if (const QString full = greetingFull(); full != greetingFace_) {
        greetingFace_ = full;
        emit greetingFaceChanged();
    }
}

double OnboardingPageModel::greetingAdvance() const {
    return QFontMetricsF(fontFor(headingFamily(), greetingFace_, 52, 300)).horizontalAdvance(greetingFace_);
}

// The greeting is redrawn only when its text or caret changes, not on every frame.
void OnboardingPageModel::scheduleGreeting() {
    if (!timeline_ || !greetingTimer_) return;
    const std::int64_t ms = timeline_->msToNextGreetingChange();
    if (ms < 0) {
        greetingTimer_->cancel();
        return;
    }
    greetingTimer_->start(ms, [this] {
        emit greetingChanged();
        scheduleGreeting();
    });
}

void OnboardingPageModel::rebuildInvite() {
    std::optional<QString> pass, user;
    if (engine_) {
        const auto& state = engine_->read(vexaBackendConfigProvider).state();
        if (state.config) pass = state.config->passName, user = state.config->username;
    }
    const QUrl next = inviteInstallUri(pass, user, QUrl(QStringLiteral(LINTRA_INSTALL_PAGE_URL)));
    if (next == invite_) return;
    invite_ = next;
    emit inviteChanged();
}

QString OnboardingPageModel::scene() const {
    switch (theme().scene) {
        case OnboardingScene::solid: return QStringLiteral("solid");
        case OnboardingScene::paper: return QStringLiteral("paper");
        case OnboardingScene::synthChassis: return QStringLiteral("synthChassis");
        case OnboardingScene::mangaPanel: return QStringLiteral("mangaPanel");
        case OnboardingScene::kidsSky: return QStringLiteral("kidsSky");
        case OnboardingScene::nesScene: return QStringLiteral("nesScene");
        case OnboardingScene::a500Tunnel: return QStringLiteral("a500Tunnel");
    }
    return QStringLiteral("solid");
}

QString OnboardingPageModel::wordmarkMode() const {
    switch (theme().wordmark.mode) {
        case WordmarkMode::plainText: return QStringLiteral("plainText");
        case WordmarkMode::packedGlyphs: return QStringLiteral("packedGlyphs");
        case WordmarkMode::perLetter: return QStringLiteral("perLetter");
    }
    return QStringLiteral("plainText");
}

QVariantList OnboardingPageModel::wordmarkLetterColors() const {
    QVariantList out;
    for (const auto& c : theme().wordmark.letterColors) out << c;
    return out;
}

QColor OnboardingPageModel::wordmarkShadow() const {
    const auto& s = theme().wordmark.shadows;
    return s.empty() ? QColor(Qt::transparent) : s.front().color;
}

QPointF OnboardingPageModel::wordmarkShadowOffset() const {
    const auto& s = theme().wordmark.shadows;
    return s.empty() ? QPointF() : QPointF(s.front().dx, s.front().dy);
}

QString OnboardingPageModel::waveKind() const {
    static const char* kinds[] = {"bars", "rainbow", "dot", "pixel", "copper"};
    return QString::fromLatin1(kinds[int(theme().wave.kind)]);
}

QString OnboardingPageModel::menuMarker() const {
    static const char* m[] = {"accentBar", "ghostRule", "swissNumber", "synthLed", "mangaTab", "kidsDot", "pixelCaret", "copperBar"};
    return QString::fromLatin1(m[int(skin().marker)]);
}

namespace {

// Whether `text` has a letter of a script whose letters join (Arabic, Syriac, N'Ko, Mongolian,
// Adlam) that the face `font` selects lacks, so that the font system draws it from another face.
bool lacksJoiningLetters(const QFont& font, const QString& text) {
    const QRawFont face = QRawFont::fromFont(font);
    for (const char32_t c : text.toUcs4()) {
        switch (QChar::script(c)) {
            case QChar::Script_Arabic:
            case QChar::Script_Syriac:
            case QChar::Script_Nko:
            case QChar::Script_Mongolian:
            case QChar::Script_Adlam:
                if (!face.isValid() || !face.supportsCharacter(c)) return true;
                break;
            default:
                break;
        }
    }
    return false;
}

}  // namespace

QFont OnboardingPageModel::fontFor(const QString& family, const QString& text, double pixelSize, int weight) const {
    QFont font;
    const QString cut = engine_ ? engine_->read(fontServiceProvider).cutFaceFor(text) : QString();
    font.setFamilies({cut.isEmpty() ? family : cut});
    // Rounded as Qt Quick rounds a size bound to a text's font.
    if (const int px = qRound(pixelSize); px > 0) font.setPixelSize(px);
    font.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
    // The system's faces for the joining scripts have no light weight: asked for one, the font
    // system draws such letters from whatever face has some of them at that weight, a monospaced
    // one in which they do not join. Where our face lacks them, the text takes the regular weight,
    // at which they come from one face that joins them, as in every other text.
    if (weight < QFont::Normal && lacksJoiningLetters(font, text)) font.setWeight(QFont::Normal);
    return font;
}

double OnboardingPageModel::lineOverhang(const QString& family, const QString& text, double pixelSize, int weight,
                                         bool below) const {
    const QFont drawn = fontFor(family, text, pixelSize, weight);
    const QFont own = fontFor(family, QString(), pixelSize, weight);
    if (drawn.families() == own.families()) return 0;
    const QFontMetricsF d(drawn), o(own);
    const double above = std::max(0.0, o.ascent() - d.ascent());
    if (!below) return above;
    // Qt Quick rounds a text's height up to a whole pixel and hangs the line from its top, so what
    // is below makes up the rounded line whole.
    const double line = std::max(o.ascent(), d.ascent()) + std::max(o.descent(), d.descent());
    return std::max(0.0, std::ceil(line) - std::ceil(d.ascent() + d.descent()) - above);
}

QString OnboardingPageModel::greetingFull() const {
    return timeline_ ? timeline_->greetingClusters().join(QString()) : onboardingGreetings().front();
}

void OnboardingPageModel::poke() {
    if (timeline_) timeline_->poke();
}
void OnboardingPageModel::openMenu() {
    if (timeline_) timeline_->openMenu();
}
void OnboardingPageModel::closeMenu() {
    if (timeline_) timeline_->closeMenu();
}
void OnboardingPageModel::pick(int i) {
    if (timeline_) timeline_->pick(i);
}
void OnboardingPageModel::showAbout() {
    if (timeline_) timeline_->showAbout();
}
void OnboardingPageModel::hideAbout() {
    if (timeline_) timeline_->hideAbout();
}

void OnboardingPageModel::openInvite() {
    if (!QDesktopServices::openUrl(invite_)) qCWarning(lcInvite) << "invite: open install link failed";
}

QString OnboardingPageModel::text(const QString& key) const {
    if (!engine_) return {};
    const FlatValue v = t(*engine_)[key];
    const QString* s = std::get_if<QString>(&v);
    return s ? *s : QString();
}

}  // namespace lintra
