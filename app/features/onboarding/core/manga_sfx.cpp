/*
 * Plays short comic words through a timed life of waiting, popping, settling, holding and
 * dissolving. step fills slots_ up to six once the field has a size, then runs both the slots and
 * the tapped words in pops_ through advance; a finished slot is rearmed with a new word, while a
 * finished pop is marked dead and erased. Ambient words draw from rng_ in a fixed order, and a
 * tapped word takes its look from a generator seeded by the tap count. Reduced motion swaps all
 * this for two still words, and version_ rises with each step that runs, each accepted tap and
 * each change of motion mode.
 */
#include "app/features/onboarding/core/manga_sfx.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace lintra {

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. Words are picked by index from a seeded draw: adding, removing or reordering entries
// changes which words a seed plays. The list must not become empty, because the pickers index into
// it without a check.
const std::vector<QString>& mangaJapaneseWords() {
    static const std::vector<QString> words = {
    QStringLiteral("シーン"), QStringLiteral("ゴゴゴゴ"), QStringLiteral("ビリビリ"), QStringLiteral("ババーン！"),
    QStringLiteral("ガーン"), QStringLiteral("ズコーッ"), QStringLiteral("チーン"), QStringLiteral("ポカーン"),
    QStringLiteral("ピコーン！"), QStringLiteral("キュン"), QStringLiteral("メラメラ"), QStringLiteral("ドヤッ"),
    QStringLiteral("ドドドド"), QStringLiteral("ドゴォ！"), QStringLiteral("シュバッ"), QStringLiteral("ビクッ"),
    QStringLiteral("ジーッ"), QStringLiteral("チラッ"), QStringLiteral("ニヤァ"), QStringLiteral("ウルウル"),
    QStringLiteral("スン…"), QStringLiteral("スッ…"), QStringLiteral("スヤァ…"), QStringLiteral("スゥー…"),
    QStringLiteral("ぬるっ"), QStringLiteral("ニチャァ…"), QStringLiteral("ファッ！？"), QStringLiteral("ガタッ"),
    QStringLiteral("ッターン！"), QStringLiteral("ズブズブ…"), QStringLiteral("ギュン！"), QStringLiteral("ブワッ"),
    QStringLiteral("ジワ…"), QStringLiteral("カッ"), QStringLiteral("ペカァッ"), QStringLiteral("ぽやぽや"),
    QStringLiteral("てちてち"), QStringLiteral("むぎゅ"), QStringLiteral("バブゥ"), QStringLiteral("シュカッ"),
    QStringLiteral("ほぁた!"), QStringLiteral("あべし！"), QStringLiteral("ひでぶ！"), QStringLiteral("Get Wild が"),
    };
    return words;
}

// Picked by index in the same way as the Japanese list, with the same need to stay non-empty and
// the same effect on the seeded sequence when entries move.
const std::vector<QString>& mangaWorldWords() {
    static const std::vector<QString> words = {
    QStringLiteral("Bam"), QStringLiteral("Pow"), QStringLiteral("Zap"), QStringLiteral("Wham"),
    QStringLiteral("Boing"), QStringLiteral("Swoosh"), QStringLiteral("Thwack"), QStringLiteral("Crash"),
    QStringLiteral("Bang"), QStringLiteral("Boom"), QStringLiteral("Slurp"), QStringLiteral("Gasp"),
    QStringLiteral("Sigh"), QStringLiteral("Glug"), QStringLiteral("Gulp"), QStringLiteral("Chomp"),
    QStringLiteral("Crunch"), QStringLiteral("Honk"), QStringLiteral("Beep"), QStringLiteral("Vroom"),
    QStringLiteral("Boum"), QStringLiteral("Paf"), QStringLiteral("Vlan"), QStringLiteral("Plouf"),
    QStringLiteral("Crac"), QStringLiteral("Pan"), QStringLiteral("Ouf"), QStringLiteral("Chut"),
    QStringLiteral("Aïe"), QStringLiteral("Miam"), QStringLiteral("Glouglou"), QStringLiteral("Smack"),
    QStringLiteral("Atchoum"), QStringLiteral("Snif"), QStringLiteral("Toc-toc"), QStringLiteral("Pschitt"),
    QStringLiteral("Vroum"), QStringLiteral("Bzz"), QStringLiteral("Brrr"), QStringLiteral("Hop"),
    QStringLiteral("Dor"), QStringLiteral("Buk"), QStringLiteral("Plak"), QStringLiteral("Brak"),
    QStringLiteral("Jreng"), QStringLiteral("Gubrak"), QStringLiteral("Sret"), QStringLiteral("Tap"),
    QStringLiteral("Nyut"), QStringLiteral("Wus"), QStringLiteral("Pum"), QStringLiteral("Plaf"),
    QStringLiteral("Zas"), QStringLiteral("Ñam"), QStringLiteral("Pumba"), QStringLiteral("Catacrac"),
    QStringLiteral("Chof"), QStringLiteral("Muac"), QStringLiteral("Gluglu"), QStringLiteral("Gnam"),
    QStringLiteral("Ronf"), QStringLiteral("Sob"), QStringLiteral("Pant"), QStringLiteral("Mumble"),
    QStringLiteral("Patapam"), QStringLiteral("Tump"), QStringLiteral("Splash"), QStringLiteral("Kääk"),
    QStringLiteral("Poks"), QStringLiteral("Pam"), QStringLiteral("Nams"), QStringLiteral("Lits"),
    QStringLiteral("Rysk"), QStringLiteral("Kops"), QStringLiteral("Molskis"), QStringLiteral("Hups"),
    QStringLiteral("Krooh"), QStringLiteral("Ächz"), QStringLiteral("Stöhn"), QStringLiteral("Seufz"),
    QStringLiteral("Würg"), QStringLiteral("Schluck"), QStringLiteral("Mampf"), QStringLiteral("Peng"),
    QStringLiteral("Bumm"), QStringLiteral("Klonk"), QStringLiteral("Platsch"), QStringLiteral("Doef"),
    QStringLiteral("Knal"), QStringLiteral("Klap"), QStringLiteral("Plons"), QStringLiteral("Knetter"),
    QStringLiteral("Zoem"), QStringLiteral("Rinkel"), QStringLiteral("Grom"), QStringLiteral("Snak"),
    QStringLiteral("Klets"), QStringLiteral("Dhishoom"), QStringLiteral("Phataak"), QStringLiteral("Dham"),
    QStringLiteral("Thapp"), QStringLiteral("Khach"), QStringLiteral("Bhad"), QStringLiteral("Sarrr"),
    QStringLiteral("Gatak"), QStringLiteral("Chhan"), QStringLiteral("Dhak-dhak"), QStringLiteral("Bakh"),
    QStringLiteral("Bums"), QStringLiteral("Khryas"), QStringLiteral("Shmyak"), QStringLiteral("Vzhukh"),
    QStringLiteral("Chvak"), QStringLiteral("Tyuk"), QStringLiteral("Bul-bul"), QStringLiteral("Kus"),
    QStringLiteral("Zhmk"), QStringLiteral("Pika"), QStringLiteral("Doki"), QStringLiteral("Kira"),
    QStringLiteral("Dindon"), QStringLiteral("Pang"), QStringLiteral("Kkwaedang"), QStringLiteral("Jjuup"),
    QStringLiteral("Pēng"), QStringLiteral("Pā"), QStringLiteral("Pūchī"), QStringLiteral("Takh"),
    QStringLiteral("Baq"), QStringLiteral("Pimba"), QStringLiteral("Tchibum"), QStringLiteral("Nhac"),
    QStringLiteral("Krasch"), QStringLiteral("Plask"), QStringLiteral("Smask"), QStringLiteral("Poff"),
    QStringLiteral("Smakk"), QStringLiteral("Knald"), QStringLiteral("Vroem"), QStringLiteral("Svup"),
    QStringLiteral("Boem"), QStringLiteral("Trzask"), QStringLiteral("Chlup"), QStringLiteral("Bęc"),
    QStringLiteral("Güm"), QStringLiteral("Pat"), QStringLiteral("Çat"), QStringLiteral("Baf"),
    QStringLiteral("Plats"), QStringLiteral("Mua"), QStringLiteral("Trak"), QStringLiteral("Kvak"),
    QStringLiteral("Pua"), QStringLiteral("Krok"), QStringLiteral("Kring"), QStringLiteral("Bùm"),
    QStringLiteral("Chát"), QStringLiteral("Bốp"), QStringLiteral("Bog"), QStringLiteral("Pak"),
    QStringLiteral("Boink"), QStringLiteral("Dum"), QStringLiteral("Pap"), QStringLiteral("Ktik"),
    QStringLiteral("Pa"), QStringLiteral("Pwa"), QStringLiteral("Tu"), QStringLiteral("Gqi"), QStringLiteral("Dli"),
    QStringLiteral("Pho"), QStringLiteral("Gqwa"), QStringLiteral("Pha"), QStringLiteral("Nqa"),
    QStringLiteral("Gbam"), QStringLiteral("Fia"), QStringLiteral("Kpa"), QStringLiteral("Tas"),
    QStringLiteral("Fas"), QStringLiteral("Cuk"), QStringLiteral("Dosh"), QStringLiteral("Twa"),
    QStringLiteral("Fash"), QStringLiteral("Dhum"), QStringLiteral("Phat"), QStringLiteral("Thash"),
    QStringLiteral("Dumeel"), QStringLiteral("Pataar"), QStringLiteral("Lottu"), QStringLiteral("Dab"),
    QStringLiteral("Dhib"), QStringLiteral("Jhan"), QStringLiteral("Pataal"), QStringLiteral("Ting"),
    QStringLiteral("Dhaam"), QStringLiteral("Dhad"), QStringLiteral("Khut"), QStringLiteral("Sut"),
    QStringLiteral("Dhab"), QStringLiteral("Jhat"), QStringLiteral("Khad"), QStringLiteral("Fud"),
    QStringLiteral("Srr"), QStringLiteral("Thaa"), QStringLiteral("Phurr"), QStringLiteral("Chhak"),
    QStringLiteral("Gom"), QStringLiteral("Shalap"), QStringLiteral("Zart"), QStringLiteral("Teq"),
    QStringLiteral("Gump"), QStringLiteral("Şilp"), QStringLiteral("Csatt"), QStringLiteral("Bác"),
    QStringLiteral("Křup"), QStringLiteral("Žbluňk"), QStringLiteral("Puk"), QStringLiteral("Čľup"),
    QStringLiteral("Plesk"), QStringLiteral("Buf"), QStringLiteral("Poc"), QStringLiteral("Zbang"),
    QStringLiteral("Tryas"), QStringLiteral("Plyas"), QStringLiteral("Dzan"), QStringLiteral("Hup"),
    QStringLiteral("Lyap"), QStringLiteral("Bams"), QStringLiteral("Skvett"), QStringLiteral("Sloss"),
    QStringLiteral("Hvell"),
    };
    return words;
}

// The position in this list is what Sfx::colour stores. Random words draw an index from 0 to 3 and
// the two still words use 3 and 2, so a change in length or order has to be matched in rearm,
// popAt and seedStatic.
const std::vector<QColor>& mangaSfxColours() {
    static const std::vector<QColor> colours = {QColor(0xFF, 0xFF, 0xFF), QColor::fromRgba(0xFFFFD21E),
                                                QColor::fromRgba(0xFFE8231A), QColor::fromRgba(0xFF0D0D0D)};
    return colours;
}

// Converts the sRGB channels to linear light, weights them into a relative luminance and compares
// that with 0.6. The yellow word colour comes to about 0.67 and gets the near-black outline; the
// red one comes to about 0.18 and gets white.
QColor mangaOutlineFor(const QColor& c) {
    auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const double l = 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    return l > 0.6 ? QColor::fromRgba(0xFF0D0D0D) : QColor(Qt::white);
}

// The result passes 1 before it comes back, which makes a word overshoot: p of about 0.52 already
// gives about 1.07. Input outside 0 to 1 is clamped, and the ends give 0 and 1 to within rounding.
double easeOutBack(double p) {
    p = std::clamp(p, 0.0, 1.0);
    // Solve x(s) = p for the curve's parameter, then read y(s).
    auto bez = [](double a, double b, double s) { return 3 * a * (1 - s) * (1 - s) * s + 3 * b * (1 - s) * s * s + s * s * s; };
    double lo = 0, hi = 1, s = p;
    // Bisection works because x(s) only rises between 0 and 1. Forty halvings shrink the interval
    // to 2 to the power of -40, far finer than a frame can show.
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2;
        if (bez(0.175, 0.32, s) < p) lo = s; else hi = s;
    }
    return bez(0.885, 1.275, s);
}

void MangaSfxField::setSize(QSizeF size) {
    size_ = size;
    // The still words are placed by fractions of the size, so they have to be laid out again.
    // Moving words keep their position until they are rearmed, and step adds missing ones.
    if (reduced_) seedStatic();
}

bool MangaSfxField::setReducedMotion(bool reduced) {
    // An unchanged setting leaves the running words and version_ alone.
    if (reduced == reduced_) return !reduced_;
    reduced_ = reduced;
    if (reduced_) {
        seedStatic();
        // Pops would never play out without frames.
        pops_.clear();
    } else {
        // The still words have an endless hold and would never leave their slots; clearing them
        // lets step spawn moving ones.
        slots_.clear();
    }
    ++version_;
    return !reduced_;
}

// Builds the two words directly in their hold phase at full size and opacity, without drawing from
// rng_. On a field of 1000 by 500 they stand at (160, 90) and (800, 410).
void MangaSfxField::seedStatic() {
    const double w = size_.width(), h = size_.height();
    Sfx a;
    a.text = QStringLiteral("ゴゴゴゴ");
    a.jp = true;
    a.colour = 3;
    a.position = {0.16 * w, 0.18 * h};
    a.targetScale = a.scale = 1.2;
    a.rotation = -0.12;
    Sfx b;
    b.text = QStringLiteral("Pow!");
    b.colour = 2;
    b.position = {0.80 * w, 0.82 * h};
    b.targetScale = b.scale = 1.35;
    b.rotation = 0.1;
    for (Sfx* s : {&a, &b}) {
        s->phase = SfxPhase::hold;
        // An infinite time left means this hold cannot run out, even if the word were advanced.
        s->timeLeft = std::numeric_limits<double>::infinity();
        s->opacity = 1;
    }
    slots_ = {a, b};
}

// Picks one of four bands along the top, bottom, left or right, then a point inside it, so that
// words stay out of the middle. On 1000 by 500, band 1 with both draws at 0.5 gives x 500 and y
// (0.73 + 0.135) * 500 = 432.5. An empty field returns the origin before any draw, which leaves
// the sequence where it was.
QPointF MangaSfxField::marginPosition() {
    const double w = size_.width(), h = size_.height();
    if (w <= 0 || h <= 0) return {};
    const int b = rng_.range(4);
    // Both draws happen before the switch and as separate statements, so every band uses up the
    // same amount of the sequence in the same order.
    const double r1 = rng_.next(), r2 = rng_.next();
    double x = 0, y = 0;
    switch (b) {
        case 0: x = r1 * w, y = 0.27 * r2 * h; break;
        case 1: x = r1 * w, y = (0.73 + 0.27 * r2) * h; break;
        case 2: x = 0.24 * r1 * w, y = r2 * h; break;
        default: x = (0.76 + 0.24 * r1) * w, y = r2 * h; break;
    }
    // A field narrower than the margins keeps the word in its middle.
    x = w >= 16 ? std::clamp(x, 8.0, w - 8) : w / 2;
    // A side of 16 is the smallest for which 8 does not exceed the side minus 8, as std::clamp
    // requires.
    y = h >= 16 ? std::clamp(y, 8.0, h - 8) : h / 2;
    return {x, y};
}

// Gives a slot its next word. The order of the draws is part of the seeded sequence: moving,
// adding or dropping one changes this word and those after it. Scale ends up between 1 and 1.55,
// rotation within 0.17 either way and drift within 6 either way.
void MangaSfxField::rearm(Sfx& s) {
    s.jp = rng_.next() < 0.5;
    const auto& list = s.jp ? mangaJapaneseWords() : mangaWorldWords();
    s.text = list[rng_.range(int(list.size()))];
    s.colour = rng_.range(4);
    s.position = marginPosition();
    s.targetScale = 1 + 0.55 * rng_.next();
    s.rotation = (rng_.next() - 0.5) * 0.34;
    s.drift = (rng_.next() - 0.5) * 12;
    // The slot goes back to idle with its visible values cleared, so nothing of the old word shows
    // during the wait. The wait of 0.12 to 0.7 seconds is random, which keeps the slots from
    // popping in unison.
    s.phase = SfxPhase::idle;
    s.scale = s.opacity = s.driftOffset = s.riseOffset = 0;
    s.dead = false;
    s.timeLeft = 0.12 + 0.58 * rng_.next();
}

Sfx MangaSfxField::spawnSlot() {
    Sfx s;
    rearm(s);
    return s;
}

// Takes the time off first, then sets the visible values from what is left and moves to the next
// phase when it has run out. At most one phase change happens per call and the overrun is not
// carried over, so a phase can last up to a frame longer than its nominal time. The slot flag
// matters only at the end of dissolve.
void MangaSfxField::advance(Sfx& s, double dt, bool slot) {
    s.timeLeft -= dt;
    switch (s.phase) {
        case SfxPhase::idle:
            s.scale = s.opacity = 0;
            if (s.timeLeft <= 0) s.phase = SfxPhase::pop, s.timeLeft = 0.12;
            break;
        case SfxPhase::pop: {
            // Progress runs from 0 to 1 over the same 0.12 seconds that idle and popAt put into
            // timeLeft; the values have to change together. Opacity is full at p = 1 / 2.4, after
            // 0.05 seconds, well before the scale arrives.
            const double p = 1 - std::clamp(s.timeLeft / 0.12, 0.0, 1.0);
            s.scale = easeOutBack(p) * s.targetScale * 1.15;
            s.opacity = std::min(2.4 * p, 1.0);
            if (s.timeLeft <= 0) s.phase = SfxPhase::settle, s.timeLeft = 0.08;
            break;
        }
        case SfxPhase::settle: {
            const double q = std::clamp(s.timeLeft / 0.08, 0.0, 1.0);
            // Starts at the 1.15 where pop ended and shrinks to 1, so the size does not jump
            // between phases. With 0.04 seconds left, q is 0.5 and the factor is 1.075.
            s.scale = (1.15 - (1 - q) * 0.15) * s.targetScale;
            s.opacity = 1;
            // The hold length of 0.6 to 1.2 seconds is drawn from rng_ for slots and tapped words
            // alike.
            if (s.timeLeft <= 0) s.phase = SfxPhase::hold, s.scale = s.targetScale, s.timeLeft = 0.6 + 0.6 * rng_.next();
            break;
        }
        case SfxPhase::hold:
            s.scale = s.targetScale;
            s.opacity = 1;
            if (s.timeLeft <= 0) s.phase = SfxPhase::dissolve, s.timeLeft = 0.3;
            break;
        case SfxPhase::dissolve: {
            // Halfway through, with 0.15 seconds left, the word is at 1.11 times its target scale,
            // half its drift, a rise of -6 and half opacity.
            const double p = 1 - std::clamp(s.timeLeft / 0.3, 0.0, 1.0);
            s.scale = s.targetScale * (1 + 0.22 * p);
            s.driftOffset = s.drift * p;
            s.riseOffset = -12 * p;
            s.opacity = 1 - p;
            if (s.timeLeft <= 0) {
                // A tapped word is only marked here, because step is still looping over pops_ and
                // erases the dead ones afterwards.
                if (slot) rearm(s); else s.dead = true;
            }
            break;
        }
    }
}

// Does nothing under reduced motion, which keeps the two still words as seedStatic left them. The
// time is capped at 0.05, so after a stall the words carry on from where they were instead of
// skipping phases.
void MangaSfxField::step(double dt) {
    if (reduced_) return;
    dt = std::clamp(dt, 0.0, 0.05);
    while (slots_.size() < 6 && !size_.isEmpty()) slots_.push_back(spawnSlot());
    for (auto& s : slots_) advance(s, dt, true);
    for (auto& s : pops_) advance(s, dt, false);
    std::erase_if(pops_, [](const Sfx& s) { return s.dead; });
    ++version_;
}

bool MangaSfxField::popAt(QPointF p) {
    if (size_.isEmpty() || reduced_) return false;
    // The count rises only for accepted taps, so ignored ones do not shift the words of later
    // taps.
    const std::int64_t n = tapCounter_++;
    // The tap number is widened to 64 bits before the multiplication, so the product cannot
    // overflow for any int count. The first tap has n = 0 and is seeded with kSeed itself. The
    // standard fixes the output of the engine but not that of the distributions, so another
    // standard library may show different words for the same taps.
    std::mt19937_64 g(std::uint64_t((n * std::int64_t(2654435761)) ^ std::int64_t(kSeed)));
    std::uniform_real_distribution<double> u(0, 1);
    Sfx s;
    s.jp = std::bernoulli_distribution(0.5)(g);
    const auto& list = s.jp ? mangaJapaneseWords() : mangaWorldWords();
    s.text = list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(g)];
    s.colour = std::uniform_int_distribution<int>(0, 3)(g);
    s.targetScale = 1.05 + 0.5 * u(g);
    s.rotation = (u(g) - 0.5) * 0.34;
    s.drift = (u(g) - 0.5) * 12;
    s.position = p;
    // Skips the idle wait, so the word answers the tap on the next step. Until then its scale and
    // opacity are still 0.
    s.phase = SfxPhase::pop;
    s.timeLeft = 0.12;
    pops_.push_back(s);
    ++version_;
    return true;
}

}  // namespace lintra
