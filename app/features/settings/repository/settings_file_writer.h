#pragma once

#include "platform/files/regular_file.h"

#include <QString>

#include <stdexcept>
#include <string_view>

namespace lintra {

// A save that failed, with the system's reason (errno, 0 when it gave none): a full disk is told
// from a folder that cannot be written.
class SettingsSaveError : public std::runtime_error {
public:
    explicit SettingsSaveError(const std::string& what, int code = 0) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// The durable write (platform/files) for callers that report failures by throwing: throws
// SettingsSaveError naming the file and the cause, and the old file then stays whole.
// `ownerOnly` leaves the file readable by its owner only (0600), whatever the umask.
void writeFileAtomically(const QString& path, std::string_view bytes, bool ownerOnly = false);

}  // namespace lintra
