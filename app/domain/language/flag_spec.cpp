/*
 * Hashes a FlagSpec and writes it as text, both by visiting the variant, so a further kind of flag
 * will not compile until both visitors handle it.
 */
#include "app/domain/language/flag_spec.h"

#include <QHash>

namespace lintra {

std::size_t flagSpecHash(const FlagSpec& flag) {
    struct Visitor {
        std::size_t operator()(const GlobeFlagSpec&) const { return 127760; }
        std::size_t operator()(const CountryFlagSpec& c) const { return qHash(c.code); }
        // The two codes are hashed in order, just as == compares first with first: US/GB and GB/US
        // are different flags.
        std::size_t operator()(const SplitFlagSpec& s) const { return qHashMulti(0, s.first, s.second); }
    };
    return std::visit(Visitor{}, flag);
}

QString textForm(const FlagSpec& flag) {
    struct Visitor {
        QString operator()(const GlobeFlagSpec&) const { return QStringLiteral("GlobeFlagSpec()"); }
        QString operator()(const CountryFlagSpec& c) const { return QStringLiteral("CountryFlagSpec(%1)").arg(c.code); }
        QString operator()(const SplitFlagSpec& s) const {
            return QStringLiteral("SplitFlagSpec(%1, %2)").arg(s.first, s.second);
        }
    };
    return std::visit(Visitor{}, flag);
}

}  // namespace lintra
