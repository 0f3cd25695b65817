/*
 * Helpers for mode types that keep their allowed strings as QStringView constants: one tests a
 * stored value against the set, the other lists the set in the order given.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <initializer_list>

namespace lintra::settings_detail {

// Exact, case-sensitive membership: "realtimelive" is not "RealtimeLive".
inline bool isMember(const QString& value, std::initializer_list<QStringView> members) {
    for (QStringView m : members) {
        if (value == m) return true;
    }
    return false;
}

inline QStringList memberList(std::initializer_list<QStringView> members) {
    QStringList out;
    for (QStringView m : members) out << m.toString();
    return out;
}

}  // namespace lintra::settings_detail
