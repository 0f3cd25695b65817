#pragma once
// Which design theme is in force for a stored id under what the signed-in pass grants.

#include <QString>

#include <optional>
#include <set>

namespace lintra {

// The stored id when the pass grants it, else the pass's default theme when granted, else the
// first granted design theme of the fixed list, else the fallback design. A pass with no set, or
// a set holding "*", grants every id.
QString resolveEffectiveTheme(const std::optional<std::set<QString>>& granted, const QString& storedId,
                              const std::optional<QString>& defaultTheme);

}  // namespace lintra
