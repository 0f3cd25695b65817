#pragma once

#include <QString>

#include <stdexcept>
#include <string_view>

namespace lintra {

class SettingsSaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the bytes to "<path>.tmp", flushes them to disk, then renames the temporary file over
// the path, so a crash at any point leaves either the old file or the new one whole. Throws
// SettingsSaveError; the temporary file does not outlive a failed call. `ownerOnly` leaves the
// file readable by its owner only (0600), whatever the umask.
void writeFileAtomically(const QString& path, std::string_view bytes, bool ownerOnly = false);

// Renames, replacing an existing target. Returns an empty text on success, else the reason.
QString renameReplacing(const QString& from, const QString& to);

}  // namespace lintra
