#pragma once

#include <QString>

#include <exception>

namespace lintra {

// The plain name of a failure's type, as reports group it: "AiHttpException", not its mangled or
// namespace-qualified form.
QString errorTypeName(const std::exception& e);
// The same for a type name as a log record keeps it (mangled or not).
QString plainTypeName(const QString& name);

}  // namespace lintra
