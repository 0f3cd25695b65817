/*
 * Tries the candidates in order of preference against one grant test and returns the first that
 * passes, so the caller gets an id whatever the pass holds.
 */
#include "app/features/settings/state/design_theme_grant.h"

#include "app/design/theme/design_theme_spec.h"

namespace lintra {

QString resolveEffectiveTheme(const std::optional<std::set<QString>>& granted, const QString& storedId,
                              const std::optional<QString>& defaultTheme) {
    auto grants = [&](const QString& id) {
        // An absent set grants every non-empty id, an empty set none; in the latter case the
        // fallback is returned without being tested.
        return !id.isEmpty() && (!granted || granted->count(QStringLiteral("*")) || granted->count(id));
    };
    if (grants(storedId)) return storedId;
    if (defaultTheme && grants(*defaultTheme)) return *defaultTheme;
    for (const QString& id : DesignTheme::values()) {
        if (grants(id)) return id;
    }
    return DesignTheme::fallbackId;
}

}  // namespace lintra
