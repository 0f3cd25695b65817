/*
 * Converts the engine's error table, whose rows hold plain text, into typed rows, and routes each
 * engine error by severity. Lookups by code or id convert the row they find on each call, while
 * all() serves a list converted once. The reporter passes the graver errors to its sink and only
 * counts and prints the others.
 */
#include "app/infrastructure/observability/vexa_error.h"

#include "app/infrastructure/logging/app_log.h"
#include "native/engine/vexa_error_table.h"

#include <array>
#include <string_view>
#include <vector>

namespace lintra {

namespace {

// Each of these arrays must follow the order of its enumeration in the header: parseName casts an
// index to the enumerator, and the name functions index back. "device" stands at index 3 and so
// becomes VexaDomain::device; a name inserted on one side only would shift those after it.
constexpr std::array<std::string_view, 9> kDomains{"none",     "lifecycle", "permission", "device",  "format",
                                                   "resource", "stream",    "encoder",    "internal"};
constexpr std::array<std::string_view, 4> kSeverities{"none", "transient", "recoverable", "fatal"};
constexpr std::array<std::string_view, 9> kRecoveries{"none",         "retry",       "grantPermission",
                                                      "reselectDevice", "reconnectDevice", "changeFormat",
                                                      "reportBug",    "restartEngine", "freeStorage"};

template <typename E, std::size_t N>
E parseName(const std::array<std::string_view, N>& names, std::string_view text, E otherwise) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == text) return static_cast<E>(i);
    }
    return otherwise;
}

VexaErrorCode fromRow(const VexaErrorRow& r) {
    return VexaErrorCode{r.code,
                         QString::fromUtf8(r.id),
                         parseName(kDomains, r.domain, VexaDomain::internal),
                         parseName(kSeverities, r.severity, VexaSeverity::fatal),
                         parseName(kRecoveries, r.recovery, VexaRecovery::reportBug),
                         QString::fromUtf8(r.title),
                         QString::fromUtf8(r.message)};
}

const std::vector<VexaErrorCode>& rows() {
    // Filled on the first call and unchanged afterwards, so the span that all() returns stays
    // valid while the program runs.
    static const std::vector<VexaErrorCode> all = [] {
        std::vector<VexaErrorCode> v;
        for (const VexaErrorRow& r : kVexaErrorTable) v.push_back(fromRow(r));
        return v;
    }();
    return all;
}

}  // namespace

QString vexaDomainName(VexaDomain d) { return QString::fromLatin1(kDomains[static_cast<std::size_t>(d)]); }
QString vexaSeverityName(VexaSeverity s) { return QString::fromLatin1(kSeverities[static_cast<std::size_t>(s)]); }
QString vexaRecoveryName(VexaRecovery r) { return QString::fromLatin1(kRecoveries[static_cast<std::size_t>(r)]); }

VexaErrorCode VexaErrorCode::fromCode(std::int32_t code) { return fromRow(vexaErrorRowFor(code)); }

VexaErrorCode VexaErrorCode::fromId(QStringView id) {
    // The bytes need a named owner, because the string_view only points into them during the
    // lookup.
    const QByteArray utf8 = id.toUtf8();
    return fromRow(vexaErrorRowForId(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))));
}

std::span<const VexaErrorCode> VexaErrorCode::all() { return rows(); }

const Provider<VexaErrorReporter> vexaErrorReporterProvider{"vexaErrorReporter", [](Container& c) {
    AppLog* log = &appLog(c);
    return std::make_unique<VexaErrorReporter>([log](const QString& line) { log->console(line); });
}};

VexaErrorReporter::Sink VexaErrorReporter::setVexaErrorSink(Sink sink) {
    // An empty Sink turns forwarding off, as report tests for it.
    sink_ = std::move(sink);
    return sink_;
}

void VexaErrorReporter::report(const VexaError& error) {
    const VexaSeverity s = error.code.severity;
    if (s != VexaSeverity::recoverable && s != VexaSeverity::fatal) {
        ++quiet_;
        if (console_) {
            console_(QStringLiteral("[vexa.err] id=%1 sev=%2 dom=%3 code=%4")
                         .arg(error.code.id, vexaSeverityName(s), vexaDomainName(error.code.domain))
                         .arg(error.code.code));
        }
        return;
    }
    // Counted before the sink is looked at, so the total includes errors that met no sink or whose
    // sink threw.
    ++reported_;
    if (!sink_) return;
    try {
        sink_(error);
    } catch (...) {
        // The engine's error path never fails because of its sink.
    }
}

}  // namespace lintra
