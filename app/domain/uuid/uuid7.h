#pragma once

#include <QString>

#include <cstdint>

namespace lintra {

// A version-7 UUID in its standard text form: 48 bits of Unix milliseconds, then random bits from
// the system's secure generator.
QString uuid7(std::int64_t unixMs);

}  // namespace lintra
