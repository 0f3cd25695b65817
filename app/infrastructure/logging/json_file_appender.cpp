/*
 * Writes log records as JSON objects, one per line, to a file whose base name can change while the
 * application runs. write first calls ensureSink, which opens the file if none is open or a reopen
 * is due and starts an empty file with a meta line; lineFor then formats the record. Failed opens,
 * failed writes and renames all meet in reopenNeeded_, which makes the next ensureSink open the
 * file anew. Records that arrive before initialize are dropped.
 */
#include "app/infrastructure/logging/json_file_appender.h"

#include <algorithm>

#include "app/domain/clock/mono_clock.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/secret_scrubber.h"
#include "app/infrastructure/storage/owner_only.h"
#include "platform/files/regular_file.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QTimeZone>

#include <cmath>

#include <nlohmann/json.hpp>

#ifndef LINTRA_GIT_SHA
// A build that defines this has to supply a string literal, since QStringLiteral is applied to it.
#define LINTRA_GIT_SHA "unknown"
#endif

namespace lintra {

namespace {

// Dumping through a JSON string adds the quotes and escapes. The replace handler substitutes
// invalid UTF-8, where the default handler would throw out of the log call.
QByteArray quoted(const QString& s) {
    return QByteArray::fromStdString(nlohmann::json(s.toStdString()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Joined by hand, which keeps the pairs in their given order; a plain nlohmann::json object would
// sort the keys.
QByteArray objectOf(const AppInfo& info) {
    QByteArray out = "{";
    bool first = true;
    for (const auto& [k, v] : info) {
        if (!first) out += ',';
        first = false;
        out += quoted(k) + ':' + jsonSafeLogValue(v);
    }
    return out + '}';
}

}  // namespace

QString isoTimestampUtc(std::int64_t wallUs) {
    std::int64_t ms = wallUs / 1000;
    std::int64_t us = wallUs % 1000;
    // Division truncates toward zero, so times before 1970 leave a negative remainder. For -1 this
    // borrows a millisecond: ms = -1 and us = 999, printed as 1969-12-31T23:59:59.999999Z.
    if (us < 0) {
        us += 1000;
        ms -= 1;
    }
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    QString s = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // The microseconds extend the fraction to six digits only when present: 1500 ends in
    // "00.001500Z", 2000 in "00.002Z".
    if (us != 0) s += QStringLiteral("%1").arg(us, 3, 10, QLatin1Char('0'));
    return s + QLatin1Char('Z');
}

QByteArray jsonSafeLogValue(const LogValue& v) {
    struct Visitor {
        QByteArray operator()(std::nullptr_t) const { return "null"; }
        QByteArray operator()(bool b) const { return b ? "true" : "false"; }
        QByteArray operator()(std::int64_t i) const { return QByteArray::number(static_cast<qlonglong>(i)); }
        QByteArray operator()(double d) const {
            // JSON has no NaN or infinity, so these are written as quoted text.
            if (!std::isfinite(d)) return quoted(SecretScrubber::mask(textForm(d)));
            return QByteArray::fromStdString(nlohmann::json(d).dump());
        }
        QByteArray operator()(const QString& s) const { return quoted(SecretScrubber::mask(s)); }
    };
    return std::visit(Visitor{}, v);
}

AppInfo logAppInfo(const QString& buildNumber, const std::optional<QString>& passId, const QString& version) {
    return {
        {QStringLiteral("pass"), passId ? LogValue(*passId) : LogValue(nullptr)},
        {QStringLiteral("version"), version},
        {QStringLiteral("build"), buildNumber},
        {QStringLiteral("git_sha"), QStringLiteral(LINTRA_GIT_SHA)},
        {QStringLiteral("platform"), QSysInfo::kernelType()},
    };
}

JsonFileAppender::~JsonFileAppender() {
    if (sink_) sink_->flush();
}

// Each UTF-16 unit outside the listed ASCII set becomes an underscore, path separators included,
// so "a/b c" turns into "a_b_c". An empty name becomes "log".
QString JsonFileAppender::sanitizeBaseName(const QString& name) {
    QString out = name;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' ||
                        u == '_' || u == '-';
        if (!ok) c = QLatin1Char('_');
    }
    return out.isEmpty() ? QStringLiteral("log") : out;
}

void JsonFileAppender::initialize(AppInfo appInfo, QString baseName, QString logDir) {
    logDir_ = std::move(logDir);
    headerAppInfo_ = appInfo;
    lineAppInfo_.clear();
    // The full information goes into the meta line; the other lines repeat just the pass.
    for (const auto& kv : appInfo)
        if (kv.first == u"pass") lineAppInfo_.push_back(kv);
    currentBaseName_ = std::move(baseName);
    activeBaseName_.reset();
    reopenNeeded_ = false;
    // Opens the file right away, so the meta line does not wait for a record. If that fails, the
    // next write tries again.
    ensureSink(clock_.nowUs());
}

bool JsonFileAppender::ensureSink(std::int64_t wallUs) {
    if (!isInitialized()) return false;
    if (sink_ && !reopenNeeded_) return true;
    if (sink_) {
        sink_->flush();
        sink_->close();
        sink_.reset();
    }
    // Cleared before the attempt; a failed open below sets it again.
    reopenNeeded_ = false;
    QString base = currentBaseName_.value_or(QString());
    QString fileName;
    if (base.isEmpty()) {
        // The day is local time and is fixed when the file is opened. An open file keeps its name
        // past midnight until something asks for a reopen.
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(wallUs / 1000);
        fileName = QStringLiteral("lintra-") + t.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
    } else {
        fileName = base + QStringLiteral(".log");
    }
    const QString path = QDir(logDir_).filePath(fileName);
    const QFileInfo info(path);
    // Has to be decided before the open, which creates a missing file.
    const bool needsMeta = !info.exists() || info.size() == 0;
    // Unbuffered: each line reaches the system at once, so a crash loses no written record.
    auto file = std::make_unique<QFile>();
    // Logs carry transcripts: created for the owner only, and an older one is restricted too. A
    // pipe or a link at the log's name is refused unopened: it would block or write elsewhere.
    if (!openRegularFileForAppend(path, *file, /*ownerOnly=*/true).ok()) {
        // Dropped; the next record tries to open the file again.
        reopenNeeded_ = true;
        return false;
    }
    if (!needsMeta) restrictToOwner(path);
    sink_ = std::move(file);
    sinkPath_ = path;
    // Updated only after a successful open, so until then isInUse still reports the previous name
    // too.
    activeBaseName_ = currentBaseName_;
    if (needsMeta) {
        // Stamped with the time of opening, which can be later than that of the record that caused
        // it.
        QByteArray meta = "{\"type\":\"meta\",\"ts\":" + quoted(isoTimestampUtc(clock_.nowUs())) +
                          ",\"mono\":" + QByteArray::number(static_cast<qlonglong>(clock_.nowMs())) +
                          ",\"app\":" + objectOf(headerAppInfo_) + "}\n";
        sink_->write(meta);
    }
    return true;
}

// Keys come in a fixed order, and an absent error, stack trace or event leaves its key out instead
// of writing null. Of the error, just the text is written, not the type.
QByteArray JsonFileAppender::lineFor(const LogRecord& r) const {
    QByteArray line = "{\"ts\":" + quoted(isoTimestampUtc(r.wallUs));
    line += ",\"mono\":" + QByteArray::number(static_cast<qlonglong>(r.monoMs));
    line += ",\"lvl\":" + quoted(levelWord(r.levelValue));
    line += ",\"tag\":" + quoted(r.loggerName);
    line += ",\"msg\":" + quoted(SecretScrubber::mask(r.message));
    if (r.error) line += ",\"err\":" + quoted(SecretScrubber::mask(r.error->text));
    if (r.stackTrace) line += ",\"st\":" + quoted(*r.stackTrace);
    if (r.event) {
        // Non-null data in order; a data key "evt" gives its place to the event name.
        std::vector<std::pair<QString, QByteArray>> ctx;
        // Data a=1, evt="x", b=2 on the event "Clock-Synced" gives the order a,
        // evt="Clock-Synced", b. A second "evt" key is dropped, and without one the event name
        // comes last.
        bool evtPlaced = false;
        for (const auto& [k, v] : r.event->data) {
            if (k == u"evt") {
                if (!evtPlaced) ctx.emplace_back(k, quoted(SecretScrubber::mask(r.event->eventName)));
                evtPlaced = true;
                continue;
            }
            if (std::holds_alternative<std::nullptr_t>(v)) continue;
            // A text under a secret's name ("refresh_token", ...) is masked whole, whatever its shape.
            if (const auto* text = std::get_if<QString>(&v))
                ctx.emplace_back(k, quoted(SecretScrubber::maskField(k, *text)));
            else
                ctx.emplace_back(k, jsonSafeLogValue(v));
        }
        if (!evtPlaced) ctx.emplace_back(QStringLiteral("evt"), quoted(SecretScrubber::mask(r.event->eventName)));
        line += ",\"ctx\":{";
        bool first = true;
        for (const auto& [k, v] : ctx) {
            if (!first) line += ',';
            first = false;
            line += quoted(k) + ':' + v;
        }
        line += '}';
    }
    if (!lineAppInfo_.empty()) line += ",\"app\":" + objectOf(lineAppInfo_);
    return line + '}';
}

bool JsonFileAppender::append(const QByteArray& line) {
    if (!sink_) return false;
    const qint64 n = sink_->write(line);
    // Both an error, reported as -1, and a short write count as failure.
    return n == line.size();
}

void JsonFileAppender::write(const LogRecord& record) {
    if (!ensureSink(record.wallUs)) return;
    QByteArray line = lineFor(record) + '\n';
    if (append(line)) return;
    // Forces ensureSink to close and reopen the file, after which the whole line is tried once
    // more. If that fails too, the record is dropped and the caller is not told.
    reopenNeeded_ = true;
    if (ensureSink(record.wallUs)) append(line);
}

void JsonFileAppender::setBaseName(const QString& name) {
    const QString clean = sanitizeBaseName(name);
    // Compared after cleaning, so two names that clean to the same text do not cause a reopen.
    if (currentBaseName_ && *currentBaseName_ == clean) return;
    currentBaseName_ = clean;
    reopenNeeded_ = true;
    if (!isInitialized()) {
        // No file can be opened yet; the name is merely noted, so isInUse already reports it.
        activeBaseName_ = clean;
        return;
    }
    ensureSink(clock_.nowUs());
}

void JsonFileAppender::setHeaderField(const QString& key, LogValue value) {
    // Every line carries the pass: a sign-in after the start changes it in the lines that follow.
    if (key == u"pass") {
        auto it = std::find_if(lineAppInfo_.begin(), lineAppInfo_.end(), [](const auto& kv) { return kv.first == u"pass"; });
        if (it != lineAppInfo_.end()) {
            // Copied, not moved, because the header entry below still needs the value.
            it->second = value;
        } else {
            lineAppInfo_.emplace(lineAppInfo_.begin(), key, value);
        }
    }
    // Changes the stored header only. A meta line already written stays as it is, and the next new
    // file carries the new value.
    for (auto& kv : headerAppInfo_) {
        if (kv.first == key) {
            kv.second = std::move(value);
            return;
        }
    }
    headerAppInfo_.emplace_back(key, std::move(value));
}

QCoro::Task<> JsonFileAppender::flush() {
    if (sink_) sink_->flush();
    co_return;
}

bool JsonFileAppender::isInUse(const QString& baseName) const {
    // The two names differ while the file for a new name cannot be opened; both count as in use
    // then.
    return (currentBaseName_ && *currentBaseName_ == baseName) || (activeBaseName_ && *activeBaseName_ == baseName);
}

}  // namespace lintra
