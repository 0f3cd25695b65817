#pragma once
// The dialogs' texts by key in a table, with the named arguments a parameterised key takes.

#include "app/i18n/strings.h"

#include <QString>

#include <vector>

namespace lintra {

QString dialogText(const Translations& table, const QString& key, const std::vector<NamedTextArg>& args = {});

}  // namespace lintra
