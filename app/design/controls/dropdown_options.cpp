#include "app/design/controls/dropdown_options.h"

#include "app/domain/text/fold_kana.h"

#include <QSet>

namespace lintra {
namespace {

QString folded(const QString& s) { return foldKana(s.toLower()); }

}  // namespace

QString DropdownOptions::labelAt(qsizetype index) const {
    return index < labels.size() ? labels[index] : values.value(index);
}

QList<DropdownRow> dropdownRows(const DropdownOptions& o, const QString& query) {
    const QString q = o.searchable ? folded(query.trimmed()) : QString();
    const auto matches = [&](qsizetype i) {
        if (q.isEmpty()) return true;
        return folded(o.labelAt(i)).contains(q) || folded(o.searchCorpus.value(i)).contains(q) ||
               o.values[i].toLower().contains(q);
    };
    const auto option = [&](qsizetype i) { return DropdownRow{DropdownRow::Kind::option, o.values[i], o.labelAt(i), i}; };

    QList<DropdownRow> rows;
    QSet<QString> placed;  // values already in the main list
    const auto addMain = [&](const QString& v) {
        const qsizetype i = o.values.indexOf(v);
        if (i < 0 || placed.contains(v) || !matches(i)) return;
        placed.insert(v);
        rows << option(i);
    };

    for (const QString& v : o.topValues) addMain(v);

    if (q.isEmpty()) {
        QList<DropdownRow> pinned;
        QSet<QString> seen;
        for (const QString& v : o.pinnedValues) {
            const qsizetype i = o.values.indexOf(v);
            if (i < 0 || placed.contains(v) || seen.contains(v)) continue;
            seen.insert(v);
            pinned << option(i);
        }
        if (!pinned.isEmpty()) {
            if (!o.pinnedHeader.isEmpty()) rows << DropdownRow{DropdownRow::Kind::header, {}, o.pinnedHeader, -1};
            rows << pinned << DropdownRow{DropdownRow::Kind::divider, {}, {}, -1};
        }
    }

    if (!o.shortcutValue.isEmpty()) addMain(o.shortcutValue);
    for (const QString& v : o.values) addMain(v);

    if (rows.isEmpty() && !q.isEmpty()) rows << DropdownRow{DropdownRow::Kind::noMatches, {}, {}, -1};
    return rows;
}

qsizetype nextOptionRow(const QList<DropdownRow>& rows, qsizetype from, int step) {
    const qsizetype n = rows.size();
    if (n == 0 || step == 0) return -1;
    qsizetype at = from;
    if (at < 0 || at >= n) at = step > 0 ? -1 : n;
    for (qsizetype tried = 0; tried < n; ++tried) {
        at += step > 0 ? 1 : -1;
        if (at >= n) at = 0;
        if (at < 0) at = n - 1;
        if (rows[at].kind == DropdownRow::Kind::option) return at;
    }
    return -1;
}

qsizetype optionRowOf(const QList<DropdownRow>& rows, const QString& value) {
    qsizetype first = -1;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].kind != DropdownRow::Kind::option) continue;
        if (rows[i].value == value) return i;
        if (first < 0) first = i;
    }
    return first;
}

}  // namespace lintra
