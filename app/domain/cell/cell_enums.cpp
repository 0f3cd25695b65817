/*
 * Converts the cell enums to and from the text used outside the program. Parsing is strict and
 * throws on unknown text, while the conversions from an enum value do not reject anything.
 */
#include "app/domain/cell/cell_enums.h"

#include <stdexcept>

namespace lintra {

// The match is exact and case-sensitive, so "User" or an empty string throws.
CellRole cellRoleFromApiString(const QString& text) {
    if (text == QLatin1String("user")) return CellRole::source;
    if (text == QLatin1String("assistant")) return CellRole::translation;
    throw std::invalid_argument("Invalid argument (role): unknown cell role: \"" + text.toStdString() + "\"");
}

QString cellRoleToApiString(CellRole role) {
    return role == CellRole::source ? QStringLiteral("user") : QStringLiteral("assistant");
}

SourceMode sourceModeFromWire(const QString& name) {
    if (name == QLatin1String("speak")) return SourceMode::speak;
    if (name == QLatin1String("vexa")) return SourceMode::vexa;
    throw std::invalid_argument("Invalid argument (name): No enum value with that name: \"" + name.toStdString() +
                                "\"");
}

QString sourceModeName(SourceMode mode) {
    return mode == SourceMode::speak ? QStringLiteral("speak") : QStringLiteral("vexa");
}

QString cellKindName(CellKind kind) {
    switch (kind) {
    case CellKind::translate: return QStringLiteral("translate");
    case CellKind::selfcheck: return QStringLiteral("selfcheck");
    case CellKind::summary: return QStringLiteral("summary");
    case CellKind::backfill: return QStringLiteral("backfill");
    case CellKind::shortPreview: return QStringLiteral("shortPreview");
    }
    // Reached only by a value outside the enum, which yields a null string.
    return {};
}

CellKind cellKindOf(TranslationMode mode) {
    switch (mode) {
    case TranslationMode::translate: return CellKind::translate;
    case TranslationMode::selfcheck: return CellKind::selfcheck;
    case TranslationMode::summary: return CellKind::summary;
    }
    // A value outside the enum is treated as a translation.
    return CellKind::translate;
}

// The action is built from the kind's name, so renaming a kind in cellKindName changes the request
// too: summary gives "summary@v1".
QString actionOf(TranslationMode mode) {
    return cellKindName(cellKindOf(mode)) + QStringLiteral("@v1");
}

}  // namespace lintra
