#pragma once
// The system's permission to record what other applications play. Either function may be missing
// on a system; the caller then decides what that means.
//
// This system's sound server lets any client of the user's session record playback streams, so the
// default answers "authorized" to every preflight and grants every request at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lintra::privacy {

inline constexpr const char* kAudioCaptureService = "kTCCServiceAudioCapture";

class PermissionService {
public:
    virtual ~PermissionService() = default;
    // The raw preflight answer (0 granted, 1 denied, anything else undecided); none when the system
    // has no preflight.
    virtual std::optional<std::int64_t> preflight(const std::string& service) = 0;
    // Asks the user; `answer` runs once, on any thread. False (and no answer) when the system has no
    // request.
    virtual bool request(const std::string& service, std::function<void(bool granted)> answer) = 0;
};

class SessionPermissionService final : public PermissionService {
public:
    std::optional<std::int64_t> preflight(const std::string&) override { return 0; }
    bool request(const std::string&, std::function<void(bool)> answer) override {
        answer(true);
        return true;
    }
};

}  // namespace lintra::privacy
