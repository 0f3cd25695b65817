#pragma once

#include <stdexcept>
#include <string>

namespace lintra {

// A settings object holds a value of a type that its reader cannot accept for that key (one of
// the strictly typed keys). The file that holds it counts as unreadable.
class SettingsReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace lintra
