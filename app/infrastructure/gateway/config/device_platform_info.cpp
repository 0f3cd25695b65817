/*
 * Reads the machine's vendor, model and name from Linux system files and offers them through
 * providers. DMI texts pass a placeholder filter and are joined into a branded model name, which
 * DeviceModelNameCache obtains once and shares with callers that arrive meanwhile. The computer
 * name takes a separate path and is read afresh on every request.
 */
#include "app/infrastructure/gateway/config/device_platform_info.h"

#include "app/infrastructure/gateway/config/device_description.h"
#include "platform/files/regular_file.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

#include <coroutine>

namespace lintra {

namespace {

// The system's files (os-release is often a link); a pipe or device at their name is never waited on.
QString readSmallFile(const QString& path) {
    const FileRead read = readRegularFile(path, 64 * 1024, Links::follow);
    // A failed read looks the same as an empty file, so callers test only for empty text. At most
    // 4096 bytes are kept.
    return read.ok() ? QString::fromUtf8(read.bytes.left(4096)) : QString();
}

// Awaiting this parks the coroutine and adds its wake-up to the list. Whoever owns the list must
// call each entry exactly once, since a coroutine handle may not be resumed again for the same
// suspension.
struct ResumeWhen {
    std::vector<std::function<void()>>& list;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { list.push_back([h] { h.resume(); }); }
    void await_resume() const noexcept {}
};

}  // namespace

// Compares the whole text, trimmed and in lower case, so new entries must be written in lower
// case. "Default String" matches; "Default String 2" does not.
bool isPlaceholderDmiValue(const QString& value) {
    static const QStringList placeholders{
        "to be filled by o.e.m.", "to be filled by oem", "system product name", "system manufacturer",
        "default string", "not applicable", "not specified", "none", "n/a", "o.e.m.", "oem", "0", "0123456789",
        "type1productconfigid", "sku", "unknown",
    };
    return placeholders.contains(value.trimmed().toLower());
}

QString LinuxDeviceInfoSource::dmi(const char* field) const {
    const QString v = readSmallFile(QDir(paths_.dmiDir).filePath(QString::fromLatin1(field))).trimmed();
    return isPlaceholderDmiValue(v) ? QString() : v;
}

QCoro::Task<PlatformDeviceFacts> LinuxDeviceInfoSource::deviceFacts() {
    PlatformDeviceFacts facts;
    facts.vendor = dmi("sys_vendor");
    facts.marketingName = dmi("product_name");
    facts.modelIdentifier = dmi("product_sku");
    // A placeholder was already turned into empty text by dmi, so a product_sku of "SKU" also
    // leads to the board name.
    if (facts.modelIdentifier.isEmpty()) facts.modelIdentifier = dmi("board_name");
    co_return facts;
}

// The pretty name wins if it has content; otherwise the host name is used, unless it is a form of
// localhost.
QCoro::Task<std::optional<QString>> LinuxDeviceInfoSource::computerName() {
    static const QRegularExpression pretty(QStringLiteral("^\\s*PRETTY_HOSTNAME\\s*=\\s*(.*)$"),
                                           QRegularExpression::MultilineOption);
    const auto m = pretty.match(readSmallFile(paths_.machineInfoFile));
    if (m.hasMatch()) {
        QString v = m.captured(1).trimmed();
        // The length test keeps a lone quote from serving as both the opening and the closing one.
        // Escapes are undone only inside quotes: "My \"Lab\" PC" becomes My "Lab" PC.
        if (v.size() >= 2 && (v.startsWith(QLatin1Char('"')) || v.startsWith(QLatin1Char('\''))) &&
            v.endsWith(v.front())) {
            v = v.mid(1, v.size() - 2);
            v.replace(QStringLiteral("\\\""), QStringLiteral("\""));
            v.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        }
        v = v.trimmed();
        // A quoted blank value ends up empty and falls through to the host name.
        if (!v.isEmpty()) co_return std::optional<QString>(v);
    }
    const QString host = (paths_.hostName ? paths_.hostName() : QSysInfo::machineHostName()).trimmed();
    // A host name nobody chose says nothing about the machine.
    if (host.isEmpty() || host == QLatin1String("localhost") || host.startsWith(QLatin1String("localhost."))) {
        co_return std::nullopt;
    }
    co_return std::optional<QString>(host);
}

const Provider<DeviceInfoSource> deviceInfoSourceProvider{"deviceInfoSource", [](Container&) {
    return std::make_unique<LinuxDeviceInfoSource>();
}};

// The first caller does the read; those arriving during it wait and then share its value or its
// exception. Later callers get the stored outcome without a new read.
QCoro::Task<std::optional<QString>> DeviceModelNameCache::get() {
    // A woken caller tests again before going on; by then done_ is set, so it skips the read.
    while (running_) {
        ResumeWhen wait{waiting_};
        co_await wait;
    }
    if (!done_) {
        running_ = true;
        try {
            const PlatformDeviceFacts facts = co_await source_.deviceFacts();
            value_ = brandedDeviceName(facts.marketingName, facts.modelIdentifier, facts.vendor);
        } catch (...) {
            // Stored instead of thrown at once, so that the flags are still updated and the
            // waiting callers still woken.
            error_ = std::current_exception();
        }
        // Both flags must change before the wake-ups, because each resumed caller runs at once
        // inside the loop below. If running_ were still true, it would queue itself again.
        done_ = true;
        running_ = false;
        // The list is moved out first, so nothing a resumed caller does to waiting_ can disturb
        // the iteration.
        auto waiting = std::move(waiting_);
        waiting_.clear();
        for (auto& resume : waiting) resume();
    }
    if (error_) std::rethrow_exception(error_);
    // A copy: co_return moves from the lvalue it is given.
    std::optional<QString> value = value_;
    co_return value;
}

const Provider<DeviceModelNameCache> deviceModelNameProvider{"deviceModelName", [](Container& c) {
    return std::make_unique<DeviceModelNameCache>(c.read(deviceInfoSourceProvider));
}};

// An exception stored by the cache is thrown again from here on each call.
QCoro::Task<std::optional<QString>> deviceModelName(Container& c) {
    auto r = co_await c.read(deviceModelNameProvider).get();
    co_return r;
}

// A name of blanks only counts as none, whichever source supplied it.
QCoro::Task<std::optional<QString>> osAssignedDeviceName(Container& c) {
    auto name = co_await c.read(deviceInfoSourceProvider).computerName();
    if (name) {
        const QString trimmed = name->trimmed();
        if (trimmed.isEmpty()) co_return std::nullopt;
        co_return std::optional<QString>(trimmed);
    }
    co_return std::nullopt;
}

}  // namespace lintra
