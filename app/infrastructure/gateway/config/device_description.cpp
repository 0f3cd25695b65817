/*
 * Works out what this device is called, both for sign-in and as a start-up name. Platform probes
 * supply raw texts, sanitizeDeviceLabel cleans them, and deviceNameFrom picks the first that still
 * has content. At start-up the probes run under a time limit and their failures turn into missing
 * values, so a name always remains to fall back on.
 */
#include "app/infrastructure/gateway/config/device_description.h"

#include "app/domain/session/export_names.h"
#include "app/infrastructure/gateway/config/device_platform_info.h"
#include "platform/toolkit/async.h"

#include <QDateTime>
#include <QRegularExpression>

namespace lintra {

namespace {
constexpr int kMaxLabelCodePoints = 60;
constexpr std::int64_t kProbeLimitMs = 2000;

// Trims the end only; the start is already clean when this is called.
QString trimRight(QString s) {
    qsizetype end = s.size();
    while (end > 0 && s.at(end - 1).isSpace()) --end;
    s.truncate(end);
    return s;
}
}  // namespace

QString sanitizeDeviceLabel(const QString& text) {
    QString cleaned;
    cleaned.reserve(text.size());
    for (const char32_t cp : text.toUcs4()) {
        const QChar::Category cat = QChar::category(cp);
        if (cat == QChar::Other_Control) {
            cleaned.append(QLatin1Char(' '));
        } else if (cat == QChar::Other_Format) {
            // Dropped without a blank, so a zero-width space between two letters joins them,
            // whereas a tab between them leaves a gap.
            continue;
        } else {
            cleaned.append(QString::fromUcs4(&cp, 1));
        }
    }
    // The class reads "whitespace, but not U+3000". Unicode properties make it cover blanks beyond
    // ASCII, such as the no-break space.
    static const QRegularExpression runs(QStringLiteral("[^\\S\\x{3000}]+"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    cleaned.replace(runs, QStringLiteral(" "));
    cleaned = cleaned.trimmed();
    // Counted in code points, not UTF-16 units, so the cut cannot split a surrogate pair.
    const QList<uint> points = cleaned.toUcs4();
    if (points.size() <= kMaxLabelCodePoints) return cleaned;
    // The cut may land just after a blank: if the 60th code point is one, 59 remain.
    return trimRight(QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), kMaxLabelCodePoints));
}

// Brand "Acme" with name "X1" gives "Acme X1", while "ACME X1" stays as it is because the
// comparison ignores case. A name of "Unknown Device" is replaced by the model identifier before
// the brand is added.
std::optional<QString> brandedDeviceName(const QString& modelName, const QString& model, const QString& brand) {
    QString name = modelName.trimmed();
    const QString lower = name.toLower();
    if (name.isEmpty() || lower == QLatin1String("unknown device") || lower == QLatin1String("unknown model")) {
        name = model.trimmed();
    }
    if (name.isEmpty()) return std::nullopt;
    const QString word = brand.trimmed();
    if (word.isEmpty() || name.toLower().startsWith(word.toLower())) return name;
    return word + QLatin1Char(' ') + name;
}

QString deviceNameFrom(std::int64_t installedAtMs, const std::optional<QString>& modelName,
                       const std::optional<QString>& osName, const std::optional<QString>& label, const AppLogger& log,
                       const QTimeZone& zone) {
    // The order of this list is the priority, and it differs from the parameter order. A candidate
    // made only of control characters cleans to nothing and the next one is tried.
    for (const auto* candidate : {&label, &osName, &modelName}) {
        const QString clean = sanitizeDeviceLabel(candidate->value_or(QString()));
        if (!clean.isEmpty()) return clean;
    }
    if (installedAtMs <= 0) log.warn(QStringLiteral("device name fell back to an install stamp that was never written"));
    return QStringLiteral("Lintra_") + exportStamp(installedAtMs, zone);
}

// Either source may be an empty function, which leaves its field unset. The model probe has no
// time limit here, and an exception from it reaches the caller.
QCoro::Task<DeviceDescription> PlatformDeviceDescriber::describe() {
    DeviceDescription out;
    const QString label = sanitizeDeviceLabel(labelSource_ ? labelSource_().value_or(QString()) : QString());
    if (!label.isEmpty()) out.label = label;
    if (modelName_) out.modelName = co_await modelName_();
    co_return out;
}

// The name, log and probe are taken by value because the coroutine frame must keep them across
// suspension; the scheduler is only referenced and must outlive the task.
QCoro::Task<std::optional<QString>> probeOrNull(Scheduler& scheduler, AppLogger log, QString name,
                                                OptionalTextProbe probe) {
    std::optional<QString> result;
    try {
        // The probe is called inside the try block, so an exception thrown before it returns a
        // task is caught too.
        result = co_await withTimeout(scheduler, probe(), kProbeLimitMs);
    } catch (const TimeoutError&) {
        log.warn(QStringLiteral("device probe timed out: ") + name);
    } catch (const std::exception& e) {
        log.warn(QStringLiteral("device probe failed: ") + name, LogError::of(e));
    } catch (...) {
        log.warn(QStringLiteral("device probe failed: ") + name, LogError::text_(QStringLiteral("unknown failure")));
    }
    co_return result;
}

QCoro::Task<QString> resolveDeviceName(Container& c, std::int64_t installedAtMs, std::optional<QString> label) {
    const AppLogger log = appLog(c).get(QStringLiteral("device_name"));
    Scheduler& s = c.scheduler();
    // Both start now; neither waits for the other.
    auto os = probeOrNull(s, log, QStringLiteral("os_name"), [&c] { return osAssignedDeviceName(c); });
    auto model = probeOrNull(s, log, QStringLiteral("model_name"), [&c] { return deviceModelName(c); });
    // The order of the two waits does not matter for time: both limits began together, so two
    // hanging probes cost about 2 s, not 4. Neither wait throws for a failed probe, as probeOrNull
    // has turned that into none.
    const std::optional<QString> osName = co_await std::move(os);
    const std::optional<QString> modelName = co_await std::move(model);
    co_return deviceNameFrom(installedAtMs, modelName, osName, label, log);
}

}  // namespace lintra
