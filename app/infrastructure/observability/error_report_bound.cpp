/*
 * Decides whether a failure is new enough to be captured in full, by turning it into a text key
 * and comparing the key's last sighting with the clock. Both admit() overloads end in admitKey(),
 * which records the sighting, so asking twice about one failure within the window refuses it the
 * second time.
 */
#include "app/infrastructure/observability/error_report_bound.h"

#include "app/infrastructure/observability/error_type_name.h"
#include "app/infrastructure/resiliency/ai_error_ui.h"
#include "app/infrastructure/resiliency/failure_policy.h"

namespace lintra {

QString ErrorReportBound::keyOf(const std::exception& e) {
    QString key = causeIdOf(e) + u':' + errorTypeName(e);
    // A 503 and a 404 of the same type and cause get separate keys; a carrier without a status
    // ends in ":none".
    if (const auto* http = dynamic_cast<const HttpStatusCarrier*>(&e)) {
        const std::optional<int> status = http->statusCode();
        key += u':' + (status ? QString::number(*status) : QStringLiteral("none"));
    }
    return key;
}

QString ErrorReportBound::keyOf(const std::exception_ptr& e) {
    return withFailure<QString>(e, causeIdOf(e) + QStringLiteral(":unknown"),
                                [](const std::exception& x) { return keyOf(x); });
}

bool ErrorReportBound::admitKey(const QString& key) {
    const std::int64_t now = nowMs_();
    const auto it = lastSeen_.constFind(key);
    const bool admitted = it == lastSeen_.constEnd() || now - *it >= windowMs_;
    // Stored for refused errors too: with the default window, sightings at 0, 400,000 and 900,000
    // ms admit only the first, and one at 1,500,000 is admitted again.
    lastSeen_.insert(key, now);
    return admitted;
}

bool ErrorReportBound::admit(const std::exception& e) { return admitKey(keyOf(e)); }
bool ErrorReportBound::admit(const std::exception_ptr& e) { return admitKey(keyOf(e)); }

}  // namespace lintra
