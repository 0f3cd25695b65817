#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace lintra {

// What an anchored dropdown offers and how it is asked to order it.
struct DropdownOptions {
    QStringList values;
    QStringList labels;        // one per value; a missing label shows the value
    QStringList searchCorpus;  // one per value, searched besides the label and the value; may be empty
    QStringList topValues;     // first, in this order
    QStringList pinnedValues;  // under the pinned header, while nothing is searched
    QString pinnedHeader;
    QString shortcutValue;     // first after the top values
    bool searchable = false;

    QString labelAt(qsizetype index) const;
};

struct DropdownRow {
    enum class Kind { option, header, divider, noMatches };
    Kind kind = Kind::option;
    QString value;             // of an option
    QString label;             // of an option or a header
    qsizetype index = -1;      // of an option in `values`
    bool operator==(const DropdownRow&) const = default;
};

// The rows shown for a search text. Nothing searched: the top values, the pinned values under
// their header and a divider, then every other value with the shortcut first (pinned values are
// shortcuts: they stay in the full list too). A search (trimmed, case and kana folded) keeps the
// values whose label, search words or value contain it, top values and the shortcut still first,
// and says so in one row when none does. Values that are not offered are ignored wherever named.
QList<DropdownRow> dropdownRows(const DropdownOptions& options, const QString& query);

// The option row `step` rows of options away from `from` (wrapping), or -1 when there is none;
// from -1 a step forward gives the first option and a step back the last.
qsizetype nextOptionRow(const QList<DropdownRow>& rows, qsizetype from, int step);
// The first option row of `value`, else the first option row, else -1.
qsizetype optionRowOf(const QList<DropdownRow>& rows, const QString& value);

}  // namespace lintra
