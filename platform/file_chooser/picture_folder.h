#pragma once
// Where a chooser of pictures opens. Apart from the chooser's choice, which the shell makes before
// the GUI exists: the sign-in screens in App's library ask only this.

#include <QString>

namespace lintra::file_chooser {

// The user's Pictures folder where it exists, else home.
QString pictureFolder(const QString& pictures, const QString& home);
// The same for this user.
QString pictureFolder();

}  // namespace lintra::file_chooser
