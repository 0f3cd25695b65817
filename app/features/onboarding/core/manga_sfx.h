#pragma once
// The manga style's sound-effect words: six ambient words popping in the margins, and one more
// popping wherever the visitor taps. Stepped by the caller's frame clock, seeded so a fresh
// layer always plays the same words.

#include "app/features/onboarding/core/onboarding_random.h"

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <limits>
#include <vector>

namespace lintra {

enum class SfxPhase { idle, pop, settle, hold, dissolve };

struct Sfx {
    QString text;
    bool jp = false;
    int colour = 0;  // index into mangaSfxColours()
    QPointF position;
    double targetScale = 1, rotation = 0, drift = 0;
    SfxPhase phase = SfxPhase::idle;
    double timeLeft = 0;
    double scale = 0, opacity = 0, driftOffset = 0, riseOffset = 0;
    bool dead = false;
};

const std::vector<QString>& mangaJapaneseWords();
const std::vector<QString>& mangaWorldWords();
const std::vector<QColor>& mangaSfxColours();
// Near-black for light words, white for dark ones.
QColor mangaOutlineFor(const QColor& word);
// The ease-out-back cubic curve (0.175, 0.885), (0.32, 1.275).
double easeOutBack(double p);

class MangaSfxField {
public:
    static constexpr std::uint32_t kSeed = 20240613;

    // Lays the field out; the first layout lets the ambient words start.
    void setSize(QSizeF size);
    // Animations disabled: two fixed words stand still and no frame runs. Returns whether the
    // frame clock should run.
    bool setReducedMotion(bool reduced);
    void step(double dt);
    // A tap pops a word at the point. While motion is reduced no frame runs to play or remove
    // it, so the tap is ignored rather than left to pile up unseen.
    bool popAt(QPointF p);

    const std::vector<Sfx>& ambient() const { return slots_; }
    const std::vector<Sfx>& pops() const { return pops_; }
    int version() const { return version_; }
    bool reduced() const { return reduced_; }

private:
    Sfx spawnSlot();
    void rearm(Sfx& s);
    QPointF marginPosition();
    void advance(Sfx& s, double dt, bool slot);
    void seedStatic();

    Mulberry32 rng_{kSeed};
    std::vector<Sfx> slots_, pops_;
    QSizeF size_;
    bool reduced_ = false;
    int tapCounter_ = 0;
    int version_ = 0;
};

}  // namespace lintra
