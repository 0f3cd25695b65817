/*
 * Holds the current session id and combines it with the release and git revision into the context
 * that diagnostic records carry. A missing session id or release becomes the text "unknown", so
 * both fields are filled in either case. The context is a copy: binding another session later does
 * not change one already handed out.
 */
#include "app/infrastructure/observability/diagnostic_context.h"

#include "app/infrastructure/observability/error_reporter.h"
#include "app/infrastructure/runtime/app_runtime_role.h"

#include <QRegularExpression>

namespace lintra {

const Provider<DiagnosticContextHolder> diagnosticContextProvider{
    "diagnosticContext", [](Container&) { return std::make_unique<DiagnosticContextHolder>(); }};

bool isUuidText(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^[a-fA-F0-9]{8}(-[a-fA-F0-9]{4}){3}-[a-fA-F0-9]{12}$"));
    return re.match(text).hasMatch();
}

nlohmann::ordered_json DiagnosticContext::toJson() const {
    return {{"session_id", sessionId.toStdString()},
            {"app_release", appRelease.toStdString()},
            {"git_sha", gitSha.toStdString()}};
}

void DiagnosticContextHolder::bindDiagnosticSessionId(const std::optional<QString>& id) {
    // A missing or malformed id clears the earlier binding instead of leaving the old session in
    // place.
    sessionId_ = id && isUuidText(*id) ? id : std::nullopt;
}

DiagnosticContext DiagnosticContextHolder::captureDiagnosticContext() const {
    return DiagnosticContext{sessionId_.value_or(QStringLiteral("unknown")),
                             errorReportRelease().value_or(QStringLiteral("unknown")), BuildConfig::gitSha()};
}

}  // namespace lintra
