#include "platform/keychain/system_keychain.h"

#include "platform/toolkit/async.h"
#include "platform/toolkit/channels.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QObject>
#include <QStringList>

#include <QCoro/QCoroDBusPendingCall>

#include <coroutine>

#include <dlfcn.h>

namespace lintra {

namespace keychain_detail {

Outcome classify(QKeychain::Error error, const QString& errorString) {
    switch (error) {
        case QKeychain::NoError: return Outcome::Ok;
        case QKeychain::EntryNotFound: return Outcome::NotFound;
        case QKeychain::AccessDenied:
        case QKeychain::AccessDeniedByUser:
        case QKeychain::NoBackendAvailable: return Outcome::Locked;
        case QKeychain::OtherError: {
            static const char* const lockedHints[] = {"locked", "org.freedesktop.secrets", "d-bus", "dbus",
                                                      "could not connect", "prompt", "kwallet"};
            for (const char* hint : lockedHints) {
                if (errorString.contains(QLatin1String(hint), Qt::CaseInsensitive)) return Outcome::Locked;
            }
            return Outcome::Failed;
        }
        case QKeychain::CouldNotDeleteEntry:
        case QKeychain::NotImplemented: return Outcome::Failed;
    }
    return Outcome::Failed;
}

namespace {

const char* const kServiceNames[] = {"org.freedesktop.secrets", "org.kde.kwalletd6", "org.kde.kwalletd5",
                                     "org.kde.kwalletd"};

struct JobAwaitable {
    QKeychain::Job* job;
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        QObject::connect(job, &QKeychain::Job::finished, job, [h](QKeychain::Job*) { h.resume(); },
                         Qt::SingleShotConnection);
        job->start();
    }
    void await_resume() const {}
};

JobAwaitable runJob(QKeychain::Job* job) { return JobAwaitable{job}; }

}  // namespace

bool namesMissingCollection(const QString& errorString) {
    return errorString.contains(QLatin1String("No such secret collection"), Qt::CaseInsensitive);
}

void forgetServiceSession() {
    // The Secret Service library keeps one connection, with its session, for the process: after a
    // keyring restarts, that session is gone and every later call fails on it. Dropping it makes
    // the next call open a new one. Looked up at run time: the library is loaded by QtKeychain
    // only where it is installed.
    using Disconnect = void (*)();
    if (auto fn = reinterpret_cast<Disconnect>(::dlsym(RTLD_DEFAULT, "secret_service_disconnect"))) fn();
}

QCoro::Task<bool> keychainServiceReachable(QString busAddress) {
    const QString probeName = QStringLiteral("lintra-keychain-probe:") + busAddress;
    QDBusConnection bus = busAddress.isEmpty() ? QDBusConnection::sessionBus()
                                               : QDBusConnection::connectToBus(busAddress, probeName);
    bool found = false;
    if (bus.isConnected()) {
        for (const char* method : {"ListNames", "ListActivatableNames"}) {
            const auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                                QStringLiteral("/org/freedesktop/DBus"),
                                                                QStringLiteral("org.freedesktop.DBus"),
                                                                QLatin1String(method));
            QDBusPendingCall call = bus.asyncCall(message, 5000);
            co_await call;
            QDBusPendingReply<QStringList> reply = call;
            if (reply.isError()) continue;
            const QStringList names = reply.value();
            for (const char* name : kServiceNames) {
                if (names.contains(QLatin1String(name))) found = true;
            }
            if (found) break;
        }
    }
    if (!busAddress.isEmpty()) QDBusConnection::disconnectFromBus(probeName);
    co_return found;
}

}  // namespace keychain_detail

namespace {

using keychain_detail::Outcome;

class SystemKeychain final : public Keychain, public std::enable_shared_from_this<SystemKeychain> {
public:
    SystemKeychain(Scheduler& scheduler, SystemKeychainConfig config)
        : scheduler_(scheduler), config_(std::move(config)) {}

    QCoro::Task<std::optional<QString>> read(QString key, KeychainOptions options) override {
        return bounded(readOn(shared_from_this(), std::move(key), std::move(options)));
    }
    QCoro::Task<> write(QString key, QString value, KeychainOptions options) override {
        return bounded(writeOn(shared_from_this(), std::move(key), std::move(value), std::move(options)));
    }
    QCoro::Task<> remove(QString key, KeychainOptions options) override {
        return bounded(removeOn(shared_from_this(), std::move(key), std::move(options)));
    }

private:
    template <typename T>
    QCoro::Task<T> bounded(QCoro::Task<T> op) {
        return boundedOn<T>(scheduler_, config_.timeoutMs, std::move(op));
    }

    template <typename T>
    static QCoro::Task<T> boundedOn(Scheduler& s, std::int64_t ms, QCoro::Task<T> op) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await withTimeout(s, std::move(op), ms);
            } else {
                co_return co_await withTimeout(s, std::move(op), ms);
            }
        } catch (const TimeoutError&) {
            throw PlatformException(kKeyringLockedCode,
                                    "The keychain did not answer within " + std::to_string(ms) + " ms");
        }
    }

    static QCoro::Task<> ensureReachable(std::shared_ptr<SystemKeychain> self) {
        if (self->serviceSeen_) co_return;
        const bool reachable = co_await keychain_detail::keychainServiceReachable(self->config_.busAddress);
        if (!reachable) {
            throw PlatformException(kKeyringLockedCode, "No keychain service is running (Secret Service or KWallet)",
                                    CodecValue(std::string(kKeychainNoServiceDetail)));
        }
        self->serviceSeen_ = true;
    }

    static void configure(QKeychain::Job* job, const QString& key) {
        job->setAutoDelete(false);
        job->setInsecureFallback(false);  // never clear text on disk
        job->setKey(key);
    }

    [[noreturn]] static void fail(SystemKeychain& self, Outcome outcome, const QString& text) {
        // A retry, once the keyring is back or unlocked, asks afresh.
        self.serviceSeen_ = false;
        keychain_detail::forgetServiceSession();
        if (keychain_detail::namesMissingCollection(text)) {
            throw PlatformException(kKeychainErrorCode, text.toStdString(),
                                    CodecValue(std::string(kKeychainNoCollectionDetail)));
        }
        throw PlatformException(outcome == Outcome::Locked ? kKeyringLockedCode : kKeychainErrorCode,
                                text.toStdString());
    }

    static QCoro::Task<std::optional<QString>> readOn(std::shared_ptr<SystemKeychain> self, QString key,
                                                      KeychainOptions options) {
        checkKeychainOptions(options);
        co_await ensureReachable(self);
        auto* job = new QKeychain::ReadPasswordJob(options.serviceName());
        configure(job, key);
        co_await keychain_detail::runJob(job);
        const auto outcome = keychain_detail::classify(job->error(), job->errorString());
        const QString text = job->errorString();
        const QString value = job->textData();
        job->deleteLater();
        if (outcome == Outcome::Ok) co_return value;
        if (outcome == Outcome::NotFound) co_return std::nullopt;
        fail(*self, outcome, text);
    }

    static QCoro::Task<> writeOn(std::shared_ptr<SystemKeychain> self, QString key, QString value,
                                 KeychainOptions options) {
        checkKeychainOptions(options);
        co_await ensureReachable(self);
        auto* job = new QKeychain::WritePasswordJob(options.serviceName());
        configure(job, key);
        job->setTextData(value);
        co_await keychain_detail::runJob(job);
        const auto outcome = keychain_detail::classify(job->error(), job->errorString());
        const QString text = job->errorString();
        job->deleteLater();
        if (outcome != Outcome::Ok) fail(*self, outcome == Outcome::NotFound ? Outcome::Failed : outcome, text);
    }

    static QCoro::Task<> removeOn(std::shared_ptr<SystemKeychain> self, QString key, KeychainOptions options) {
        checkKeychainOptions(options);
        co_await ensureReachable(self);
        auto* job = new QKeychain::DeletePasswordJob(options.serviceName());
        configure(job, key);
        co_await keychain_detail::runJob(job);
        const auto outcome = keychain_detail::classify(job->error(), job->errorString());
        const QString text = job->errorString();
        job->deleteLater();
        if (outcome != Outcome::Ok && outcome != Outcome::NotFound) fail(*self, outcome, text);
    }

    Scheduler& scheduler_;
    SystemKeychainConfig config_;
    bool serviceSeen_ = false;
};

}  // namespace

std::shared_ptr<Keychain> makeSystemKeychain(Scheduler& scheduler, SystemKeychainConfig config) {
    return std::make_shared<SystemKeychain>(scheduler, std::move(config));
}

}  // namespace lintra
