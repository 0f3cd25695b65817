#pragma once
// Where and as whom the sound-server backends connect: the device layer and the application taps
// each hold their own connection with the same settings.

#include <string>

namespace lintra::hal {

struct PulseServerOptions {
    std::string server;  // empty: the server of the user's session
    std::string clientName = "Lintra";
    int connectTimeoutMs = 5000;
};

}  // namespace lintra::hal
