/*
 * Rebuilds nested data from the inside out so that each map in the result has text keys. Both
 * overloads recurse through maps and lists and hand back other values as they are. The source is
 * never changed, and the recursion goes as deep as the nesting.
 */
#include "app/infrastructure/storage/deep_string_key_cast.h"

#include <QAssociativeIterable>
#include <QSequentialIterable>
#include <QVariantList>
#include <QVariantMap>

namespace lintra {

nlohmann::ordered_json deepStringKeyCast(const nlohmann::ordered_json& value) {
    if (value.is_object()) {
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        // ordered_json appends a new key at its end, which is what keeps the source order.
        for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = deepStringKeyCast(it.value());
        return out;
    }
    if (value.is_array()) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const auto& element : value) out.push_back(deepStringKeyCast(element));
        return out;
    }
    return value;
}

QVariant deepStringKeyCast(const QVariant& value) {
    const int type = value.metaType().id();
    // This test has to come before the container checks, or a byte array could be taken apart as a
    // sequence.
    if (type == QMetaType::QString || type == QMetaType::QByteArray) return value;
    if (value.canView<QAssociativeIterable>()) {
        QVariantMap out;
        const auto map = value.value<QAssociativeIterable>();
        for (auto it = map.begin(); it != map.end(); ++it) {
            // Keys whose text forms are equal collapse into one entry, and the one visited last
            // wins. Integer keys 2 and 10 come out as "10" then "2", since text is what is sorted.
            out.insert(it.key().toString(), deepStringKeyCast(it.value()));
        }
        return out;
    }
    if (value.canView<QSequentialIterable>()) {
        QVariantList out;
        for (const QVariant& element : value.value<QSequentialIterable>()) out.append(deepStringKeyCast(element));
        return out;
    }
    return value;
}

}  // namespace lintra
