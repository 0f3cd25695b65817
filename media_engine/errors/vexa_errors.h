#pragma once
// Engine failures as values of the error table shared with the native engine, their log line and
// the reporter that counts transient ones and hands serious ones to the error sink.

#include "native/host/messages/error_context_fields.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lintra::media {

enum class VexaSeverity { none, transient, recoverable, fatal };
enum class VexaDomain { none, lifecycle, permission, device, format, resource, stream, encoder, internal };
enum class VexaRecovery {
    none, retry, grantPermission, reselectDevice, reconnectDevice, changeFormat, reportBug, restartEngine, freeStorage
};
enum class VexaFsmEffect { sticky, banner, silent };

std::string_view toString(VexaSeverity v);
std::string_view toString(VexaDomain v);
std::string_view toString(VexaRecovery v);
std::string_view toString(VexaFsmEffect v);

// One row of the table.
struct VexaErrorCode {
    int code = 0;
    std::string_view id;
    std::string member;  // the row's name in code, e.g. errDeviceRemoved
    VexaDomain domain = VexaDomain::none;
    VexaSeverity severity = VexaSeverity::none;
    VexaRecovery recovery = VexaRecovery::none;
    std::string_view title;
    std::string_view message;

    VexaFsmEffect fsmEffect() const;

    // The row of a code (earlier numbering translated first); errInternal for an unknown code.
    static const VexaErrorCode& fromCode(int code);
    static const std::array<VexaErrorCode, 30>& all();
    static const VexaErrorCode& byMember(std::string_view member);

    static const VexaErrorCode& ok() { return fromCode(0); }
    static const VexaErrorCode& errStreamInterrupted() { return fromCode(-601); }
    static const VexaErrorCode& errInternal() { return fromCode(-999); }

    friend bool operator==(const VexaErrorCode& a, const VexaErrorCode& b) { return a.code == b.code; }
};

// What an error carries beside its code and its device, as the host sends it, and the engine's
// own detail.
struct VexaErrorParts {
    LINTRA_ERROR_OS_FIELDS(LINTRA_ERROR_FIELD)
    LINTRA_ERROR_RUN_FIELDS(LINTRA_ERROR_FIELD)
    std::optional<std::string> devDetail;
};

// One engine error.
struct VexaError : VexaErrorParts {
    const VexaErrorCode* code = &VexaErrorCode::errInternal();
    std::optional<std::string> deviceId;

    static VexaError fromCode(int code, std::optional<std::string> deviceId = std::nullopt, VexaErrorParts parts = {});

    const VexaErrorCode& row() const { return *code; }
    // "VexaError(<id> [<code>] <severity>/<domain> os=... capture=...)"
    std::string toString() const;
};

// "[vexa.err] id=... msg="..."", the shape the native engine writes too.
std::string formatVexaErrorLine(const VexaError& error, const std::string& state);

using VexaErrorSink = std::function<void(const VexaError&)>;

class VexaErrorReporter {
public:
    static constexpr std::size_t kTransientKeyCap = 256;
    static constexpr int kTransientLogEvery = 200;

    static VexaErrorReporter& instance();

    void report(const VexaError& error, const std::string& state);
    void setSink(VexaErrorSink sink) { sink_ = std::move(sink); }
    // Forgets the counts and the sink (tests).
    void resetForTesting();
    std::size_t transientKeyCount() const { return transientCounts_.size(); }

private:
    VexaErrorSink sink_;
    std::map<std::string, int> transientCounts_;
};

void setVexaErrorSink(VexaErrorSink sink);

}  // namespace lintra::media
