/*
 * Follows the desktop's animation switch and turns it into one flag, true while motion should be
 * reduced. ReducedMotion hands its source a callback, and each value the source reports becomes
 * the new state. DesktopMotionSource subscribes to the portal's change signal, then asks for the
 * current value, and turns to the settings files when there is no bus, the call fails or the
 * answer is not a bool. SimulatedMotionSource replays a stored value instead.
 */
#include "platform/motion/reduced_motion.h"

#include "platform/files/regular_file.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QStandardPaths>
#include <QTextStream>

namespace lintra {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString kKey = QStringLiteral("enable-animations");
// A toolkit settings file is a few lines; anything larger is not one.
constexpr std::int64_t kMaxSettingsFileBytes = 256 * 1024;

// The portal wraps its answer in one variant (ReadOne) or two (the older Read).
QVariant unwrap(QVariant v) {
    // An answer of variant(variant(false)) takes two passes to reach the bool. The cap of three
    // ends the loop on deeper nesting, and what is left is then no bool, so reducedFrom() rejects
    // it.
    for (int i = 0; i < 3 && v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>(); ++i)
        v = v.value<QDBusVariant>().variant();
    return v;
}

std::optional<bool> reducedFrom(const QVariant& raw) {
    const QVariant v = unwrap(raw);
    // The portal's key says animations are enabled, so the sense is inverted: false gives true.
    // Another type gives no value rather than a guess.
    if (v.userType() == QMetaType::Bool) return !v.toBool();
    return std::nullopt;
}

}  // namespace

ReducedMotion::ReducedMotion(std::unique_ptr<MotionSettingSource> source) : StateHolder<bool>(false), source_(std::move(source)) {
    // The source may report before watch() returns, as it does when there is no bus, so the state
    // can already change inside this constructor.
    source_->watch([this](bool reduced) { setState(reduced); });
}

const Provider<ReducedMotion> reducedMotionProvider{"reducedMotion", [](Container&) {
    return std::make_unique<ReducedMotion>(std::make_unique<DesktopMotionSource>());
}};

DesktopMotionSource::DesktopMotionSource(QString configDir, QString busAddress)
    : configDir_(std::move(configDir)), busAddress_(std::move(busAddress)) {
    if (configDir_.isEmpty()) configDir_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

void DesktopMotionSource::watch(std::function<void(bool)> report) {
    report_ = std::move(report);
    QDBusConnection bus = busAddress_.isEmpty() ? QDBusConnection::sessionBus()
                                                : QDBusConnection::connectToBus(busAddress_, QStringLiteral("lintra-motion"));
    if (!bus.isConnected()) {
        fallBackToFile();
        return;
    }
    // Subscribing comes before asking, so a change made while the question is under way is not
    // missed.
    bus.connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QDBusMessage)));
    // Asked without waiting: the first frames draw with motion allowed and follow the answer.
    QDBusMessage ask = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("Read"));
    ask << kNamespace << kKey;
    // The source is the watcher's parent, so destroying the source drops the pending answer and
    // the lambda never runs on a dead object. After 3000 ms without a reply the call ends as an
    // error, which leads to the files.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, 3000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError()) {
            fallBackToFile();
            return;
        }
        if (auto reduced = reducedFrom(QVariant::fromValue(reply.value()))) report_(*reduced);
        else fallBackToFile();
    });
}

void DesktopMotionSource::settingChanged(const QDBusMessage& change) {
    const QVariantList args = change.arguments();
    // The subscription covers every setting of the portal, so other namespaces and keys are
    // dropped here. Arguments are namespace, key and value.
    if (args.size() < 3 || args[0].toString() != kNamespace || args[1].toString() != kKey || !report_) return;
    if (auto reduced = reducedFrom(args[2])) report_(*reduced);
}

void DesktopMotionSource::fallBackToFile() {
    for (const char* sub : {"gtk-4.0/settings.ini", "gtk-3.0/settings.ini"}) {
        // A file that is missing or lacks the key gives no value, so the GTK 3 file is still
        // tried. When both give none, nothing is reported and the state stays as it was.
        if (auto reduced = reducedFromSettingsFile(QDir(configDir_).filePath(QLatin1String(sub)))) {
            report_(*reduced);
            return;
        }
    }
}

std::optional<bool> DesktopMotionSource::reducedFromSettingsFile(const QString& path) {
    // The desktop's file, not ours: a pipe or a device put at its name must not hold up the window's
    // thread, so it is read as every other file is; a link to a regular file (kept dotfiles) is followed.
    const FileRead read = readRegularFile(path, kMaxSettingsFileBytes, Links::follow);
    if (!read.ok()) return std::nullopt;
    QTextStream in(read.bytes);
    bool inSettings = false;
    std::optional<bool> found;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each header decides anew, so keys before the first header or under another section
            // are ignored.
            inSettings = line.compare(QLatin1String("[Settings]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSettings || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'))) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0 || line.left(eq).trimmed() != QLatin1String("gtk-enable-animations")) continue;
        const QString v = line.mid(eq + 1).trimmed().toLower();
        // The loop goes on after a match, so the last entry wins. "gtk-enable-animations = False"
        // is trimmed and lowered to "false" and gives true; "=1" gives false, which differs from
        // no entry at all.
        found = v == QLatin1String("false") || v == QLatin1String("0") || v == QLatin1String("no") || v == QLatin1String("off");
    }
    return found;
}

void SimulatedMotionSource::watch(std::function<void(bool)> report) {
    report_ = std::move(report);
    if (value_) report_(*value_);
}

void SimulatedMotionSource::set(bool reduced) {
    // Kept even without a listener, so a value set before watch() is reported when watch() comes.
    value_ = reduced;
    if (report_) report_(reduced);
}

}  // namespace lintra
