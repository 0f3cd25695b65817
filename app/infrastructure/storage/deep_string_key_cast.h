#pragma once

#include <QVariant>

#include <nlohmann/json.hpp>

namespace lintra {

// Decoded JSON as maps with text keys all the way down: a map becomes a new map in the same key
// order with every value converted, a list a new list of converted elements; anything else is
// returned unchanged. JSON object keys are text already, so this is a deep copy.
nlohmann::ordered_json deepStringKeyCast(const nlohmann::ordered_json& value);

// The same over QVariant, where keys need not be text: any associative container becomes a
// QVariantMap whose keys are the keys' text forms (QVariantMap keeps keys sorted, so the source
// order is not kept), any sequence a QVariantList. Text and byte arrays are values, not lists.
QVariant deepStringKeyCast(const QVariant& value);

}  // namespace lintra
