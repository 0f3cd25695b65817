/*
 * Updates the rows of one settings fold by comparing keys, so attached views hear only of the
 * removals, insertions and changed values. apply() is the one place here that alters rows_; data()
 * and row() just read what it left.
 */
#include "app/features/settings_panel/model/row_list_model.h"

#include <QSet>

namespace lintra {

QVariant SettingsRowListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const QVariantMap& r = rows_[index.row()];
    switch (role) {
    case KindRole: return r.value(QStringLiteral("kind"));
    case KeyRole: return r.value(QStringLiteral("key"));
    case RowRole: return r;
    default: return {};
    }
}

QHash<int, QByteArray> SettingsRowListModel::roleNames() const {
    return {{KindRole, "kind"}, {KeyRole, "rowKey"}, {RowRole, "row"}};
}

QVariantMap SettingsRowListModel::row(const QString& key) const {
    for (const auto& r : rows_)
        if (r.value(QStringLiteral("key")).toString() == key) return r;
    return {};
}

int SettingsRowListModel::apply(const QList<QVariantMap>& next) {
    auto keyOf = [](const QVariantMap& r) { return r.value(QStringLiteral("key")).toString(); };
    int touched = 0;
    const int before = int(rows_.size());
    QSet<QString> nextKeys;
    for (const auto& r : next) nextKeys.insert(keyOf(r));
    // Walks backwards so that a removal does not shift the indexes still to be visited.
    for (int i = int(rows_.size()) - 1; i >= 0; --i) {
        if (nextKeys.contains(keyOf(rows_[i]))) continue;
        beginRemoveRows({}, i, i);
        rows_.removeAt(i);
        endRemoveRows();
        ++touched;
    }
    // What is left is in the new order already (rows only come and go, they never move).
    for (int i = 0; i < next.size(); ++i) {
        // After each step rows_ matches next up to and including i. With old keys a, c and new
        // keys a, b, c, b goes in at 1 and c then matches at 2.
        if (i < rows_.size() && keyOf(rows_[i]) == keyOf(next[i])) {
            if (rows_[i] != next[i]) {
                rows_[i] = next[i];
                emit dataChanged(index(i), index(i));
                ++touched;
            }
            continue;
        }
        beginInsertRows({}, i, i);
        rows_.insert(i, next[i]);
        endInsertRows();
        ++touched;
    }
    while (rows_.size() > next.size()) {  // a key met twice in the new list: keep it whole
        beginRemoveRows({}, int(rows_.size()) - 1, int(rows_.size()) - 1);
        rows_.removeLast();
        endRemoveRows();
    }
    // As many removals as insertions leave the count unchanged, and then no signal goes out.
    if (before != rows_.size()) emit countChanged();
    return touched;
}

}  // namespace lintra
