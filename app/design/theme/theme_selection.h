#pragma once

#include "app/design/theme/colour_theme.h"
#include "app/design/theme/design_theme_spec.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QString>

namespace lintra {

// The theme in force: the colour theme key and the effective design theme id.
struct ThemeSelection {
    QString colour = QStringLiteral("light");
    QString design = DesignTheme::fallbackId;
    bool operator==(const ThemeSelection&) const = default;
};

// The design's spec; the fallback design's for an id no design has.
DesignThemeSpec resolveDesignSpec(const ThemeSelection& selection);
// The colour theme of the key; "light" for a key the table lacks.
ColourTheme resolveColourTheme(const ThemeSelection& selection);

// Records the selection read from the settings at boot ("theme", "designTheme"), before any
// holder exists; the selection holder starts from it.
void recordBootTheme(Container& engine, const QString& colourKey, const QString& designId);
// The recorded boot selection, or the defaults when the boot recorded none.
ThemeSelection bootThemeSelection(Container& engine);

// The observable selection. After boot only the settings holder writes it, replacing it whole.
class ThemeSelectionNotifier : public StateHolder<ThemeSelection> {
public:
    explicit ThemeSelectionNotifier(ThemeSelection initial) : StateHolder<ThemeSelection>(std::move(initial)) {}
    void select(ThemeSelection next) { setState(std::move(next)); }
};

extern const Provider<ThemeSelectionNotifier> themeSelectionProvider;

// The palette and the design spec in force, derived from the selection and told of its changes.
class ColourThemeHolder : public StateHolder<ColourTheme> {
public:
    explicit ColourThemeHolder(ThemeSelectionNotifier& selection);

private:
    Subscription sub_;
};

class DesignSpecHolder : public StateHolder<DesignThemeSpec> {
public:
    explicit DesignSpecHolder(ThemeSelectionNotifier& selection);

private:
    Subscription sub_;
};

extern const Provider<ColourThemeHolder> colourThemeProvider;
extern const Provider<DesignSpecHolder> designSpecProvider;

}  // namespace lintra
