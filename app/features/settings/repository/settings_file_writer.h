#pragma once

#include "platform/files/regular_file.h"

#include <QString>

#include <stdexcept>
#include <string_view>

namespace lintra {

class SettingsSaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The durable write (platform/files) for callers that report failures by throwing: throws
// SettingsSaveError naming the file and the cause, and the old file then stays whole.
// `ownerOnly` leaves the file readable by its owner only (0600), whatever the umask.
void writeFileAtomically(const QString& path, std::string_view bytes, bool ownerOnly = false);

}  // namespace lintra
