/*
 * Turns the rows of the native error table into typed error codes, builds errors from numeric
 * codes and reports them. The table is parsed once on first use, and lookups by number or member
 * name scan that one array and fall back to its last row. An error holds a pointer into the array
 * rather than a copy of its row. The reporter branches on severity: transient and none are counted
 * per error id and device and logged sparsely, while recoverable and fatal ones are logged each
 * time and handed to the sink.
 */
#include "media_engine/errors/vexa_errors.h"

#include "media_engine/utils/engine_console.h"
#include "media_engine/utils/flight_recorder.h"
#include "native/engine/vexa_error_table.h"

#include <cctype>
#include <stdexcept>

namespace lintra::media {

namespace {

// The position of the text in the list becomes the enumerator's value, so a name list must keep
// the order of its enum. "transient" sits at index 1 of kSeverities and so becomes
// VexaSeverity::transient.
template <typename E, std::size_t N>
E parseMember(std::string_view text, const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == text) return static_cast<E>(i);
    }
    // Thrown while the rows are being built, so a new word in the shared table needs an entry in
    // both the list and the enum before any lookup works.
    throw std::logic_error("unknown member in the engine error table: " + std::string(text));
}

constexpr std::array<std::string_view, 4> kSeverities{"none", "transient", "recoverable", "fatal"};
constexpr std::array<std::string_view, 9> kDomains{"none",     "lifecycle", "permission", "device",  "format",
                                                   "resource", "stream",    "encoder",    "internal"};
constexpr std::array<std::string_view, 9> kRecoveries{"none",         "retry",         "grantPermission",
                                                      "reselectDevice", "reconnectDevice", "changeFormat",
                                                      "reportBug",    "restartEngine", "freeStorage"};
// Effects are not read from the table; fsmEffect derives them from the severity, so this list
// serves toString alone.
constexpr std::array<std::string_view, 3> kEffects{"sticky", "banner", "silent"};

// "err_device_removed" -> "errDeviceRemoved"
std::string memberName(std::string_view id) {
    std::string out;
    bool upper = false;
    for (char c : id) {
        // An underscore is dropped and marks the next character for upper case; a run of them
        // counts as one and a trailing one vanishes.
        if (c == '_') {
            upper = true;
            continue;
        }
        // toupper is undefined for negative values, hence the cast to unsigned char.
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return out;
}

// The array is fixed at 30 rows while the loop follows the size of the table, so the two must
// change together.
std::array<VexaErrorCode, 30> buildRows() {
    std::array<VexaErrorCode, 30> rows;
    for (std::size_t i = 0; i < kVexaErrorTable.size(); ++i) {
        const VexaErrorRow& r = kVexaErrorTable[i];
        // id, title and message stay views of the table's text; the member name is built here and
        // owned by the row.
        rows[i] = VexaErrorCode{r.code,
                                r.id,
                                memberName(r.id),
                                parseMember<VexaDomain>(r.domain, kDomains),
                                parseMember<VexaSeverity>(r.severity, kSeverities),
                                parseMember<VexaRecovery>(r.recovery, kRecoveries),
                                r.title,
                                r.message};
    }
    return rows;
}

std::string text(const std::optional<std::string>& s) { return s.value_or(std::string()); }

}  // namespace

std::string_view toString(VexaSeverity v) { return kSeverities[static_cast<std::size_t>(v)]; }
std::string_view toString(VexaDomain v) { return kDomains[static_cast<std::size_t>(v)]; }
std::string_view toString(VexaRecovery v) { return kRecoveries[static_cast<std::size_t>(v)]; }
std::string_view toString(VexaFsmEffect v) { return kEffects[static_cast<std::size_t>(v)]; }

VexaFsmEffect VexaErrorCode::fsmEffect() const {
    switch (severity) {
        case VexaSeverity::fatal: return VexaFsmEffect::sticky;
        case VexaSeverity::recoverable: return VexaFsmEffect::banner;
        // Covers both transient and none.
        default: return VexaFsmEffect::silent;
    }
}

const std::array<VexaErrorCode, 30>& VexaErrorCode::all() {
    // Kept for the life of the program, which is what lets VexaError hold plain pointers to rows.
    // If buildRows throws, the array stays unbuilt and the next call tries again.
    static const std::array<VexaErrorCode, 30> rows = buildRows();
    return rows;
}

// The code is translated from the earlier numbering before the scan. A number without a row gets
// the last one, so the header's promise of errInternal rests on that row closing the table.
const VexaErrorCode& VexaErrorCode::fromCode(int code) {
    const int mapped = vexaMapLegacyCode(code);
    for (const VexaErrorCode& row : all()) {
        if (row.code == mapped) return row;
    }
    return all().back();
}

// Compares with the name made by memberName: ask for "errDeviceRemoved", because the underscored
// id finds nothing and yields the last row.
const VexaErrorCode& VexaErrorCode::byMember(std::string_view member) {
    for (const VexaErrorCode& row : all()) {
        if (row.member == member) return row;
    }
    return all().back();
}

VexaError VexaError::fromCode(int code, std::optional<std::string> deviceId, VexaErrorParts parts) {
    VexaError e;
    static_cast<VexaErrorParts&>(e) = std::move(parts);
    e.code = &VexaErrorCode::fromCode(code);
    e.deviceId = std::move(deviceId);
    return e;
}

std::string VexaError::toString() const {
    // The free functions are named in full because the member toString would hide them here.
    std::string out = "VexaError(" + std::string(code->id) + " [" + std::to_string(code->code) + "] " +
                      std::string(lintra::media::toString(code->severity)) + "/" +
                      std::string(lintra::media::toString(code->domain));
    if (osText) out += " os=" + *osText;
    if (captureId) out += " capture=" + *captureId;
    return out + ")";
}

// Each key is written even when its value is absent, so the line keeps its shape; with no system
// error it holds "os=(0)".
std::string formatVexaErrorLine(const VexaError& e, const std::string& state) {
    const VexaErrorCode& row = e.row();
    return "[vexa.err] id=" + std::string(row.id) + " sev=" + std::string(toString(row.severity)) +
           " dom=" + std::string(toString(row.domain)) + " code=" + std::to_string(row.code) +
           " session=" + text(e.sessionId) + " capture=" + text(e.captureId) + " device=" + text(e.deviceId) +
           " state=" + state + " os=" + text(e.osText) + "(" + std::to_string(e.osCode.value_or(0)) + ")" +
           " at=" + text(e.origin) + " recov=" + std::string(toString(row.recovery)) + " msg=\"" +
           text(e.devDetail) + "\"";
}

VexaErrorReporter& VexaErrorReporter::instance() {
    static VexaErrorReporter reporter;
    return reporter;
}

void VexaErrorReporter::report(const VexaError& error, const std::string& state) {
    // The same transient failure on two devices is counted and logged apart.
    const std::string key = std::string(error.row().id) + "|" + text(error.deviceId);
    const VexaSeverity severity = error.row().severity;
    if (severity == VexaSeverity::transient || severity == VexaSeverity::none) {
        // The cap is tested only when a new key would be added. With 256 keys held, a known key
        // still counts on, while another one empties the map first and so restarts all the counts.
        if (!transientCounts_.count(key) && transientCounts_.size() >= kTransientKeyCap) {
            printLine("[vexa.err] _transientCounts hit cap (256) \u2014 clearing. Check for error-key explosion.");
            transientCounts_.clear();
        }
        const int count = ++transientCounts_[key];
        // Logs the 1st occurrence, then the 200th, the 400th and so on.
        if (count == 1 || count % kTransientLogEvery == 0) {
            printLine(formatVexaErrorLine(error, state) + " x" + std::to_string(count));
        }
        return;
    }
    transientCounts_.erase(key);
    printLine(formatVexaErrorLine(error, state));
    // What the recorder held leads up to the failure; keep it beside the error line.
    if (severity == VexaSeverity::fatal) FlightRecorder::instance().dump(error.toString());
    // The sink runs after the line is printed, so the log has the error even when the sink throws.
    if (sink_) {
        try {
            sink_(error);
        } catch (...) {
            // A failing sink never reaches the caller.
        }
    }
}

void VexaErrorReporter::resetForTesting() {
    sink_ = nullptr;
    transientCounts_.clear();
}

void setVexaErrorSink(VexaErrorSink sink) { VexaErrorReporter::instance().setSink(std::move(sink)); }

}  // namespace lintra::media
