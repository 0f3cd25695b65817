#pragma once
// Transcripts, logs and kept audio are private to the user who made them: their folders are
// 0700 and their files 0600, whatever the process's umask.

#include <QFileDevice>
#include <QString>

namespace lintra {

inline constexpr QFileDevice::Permissions kOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
    QFileDevice::WriteUser | QFileDevice::ExeUser;
inline constexpr QFileDevice::Permissions kOwnerOnlyFile =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
// The same, as a mode for open(2) and fchmod(2).
inline constexpr unsigned kOwnerOnlyFileMode = 0600;

// Creates the folder (and its parents) and leaves it readable by its owner only, also when it was
// there before. False when it cannot be created or restricted.
bool makeOwnerOnlyFolder(const QString& path);
// Leaves an existing file readable by its owner only. False when it cannot.
bool restrictToOwner(const QString& file);

}  // namespace lintra
