#include "platform/device_info/keep_awake.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusInterface>
#include <QDBusPendingCall>
#include <QDBusPendingReply>

#include <QCoro/QCoroDBusPendingCall>

#include <stdexcept>

namespace lintra {

namespace {
const char* kService = "org.freedesktop.ScreenSaver";
const char* kPath = "/org/freedesktop/ScreenSaver";
const char* kInterface = "org.freedesktop.ScreenSaver";
// Errors that say nobody on the bus offers the inhibition.
bool nobodyOffers(const QDBusError& e) {
    switch (e.type()) {
        case QDBusError::ServiceUnknown:
        case QDBusError::UnknownObject:
        case QDBusError::UnknownInterface:
        case QDBusError::UnknownMethod:
            return true;
        default:
            return e.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
    }
}

}  // namespace

KeepAwake::~KeepAwake() {
    if (!cookie_) return;
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusInterface(kService, kPath, kInterface, bus).asyncCall(QStringLiteral("UnInhibit"), *cookie_);
}

QCoro::Task<> KeepAwake::enable(bool on) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) throw KeepAwakeUnavailable("keep-awake: no desktop session bus");
    QDBusInterface iface(kService, kPath, kInterface, bus);
    if (on) {
        if (cookie_) co_return;
        QDBusPendingReply<std::uint32_t> reply =
            co_await iface.asyncCall(QStringLiteral("Inhibit"), QStringLiteral("Lintra"), QStringLiteral("Conversation in progress"));
        if (reply.isError()) {
            const std::string why = "keep-awake: " + reply.error().message().toStdString();
            if (nobodyOffers(reply.error())) throw KeepAwakeUnavailable(why);
            throw std::runtime_error(why);
        }
        cookie_ = reply.value();
    } else if (cookie_) {
        const std::uint32_t cookie = *cookie_;
        cookie_.reset();
        QDBusPendingReply<> reply = co_await iface.asyncCall(QStringLiteral("UnInhibit"), cookie);
        if (reply.isError()) throw std::runtime_error("keep-awake: " + reply.error().message().toStdString());
    }
}

}  // namespace lintra
