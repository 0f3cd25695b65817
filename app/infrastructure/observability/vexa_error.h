#pragma once

#include "platform/state/container.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace lintra {

// The engine's error vocabulary on App's side: the rows of the shared engine error table
// (native/engine/vexa_error_table.h), typed. Each enumeration value is written by its name.
enum class VexaDomain { none, lifecycle, permission, device, format, resource, stream, encoder, internal };
enum class VexaSeverity { none, transient, recoverable, fatal };
enum class VexaRecovery {
    none,
    retry,
    grantPermission,
    reselectDevice,
    reconnectDevice,
    changeFormat,
    reportBug,
    restartEngine,
    freeStorage,
};

QString vexaDomainName(VexaDomain d);
QString vexaSeverityName(VexaSeverity s);
QString vexaRecoveryName(VexaRecovery r);

// One row of the engine's error table.
struct VexaErrorCode {
    std::int32_t code = -999;
    QString id;
    VexaDomain domain = VexaDomain::internal;
    VexaSeverity severity = VexaSeverity::fatal;
    VexaRecovery recovery = VexaRecovery::reportBug;
    QString title;
    QString message;
    bool operator==(const VexaErrorCode&) const = default;

    // The row of a numeric code (older engine codes mapped as the engine maps them); the
    // "err_internal" row for a code the table does not know.
    static VexaErrorCode fromCode(std::int32_t code);
    // The row with this id, or the "err_internal" row.
    static VexaErrorCode fromId(QStringView id);
    // All rows, in table order.
    static std::span<const VexaErrorCode> all();
};

// One engine error as the engine's application side hands it on.
struct VexaError {
    VexaErrorCode code;
    std::optional<std::int64_t> osCode;
    std::optional<QString> osText;
    std::optional<QString> origin;    // where in the engine it arose
    std::optional<QString> deviceId;  // the engine's namespaced id
    std::optional<QString> captureId;
    std::optional<QString> sessionId;
    bool operator==(const VexaError&) const = default;
};

// The engine's error reporter: every engine error passes here on the UI thread. Only recoverable
// and fatal errors reach the installed sink; transient ones and those without severity are only
// counted and printed to the debug console. A failing sink never fails the engine's error path.
class VexaErrorReporter {
public:
    using Sink = std::function<void(const VexaError&)>;
    using Console = std::function<void(const QString&)>;

    explicit VexaErrorReporter(Console console = {}) : console_(std::move(console)) {}

    // Replaces an earlier sink; returns the one installed.
    Sink setVexaErrorSink(Sink sink);
    void report(const VexaError& error);

    int reportedCount() const { return reported_; }
    int quietCount() const { return quiet_; }

private:
    Console console_;
    Sink sink_;
    int reported_ = 0;
    int quiet_ = 0;
};

extern const Provider<VexaErrorReporter> vexaErrorReporterProvider;
inline VexaErrorReporter& vexaErrorReporter(Container& c) { return c.read(vexaErrorReporterProvider); }
inline VexaErrorReporter::Sink setVexaErrorSink(Container& c, VexaErrorReporter::Sink sink) {
    return vexaErrorReporter(c).setVexaErrorSink(std::move(sink));
}

}  // namespace lintra
