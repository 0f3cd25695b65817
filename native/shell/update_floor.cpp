/*
 * Turns the judged feed items into one of three answers: no verdict, no floor, or the system
 * version this machine would need for the newest build. computeUpdateFloor drops ineligible items,
 * reads builds through parseSignedInteger, keeps the items of the highest build and ranks their
 * system versions with compareNumericStrings. Nothing but the compiled patterns outlives a call.
 */
#include "native/shell/update_floor.h"

#include <QRegularExpression>

#include <algorithm>

namespace lintra {

std::optional<std::int64_t> parseSignedInteger(const QString& text) {
    // The pattern turns away text such as " 42", whose leading space toLongLong alone would skip.
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    if (!re.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    // Digits that match but exceed 64 bits end here.
    if (!ok) return std::nullopt;
    return v;
}

int compareNumericStrings(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ie = i, je = j;
            while (ie < a.size() && a[ie].isDigit()) ++ie;
            while (je < b.size() && b[je].isDigit()) ++je;
            // Compare by value without overflow: strip leading zeros, then length, then digits.
            QStringView x = QStringView(a).mid(i, ie - i), y = QStringView(b).mid(j, je - j);
            while (x.size() > 1 && x.front() == QLatin1Char('0')) x = x.mid(1);
            while (y.size() > 1 && y.front() == QLatin1Char('0')) y = y.mid(1);
            // With zeros stripped, the longer run is the larger number: "010" against "9" becomes
            // "10" against "9", two digits beat one.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (const int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // All compared parts were equal, so the longer string is greater: "13" sorts before "13.0".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

std::optional<std::optional<QString>> computeUpdateFloor(const std::vector<AppcastItem>& items,
                                                         std::int64_t installedBuild) {
    struct Eligible {
        const AppcastItem* item;
        std::int64_t build;
    };
    std::vector<Eligible> eligible;
    for (const AppcastItem& it : items) {
        if (!it.isMacOsUpdate || it.isDeltaUpdate || it.isInformationOnlyUpdate || it.channel ||
            !it.minimumUpdateVersionIsOK)
            continue;
        const auto build = parseSignedInteger(it.versionString);
        // One eligible item with an unreadable build voids the whole feed, since that item might
        // be the newest. Ineligible items were skipped above and cannot cause this.
        if (!build) return std::nullopt;
        eligible.push_back({&it, *build});
    }
    if (eligible.empty()) return std::nullopt;

    const std::int64_t newest =
        std::max_element(eligible.begin(), eligible.end(), [](const Eligible& a, const Eligible& b) {
            return a.build < b.build;
        })->build;
    std::vector<const AppcastItem*> newestItems, chosen;
    for (const Eligible& e : eligible)
        if (e.build == newest) newestItems.push_back(e.item);
    for (const AppcastItem* it : newestItems)
        if (it->arm64HardwareRequirementIsOK) chosen.push_back(it);
    // If no newest item suits this hardware, all of them stay, so chosen is never empty below.
    if (chosen.empty()) chosen = newestItems;

    static const QRegularExpression versionRe(QStringLiteral("^\\d+(\\.\\d+){0,2}$"));
    // Every chosen item must pass before any verdict, even for an up-to-date machine; the
    // dereferences of minimumSystemVersion below rely on it.
    for (const AppcastItem* it : chosen)
        if (!it->minimumSystemVersion || !versionRe.match(*it->minimumSystemVersion).hasMatch()) return std::nullopt;

    // An engaged outer optional around an empty one: judged, and no floor.
    if (installedBuild >= newest) return std::optional<QString>();
    for (const AppcastItem* it : chosen)
        if (it->minimumOperatingSystemVersionIsOK) return std::optional<QString>();
    // For "13.10" and "13.9" this yields "13.9"; the first item wins a tie.
    const AppcastItem* lowest = chosen.front();
    for (const AppcastItem* it : chosen)
        if (compareNumericStrings(*it->minimumSystemVersion, *lowest->minimumSystemVersion) < 0) lowest = it;
    return std::optional<QString>(*lowest->minimumSystemVersion);
}

}  // namespace lintra
