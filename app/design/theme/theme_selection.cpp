/*
 * Carries the chosen colour key and design id from boot to the holders that the interface
 * observes. The boot record seeds the selection notifier, and the palette and design holders
 * resolve its state once and again on each change. Colour and design fall back separately, so one
 * unknown id does not affect the other.
 */
#include "app/design/theme/theme_selection.h"

#include <optional>

namespace lintra {
namespace {

struct BootThemeRecord {
    // Empty until recordBootTheme runs, which lets bootThemeSelection fall back to the defaults.
    std::optional<ThemeSelection> selection;
};

const Provider<BootThemeRecord> bootThemeProvider{
    "bootThemeSelection", [](Container&) { return std::make_unique<BootThemeRecord>(); }};

}  // namespace

DesignThemeSpec resolveDesignSpec(const ThemeSelection& selection) {
    if (auto s = designThemeSpecFor(selection.design)) return *s;
    return *designThemeSpecFor(DesignTheme::fallbackId);
}

ColourTheme resolveColourTheme(const ThemeSelection& selection) {
    if (auto t = ColourTheme::getTheme(selection.colour)) return *t;
    // Dereferenced unchecked, so the palette table must keep a "light" row.
    return *ColourTheme::getTheme(QStringLiteral("light"));
}

void recordBootTheme(Container& engine, const QString& colourKey, const QString& designId) {
    ThemeSelection s{colourKey, designId};
    // Storing it covers a notifier created later, whose provider reads this record.
    engine.read(bootThemeProvider).selection = s;
    // A holder made before the boot got here follows the record, so both agree from now on.
    if (auto* holder = engine.peek(themeSelectionProvider)) holder->select(s);
}

ThemeSelection bootThemeSelection(Container& engine) {
    return engine.read(bootThemeProvider).selection.value_or(ThemeSelection{});
}

// The base is resolved from the current state first, so the holder has a valid palette before any
// change arrives.
ColourThemeHolder::ColourThemeHolder(ThemeSelectionNotifier& selection)
    : StateHolder<ColourTheme>(resolveColourTheme(selection.state())),
      sub_(selection.listen([this](const ThemeSelection&, const ThemeSelection& next) { setState(resolveColourTheme(next)); })) {}

DesignSpecHolder::DesignSpecHolder(ThemeSelectionNotifier& selection)
    : StateHolder<DesignThemeSpec>(resolveDesignSpec(selection.state())),
      sub_(selection.listen([this](const ThemeSelection&, const ThemeSelection& next) { setState(resolveDesignSpec(next)); })) {}

const Provider<ThemeSelectionNotifier> themeSelectionProvider{
    "themeSelection", [](Container& c) { return std::make_unique<ThemeSelectionNotifier>(bootThemeSelection(c)); }};

const Provider<ColourThemeHolder> colourThemeProvider{
    "colourTheme", [](Container& c) { return std::make_unique<ColourThemeHolder>(c.read(themeSelectionProvider)); }};

const Provider<DesignSpecHolder> designSpecProvider{
    "designSpec", [](Container& c) { return std::make_unique<DesignSpecHolder>(c.read(themeSelectionProvider)); }};

}  // namespace lintra
