#pragma once
// The rows of one fold as a list model. Each row is a map of what its view shows ("kind", "key",
// "label" and the kind's own fields); a new list is applied as the few changes it makes, so only
// the rows whose values changed are drawn again.

#include <QAbstractListModel>
#include <QVariantMap>
#include <QtQml/qqml.h>

namespace lintra {

class SettingsRowListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { KindRole = Qt::UserRole + 1, KeyRole, RowRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(rows_.size()); }

    // Rows whose key is new are inserted, rows whose key went are removed, rows that differ are
    // changed in place. Returns how many rows were touched.
    int apply(const QList<QVariantMap>& rows);
    const QList<QVariantMap>& rows() const { return rows_; }
    Q_INVOKABLE QVariantMap row(const QString& key) const;

signals:
    void countChanged();

private:
    QList<QVariantMap> rows_;
};

}  // namespace lintra
