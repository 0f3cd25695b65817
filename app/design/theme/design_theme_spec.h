#pragma once

#include "app/design/ink_model/transcript_ink.h"
#include "app/design/theme/motion.h"
#include "app/domain/language/language.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>

namespace lintra {

// The full-window scene a design draws behind the conversation.
enum class DesignScene { none, nesScene, a500Tunnel, mangaPanels, roseGarden };

// How a message cell is set off from the column behind it.
enum class MessageCellSurface { filled, bareInk, paperInk, monochromeInk };

// Sizes of a design's shapes, in this order.
struct DesignShape {
    double cornerSize = 12;        // cells and cards
    double buttonRadius = 10;      // buttons and chips
    double menuPanelRadius = 14;   // menu panels
    double bannerClipRadius = 12;  // banners
    double pixelSize = 0;          // stepped corners and pixel icons when above 0
    bool operator==(const DesignShape&) const = default;
};

struct DesignThemeSpec {
    QString id;
    QString label;  // shown in the design picker
    MotionProfile motion = MotionProfile::standard;
    DesignScene scene = DesignScene::none;
    std::optional<QColor> accentColour;
    // Present: the design plays the backdrop video behind the conversation.
    std::optional<QString> backdropVideo;
    DesignShape shape{};
    MessageFaceKind messageFace = MessageFaceKind::sans;
    MessageCellSurface cellSurface = MessageCellSurface::filled;
    TranscriptInk ink = TranscriptInk::fade;
    double cellOpacity = 1.0;
    double cellLighten = 0.0;
    double cellDarken = 0.0;
    // The design brings its own palette; the colour choices then offer only it and the two
    // high-contrast palettes.
    bool pinsPalette = false;

    bool operator==(const DesignThemeSpec&) const = default;
};

// The design theme ids in their fixed order.
struct DesignTheme {
    static const QStringList& values();
    static inline const QString fallbackId = QStringLiteral("Lintra_2026");
};

// The design theme of an id, or none for an id no design has.
std::optional<DesignThemeSpec> designThemeSpecFor(const QString& id);
bool designThemePinsPalette(const QString& id);

}  // namespace lintra
