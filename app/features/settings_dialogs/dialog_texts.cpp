/*
 * Looks up a key and returns its plain text or its function's result for the arguments, otherwise
 * an empty string.
 */
#include "app/features/settings_dialogs/dialog_texts.h"

namespace lintra {

QString dialogText(const Translations& table, const QString& key, const std::vector<NamedTextArg>& args) {
    const FlatValue v = table[key];
    if (const QString* s = std::get_if<QString>(&v)) return *s;
    if (const TextFunction* f = std::get_if<TextFunction>(&v)) return (*f)(args);
    return {};
}

}  // namespace lintra
