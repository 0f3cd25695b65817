/*
 * Splits greetings into the pieces that are typed one by one, works out what a greeting shows at a
 * given moment, and runs the state machine that changes the page's style. The cycle timer drives
 * it: each end picks the next greeting, restarts the cycle and counts towards an automatic change.
 * That change and a user's pick both pass through switchTo, which fades out, swaps the style while
 * nothing shows and fades in again. Touches push back the time before which no automatic change
 * may happen. Views read the state through the getters whenever onChanged is called.
 */
#include "app/features/onboarding/core/onboarding_timeline.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace lintra {

// The list must not be empty: the constructor takes its first entry and endCycle divides by its
// size. Each entry gets a full cycle, repeated ones too.
const QStringList& onboardingGreetings() {
    static const QStringList g = {
        "Welcome to", "ようこそ", "欢迎使用", "歡迎使用", "환영합니다", "Bienvenido a", "Bienvenue sur", "Willkommen bei",
        "Benvenuto su", "Bem-vindo ao", "Welkom bij", "Добро пожаловать в", "Ласкаво просимо до", "Witamy w", "Vítejte v",
        "Vitajte v", "Üdvözöljük", "Bun venit la", "Добре дошли в", "Καλώς ήρθατε στο", "Välkommen till", "Velkommen til",
        "Velkommen til", "Tervetuloa", "Velkomin í", "Tere tulemast", "Laipni lūdzam", "Sveiki atvykę į", "Hoş geldiniz",
        "مرحبًا بك في", "ברוכים הבאים אל", "خوش آمدید", "आपका स्वागत है", "স্বাগতম", "வரவேற்கிறோம்", "స్వాగతం", "स्वागत आहे",
        "સ્વાગત છે", "ಸ್ವಾಗತ", "സ്വാഗതം", "ਜੀ ਆਇਆਂ ਨੂੰ", "සාදරයෙන් පිළිගනිමු", "ยินดีต้อนรับสู่", "Chào mừng đến với",
        "Selamat datang di", "Selamat datang ke", "Maligayang pagdating sa", "សូមស្វាគមន៍", "ຍິນດີຕ້ອນຮັບ", "ကြိုဆိုပါတယ်"};
    return g;
}

// Cutting at grapheme boundaries keeps a letter and its combining marks together, so typing never
// shows half a character. Empty text gives an empty list.
QStringList graphemeClusters(const QString& text) {
    QStringList out;
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (f.toNextBoundary() != -1) {
        const qsizetype end = f.position();
        if (end > start) out << text.mid(start, end - start);
        start = end;
    }
    return out;
}

QStringList clustersInFlowOrder(const QStringList& clusters, bool rightToLeft) {
    if (!rightToLeft) return clusters;
    // Gives 1 for a left-to-right letter or digit, -1 for a right-to-left one and 0 for neutrals
    // such as spaces.
    auto strong = [](const QString& c) {
        // A joiner in front (inJoinedForms) has no direction of its own.
        const qsizetype at = c.startsWith(QChar(0x200D)) ? 1 : 0;
        const QChar::Direction d = c.size() <= at ? QChar::DirON : c.at(at).direction();
        if (d == QChar::DirL || d == QChar::DirEN) return 1;
        if (d == QChar::DirR || d == QChar::DirAL || d == QChar::DirAN) return -1;
        return 0;
    };
    QStringList out = clusters;
    for (qsizetype i = 0; i < out.size();) {
        if (strong(out[i]) != 1) {
            ++i;
            continue;
        }
        qsizetype last = i;
        qsizetype j = i + 1;
        // Neutrals are passed over but do not move the end of the stretch, so a space after the
        // last Latin letter stays outside it. For R a b space R, only a and b change places.
        for (; j < out.size() && strong(out[j]) != -1; ++j)
            if (strong(out[j]) == 1) last = j;
        std::reverse(out.begin() + i, out.begin() + last + 1);
        i = last + 1;
    }
    return out;
}

// Take an Arabic beh, alef, beh. The first beh gets a joiner behind it and the alef one in front;
// alef does not join onwards, so the last beh gets none.
QStringList inJoinedForms(const QStringList& clusters) {
    // A cluster joins as its first letter that is not a mark on another.
    auto type = [](const QString& c) {
        // Goes by whole code points, since a letter outside the basic plane takes two QChars.
        for (const char32_t u : c.toUcs4())
            if (QChar::joiningType(u) != QChar::Joining_Transparent) return QChar::joiningType(u);
        return QChar::Joining_None;
    };
    auto joinsAfter = [](QChar::JoiningType t) {
        return t == QChar::Joining_Dual || t == QChar::Joining_Left || t == QChar::Joining_Causing;
    };
    auto joinsBefore = [](QChar::JoiningType t) {
        return t == QChar::Joining_Dual || t == QChar::Joining_Right || t == QChar::Joining_Causing;
    };
    const QChar zwj(0x200D);
    QStringList out;
    out.reserve(clusters.size());
    for (qsizetype i = 0; i < clusters.size(); ++i) {
        const QChar::JoiningType t = type(clusters[i]);
        // Both neighbours have to agree on the join; one willing side is not enough.
        const bool before = i > 0 && joinsBefore(t) && joinsAfter(type(clusters[i - 1]));
        const bool after = i + 1 < clusters.size() && joinsAfter(t) && joinsBefore(type(clusters[i + 1]));
        out << (before ? QString(zwj) : QString()) + clusters[i] + (after ? QString(zwj) : QString());
    }
    return out;
}

// Typing takes the first fifth of the cycle, 500 of 2500 ms. With ten clusters, t = 0.1 gives a =
// 0.5 and shows five of them; t = 0 shows none. Reduced motion shows the whole text with a steady
// caret.
GreetingFrame greetingFrame(const QStringList& clusters, double t, bool reduced) {
    const double a = reduced ? 1.0 : t / 0.2;
    GreetingFrame f;
    const qsizetype n = clusters.size();
    const qsizetype shown = a >= 1 ? n : std::min<qsizetype>(n, qsizetype(std::ceil(n * a)));
    for (qsizetype i = 0; i < shown; ++i) f.text += clusters[i];
    if (a < 1 || reduced) {
        f.caretVisible = true;
    } else {
        // The blink counts from the start of the cycle: on until 530 ms, off until 1060, on again.
        // The 2500 has to stay equal to kCycleMs.
        f.caretVisible = (int(std::floor(t * 2500 / 530)) % 2) == 0;
    }
    return f;
}

OnboardingTimeline::OnboardingTimeline(Scheduler& scheduler, OnboardingStyle style, bool reducedMotion)
    : scheduler_(scheduler),
      cycleTimer_(scheduler),
      dissolveTimer_(scheduler),
      displayed_(style),
      index_(onboardingMenuIndex(style)),
      reduced_(reducedMotion),
      pending_(style),
      clusters_(graphemeClusters(onboardingGreetings().front())) {
    if (!reduced_) startCycle();
}

OnboardingTimeline::~OnboardingTimeline() = default;

void OnboardingTimeline::startCycle() {
    cycling_ = true;
    cycleStartUs_ = scheduler_.elapsedUs();
    cycleTimer_.start(kCycleMs, [this] { endCycle(); });
}

// The new greeting is in place and its cycle running before anyone is told, so a listener called
// from within a style change already reads the new text.
void OnboardingTimeline::endCycle() {
    greetingIndex_ = (greetingIndex_ + 1) % int(onboardingGreetings().size());
    clusters_ = graphemeClusters(onboardingGreetings()[greetingIndex_]);
    startCycle();
    onGreetingAdvance();
    changed();
}

// A timer that fires late would push the ratio past 1; the clamp holds the greeting at its end
// until then.
double OnboardingTimeline::cycleProgress() const {
    if (!cycling_) return 0;
    const double t = double(scheduler_.elapsedUs() - cycleStartUs_) / (kCycleMs * 1000.0);
    return std::clamp(t, 0.0, 1.0);
}

// Lets a view sleep until the next visible change; -1 means there is none to wait for. Other
// results are at least 1 ms, so a caller cannot spin on zero.
std::int64_t OnboardingTimeline::msToNextGreetingChange() const {
    if (!cycling_ || reduced_) return -1;
    const std::int64_t e = (scheduler_.elapsedUs() - cycleStartUs_) / 1000;
    const auto n = clusters_.size();
    if (e < 500 && n > 0) {
        const auto k = qsizetype(std::ceil(n * (e / 500.0)));
        // With ten clusters at 120 ms, k is 3 and the fourth cluster shows just after 150 ms, so
        // next is 151 and the wait 31.
        const std::int64_t next = std::int64_t(std::floor(500.0 * k / n)) + 1;
        return std::max<std::int64_t>(1, std::min<std::int64_t>(next, 500) - e);
    }
    // At 600 ms the next blink is at 1060, a wait of 460; at 2200 it would be 2650, so the cycle's
    // end at 2500 comes first.
    const std::int64_t next = (e / 530 + 1) * 530;
    return std::max<std::int64_t>(1, std::min(next, kCycleMs) - e);
}

void OnboardingTimeline::onGreetingAdvance() {
    if (reduced_) return;
    ++greetingCycles_;
    const int threshold = hasSwitched_ ? 3 : 6;
    if (greetingCycles_ < threshold) return;
    // The count is kept when a change is held back, so it happens at the first cycle end after the
    // hold is over.
    if (switching_ || menuOpen_ || scheduler_.elapsedMs() < quietUntilMs_) return;
    hasSwitched_ = true;
    greetingCycles_ = 0;
    advance();
}

void OnboardingTimeline::advance() {
    index_ = (index_ + 1) % kOnboardingStyleCount;
    switchTo(onboardingStyleAt(index_));
}

void OnboardingTimeline::switchTo(OnboardingStyle style) {
    if (style == displayed_) return;
    if (style == OnboardingStyle::eightBit) ++eightBitVisits_;
    if (reduced_) {
        dissolveTimer_.cancel();
        switching_ = false;
        shown_ = true;
        displayed_ = style;
        changed();
        return;
    }
    pending_ = style;
    switching_ = true;
    // A visible page has to fade out before the swap. The whole dissolve is two runs of the same
    // timer, 260 ms each way, and switching_ stays true through both.
    if (shown_ || !dissolveTimer_.isActive()) {
        // Fading in, or idle: fade out from here; a later pick during the fade-out just replaces
        // the style it ends on.
        shown_ = false;
        dissolveTimer_.start(kDissolveMs, [this] {
            displayed_ = pending_;
            shown_ = true;
            changed();
            dissolveTimer_.start(kDissolveMs, [this] {
                switching_ = false;
                changed();
            });
        });
    }
    changed();
}

void OnboardingTimeline::poke() { quietUntilMs_ = scheduler_.elapsedMs() + kHoldMs; }

void OnboardingTimeline::openMenu() {
    poke();
    menuOpen_ = true;
    changed();
}

void OnboardingTimeline::closeMenu() {
    poke();
    if (!menuOpen_) return;
    menuOpen_ = false;
    changed();
}

// An index out of range is clamped here and not wrapped: 12 picks the last style. Counting starts
// over at the shorter threshold of three cycles.
void OnboardingTimeline::pick(int i) {
    poke();
    index_ = std::clamp(i, 0, kOnboardingStyleCount - 1);
    hasSwitched_ = true;
    greetingCycles_ = 0;
    switchTo(onboardingStyleAt(index_));
    menuOpen_ = false;
    // Needed even after switchTo, which says nothing when the picked style is already displayed,
    // and the menu has closed since.
    changed();
}

void OnboardingTimeline::showAbout() {
    poke();
    menuOpen_ = false;
    aboutOpen_ = true;
    changed();
}

void OnboardingTimeline::hideAbout() {
    poke();
    aboutOpen_ = false;
    changed();
}

// Going reduced stops the cycle for good until it is turned off again; then the current greeting
// is typed afresh from its beginning.
void OnboardingTimeline::setReducedMotion(bool reduced) {
    if (reduced == reduced_) return;
    reduced_ = reduced;
    if (reduced_) {
        cycleTimer_.cancel();
        cycling_ = false;
        // A dissolve under way lands at once.
        if (switching_) {
            dissolveTimer_.cancel();
            displayed_ = pending_;
            shown_ = true;
            switching_ = false;
        }
    } else if (!cycling_) {
        startCycle();
    }
    changed();
}

}  // namespace lintra
