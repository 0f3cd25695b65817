#pragma once

// Shows records in their text form when an expectation fails.

#include "app/domain/settings/settings.h"

#include <ostream>

namespace lintra {

inline void PrintTo(const Settings& s, std::ostream* os) { *os << textForm(s).toStdString(); }
inline void PrintTo(const ColumnSetting& c, std::ostream* os) { *os << textForm(c).toStdString(); }

}  // namespace lintra

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE
