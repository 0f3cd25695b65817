/*
 * Defines the design themes as one table built in code and answers lookups by id. Each entry
 * starts from the five values that spec() takes and then overrides only the fields in which it
 * departs from the DesignThemeSpec defaults. The id list and the lookups read the same table, so
 * they cannot disagree, and the order of the push_back calls is the order of
 * DesignTheme::values().
 */
#include "app/design/theme/design_theme_spec.h"

#include <vector>

namespace lintra {
namespace {

// Fields not passed here keep their defaults: no scene, no accent colour, no backdrop video, fade
// ink and a palette that is not pinned.
DesignThemeSpec spec(const char* id, const char* label, MotionProfile motion, MessageFaceKind face,
                     MessageCellSurface surface) {
    DesignThemeSpec s;
    s.id = QString::fromLatin1(id);
    s.label = QString::fromLatin1(label);
    s.motion = motion;
    s.messageFace = face;
    s.cellSurface = surface;
    return s;
}

// Built on the first call and kept for the life of the program, so references into it stay valid.
const std::vector<DesignThemeSpec>& specs() {
    static const std::vector<DesignThemeSpec> all = [] {
        using M = MotionProfile;
        using F = MessageFaceKind;
        using S = MessageCellSurface;
        std::vector<DesignThemeSpec> v;

        // This id must match DesignTheme::fallbackId exactly, capital L included:
        // resolveDesignSpec dereferences the lookup of that id without a check.
        auto lintra2026 = spec("Lintra_2026", "Lintra 2026", M::standard, F::sans, S::filled);
        lintra2026.accentColour = QColor::fromRgba(0xFF2457C5);
        v.push_back(lintra2026);

        auto v1 = spec("lintra_v1", "Lintra v1", M::calm, F::sans, S::filled);
        // The values follow the field order of DesignShape: cells 8, buttons 6, menu panels 10,
        // banners 8, and pixel size 0 for smooth corners.
        v1.shape = {8, 6, 10, 8, 0};
        v.push_back(v1);

        auto elegant = spec("elegant", "Elegant", M::calm, F::serif, S::paperInk);
        elegant.accentColour = QColor::fromRgba(0xFF8C6D3F);
        elegant.shape = {4, 4, 8, 4, 0};
        elegant.ink = TranscriptInk::quill;
        v.push_back(elegant);

        auto kids = spec("kids", "Kids", M::bouncy, F::rounded, S::filled);
        kids.accentColour = QColor::fromRgba(0xFFFF6B6B);
        kids.shape = {20, 18, 22, 20, 0};
        kids.ink = TranscriptInk::marker;
        v.push_back(kids);

        auto warm = spec("warm", "Warm", M::standard, F::rounded, S::filled);
        warm.accentColour = QColor::fromRgba(0xFFD9480F);
        warm.cellLighten = 0.04;
        warm.ink = TranscriptInk::quill;
        v.push_back(warm);

        auto swiss = spec("swiss", "Swiss", M::calm, F::sans, S::bareInk);
        swiss.shape = {0, 0, 0, 0, 0};
        // Read back through designThemePinsPalette; the other designs leave it false.
        swiss.pinsPalette = true;
        v.push_back(swiss);

        auto synth = spec("synth", "Synth", M::bouncy, F::sans, S::monochromeInk);
        synth.accentColour = QColor::fromRgba(0xFFE64980);
        synth.backdropVideo = QStringLiteral("synth");
        synth.cellOpacity = 0.85;
        synth.ink = TranscriptInk::neon;
        v.push_back(synth);

        auto manga = spec("manga", "Manga", M::bouncy, F::handwritten, S::bareInk);
        manga.scene = DesignScene::mangaPanels;
        manga.shape = {2, 2, 4, 2, 0};
        manga.ink = TranscriptInk::marker;
        v.push_back(manga);

        auto bit8 = spec("8bit", "8-Bit", M::bouncy, F::pixel, S::filled);
        bit8.scene = DesignScene::nesScene;
        // The last value, a pixel size of 4, is above 0 and so asks for stepped corners and pixel
        // icons.
        bit8.shape = {8, 8, 8, 8, 4};
        bit8.ink = TranscriptInk::phosphor;
        v.push_back(bit8);

        auto a500 = spec("a500", "A500", M::standard, F::a500, S::filled);
        a500.scene = DesignScene::a500Tunnel;
        a500.accentColour = QColor::fromRgba(0xFFFF8800);
        a500.shape = {6, 6, 6, 6, 3};
        a500.ink = TranscriptInk::phosphor;
        v.push_back(a500);

        auto roses = spec("roses", "Vizov", M::calm, F::serif, S::paperInk);
        roses.scene = DesignScene::roseGarden;
        roses.backdropVideo = QStringLiteral("roses");
        roses.accentColour = QColor::fromRgba(0xFFC2255C);
        roses.cellDarken = 0.05;
        roses.ink = TranscriptInk::gilt;
        v.push_back(roses);
        return v;
    }();
    return all;
}

}  // namespace

const QStringList& DesignTheme::values() {
    static const QStringList ids = [] {
        QStringList out;
        for (const auto& s : specs()) out << s.id;
        return out;
    }();
    return ids;
}

// Ids are compared exactly, case included. The result is a copy, so changing it leaves the table
// as it was.
std::optional<DesignThemeSpec> designThemeSpecFor(const QString& id) {
    for (const auto& s : specs()) {
        if (s.id == id) return s;
    }
    return std::nullopt;
}

// An unknown id counts as not pinned, since the empty optional is tested before the field is read.
bool designThemePinsPalette(const QString& id) {
    auto s = designThemeSpecFor(id);
    return s && s->pinsPalette;
}

}  // namespace lintra
