#pragma once

#include "app/i18n/strings_en.h"

#include <QString>

#include <cstddef>
#include <vector>

// Test support: one read through the typed tree per typed key, so tests can hold every accessor
// against the flat lookup. A parameterised key is called with each parameter set to "<name>".
namespace lintra::i18n_probe {

struct TypedRead {
    std::size_t key;
    QString (*read)(const Translations&);
};

const std::vector<TypedRead>& typedReads();

}  // namespace lintra::i18n_probe
