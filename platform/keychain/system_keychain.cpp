/*
 * Stores, reads and removes secrets through QtKeychain jobs, and asks D-Bus directly whether a
 * keychain service exists and whether an item sits in a locked collection. Each public call runs a
 * static coroutine under a time limit. That coroutine checks the options, probes for a service
 * unless one was already seen, runs a job with at most one retry, and turns the outcome into a
 * result or a PlatformException. The state that changes between calls is serviceSeen_, set by a
 * successful probe and cleared on failure.
 */
#include "platform/keychain/system_keychain.h"

#include "platform/toolkit/async.h"
#include "platform/toolkit/channels.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QMap>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>

#include <QCoro/QCoroDBusPendingCall>

#include <coroutine>
#include <functional>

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
            // OtherError tells its cause only in the text, so the text decides. "Prompt dismissed"
            // contains a hint and becomes Locked; "No such secret collection at path: /" contains
            // none and becomes Failed, so perform() retries it and failure() can then name the
            // missing collection.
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
    // Reached only by an error value outside the cases above. Without a default label, a compiler
    // can warn when QtKeychain gains a new one.
    return Outcome::Failed;
}

namespace {

// Bus names that count as a keychain. The probe compares whole names, so a service under another
// name is not found until it is listed here.
const char* const kServiceNames[] = {"org.freedesktop.secrets", "org.kde.kwalletd6", "org.kde.kwalletd5",
                                     "org.kde.kwalletd"};

// Lets a coroutine await a QtKeychain job. The coroutine resumes inside the job's own finished
// signal, so the code after the co_await must not delete the job outright.
struct JobAwaitable {
    QKeychain::Job* job;
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        // Connected before start(), so a job that finishes at once is not missed. The connection
        // is single-shot because resuming the same handle again, when the coroutine has moved on
        // or ended, would be undefined behaviour.
        QObject::connect(job, &QKeychain::Job::finished, job, [h](QKeychain::Job*) { h.resume(); },
                         Qt::SingleShotConnection);
        job->start();
    }
    void await_resume() const {}
};

JobAwaitable runJob(QKeychain::Job* job) { return JobAwaitable{job}; }

}  // namespace

// After "Object does not exist at path", "/org/freedesktop/secrets/collection/login" matches when
// a quote, white space or the end of the text follows. The same path with "/12" added does not, as
// the name may hold no slash; a missing item is thus not taken for a missing collection.
bool namesMissingCollection(const QString& errorString) {
    if (errorString.contains(QLatin1String("No such secret collection"), Qt::CaseInsensitive)) return true;
    // The keyring daemon's words when the alias written to resolves to no collection: a path that
    // ends at a collection or an alias, not at an item inside one.
    static const QRegularExpression missingObject(
        QStringLiteral(R"(Object does not exist at path\W*/org/freedesktop/secrets/(collection|aliases)/)"
                       R"([^/\s"'\x{201C}\x{201D}]+(["'\x{201C}\x{201D}\s]|$))"),
        QRegularExpression::CaseInsensitiveOption);
    return missingObject.match(errorString).hasMatch();
}

void forgetServiceSession() {
    // The Secret Service library keeps one connection, with its session, for the process: after a
    // keyring restarts, that session is gone and every later call fails on it. Dropping it makes
    // the next call open a new one. Looked up at run time in the library as loaded: QtKeychain
    // loads it itself, where it is installed, without making its names global.
    using Disconnect = void (*)();
    // RTLD_NOLOAD gives a handle only when the library is already in the process, so nothing is
    // loaded just to be disconnected. A handle still adds a reference, which dlclose() gives back.
    void* library = ::dlopen("libsecret-1.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return;
    if (auto fn = reinterpret_cast<Disconnect>(::dlsym(library, "secret_service_disconnect"))) fn();
    ::dlclose(library);
}

namespace {

// A search for an item by the attributes QtKeychain keeps it under; a search unlocks nothing and
// asks no one.
QDBusMessage itemSearch(const QString& service, const QString& key) {
    // Qt D-Bus must know the map type before it can be sent as an argument; the static registers
    // it once, on the first search.
    static const QMetaType attributesType = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(attributesType);
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                  QStringLiteral("/org/freedesktop/secrets"),
                                                  QStringLiteral("org.freedesktop.Secret.Service"),
                                                  QStringLiteral("SearchItems"));
    // Only a keyring that runs is asked: the search never starts one the keychain does not use.
    message.setAutoStartService(false);
    QMap<QString, QString> attributes;
    attributes.insert(QStringLiteral("user"), key);
    attributes.insert(QStringLiteral("server"), service);
    message << QVariant::fromValue(attributes);
    return message;
}

// SearchItems answers with two lists of paths, unlocked items first and locked ones second, hence
// index 1. An error, a time-out or a reply of another shape counts as no locked item.
bool holdsLockedItems(const QDBusPendingCall& call) {
    const QDBusMessage reply = call.reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) return false;
    QList<QDBusObjectPath> locked;
    reply.arguments().at(1).value<QDBusArgument>() >> locked;
    return !locked.isEmpty();
}

}  // namespace

QCoro::Task<bool> lockedItemExists(QString busAddress, QString service, QString key) {
    // Qt keeps connections by name, so a connection to a given address gets its own name and is
    // closed by it below. The session bus connection is shared within the process and stays open.
    const QString connectionName = QStringLiteral("lintra-keychain-search:") + busAddress;
    QDBusConnection bus = busAddress.isEmpty() ? QDBusConnection::sessionBus()
                                               : QDBusConnection::connectToBus(busAddress, connectionName);
    bool locked = false;
    if (bus.isConnected()) {
        QDBusPendingCall call = bus.asyncCall(itemSearch(service, key), 5000);
        co_await call;
        locked = holdsLockedItems(call);
    }
    if (!busAddress.isEmpty()) QDBusConnection::disconnectFromBus(connectionName);
    co_return locked;
}

QCoro::Task<bool> keychainServiceReachable(QString busAddress) {
    const QString probeName = QStringLiteral("lintra-keychain-probe:") + busAddress;
    QDBusConnection bus = busAddress.isEmpty() ? QDBusConnection::sessionBus()
                                               : QDBusConnection::connectToBus(busAddress, probeName);
    bool found = false;
    if (bus.isConnected()) {
        // Names now on the bus come first, then those the bus can start, so a KWallet that is
        // installed but not running is still found. An error on the first call does not stop the
        // second. Each waits at most 5000 ms, so a silent bus costs about 10 seconds.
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

// The overrides are plain functions that hand a shared_ptr to static coroutines, since the caller
// may drop the keychain while a job runs. shared_from_this() throws unless a shared_ptr already
// owns the object, which makeSystemKeychain() sees to.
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

    // Static, with the scheduler and limit passed in, so the waiting coroutine needs nothing from
    // the object. The limit covers the whole operation, its probes and retry included, not each
    // job.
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
        // A service seen once is not looked for again until failure() clears the flag, which
        // spares later operations the D-Bus calls. A negative probe leaves the flag unset, so the
        // next operation looks again.
        if (self->serviceSeen_) co_return;
        const bool reachable = co_await keychain_detail::keychainServiceReachable(self->config_.busAddress);
        if (!reachable) {
            throw PlatformException(kKeyringLockedCode, "No keychain service is running (Secret Service or KWallet)",
                                    CodecValue(std::string(kKeychainNoServiceDetail)));
        }
        self->serviceSeen_ = true;
    }

    struct JobResult {
        Outcome outcome = Outcome::Failed;
        QString text;
        QString value;
    };
    using MakeJob = std::function<QKeychain::Job*()>;

    // Takes a factory instead of a job because a retry needs a fresh one. The factory lives in the
    // frame of perform(), which stays suspended until this is done.
    static QCoro::Task<JobResult> runOnce(const MakeJob& make) {
        QKeychain::Job* job = make();
        // The job's lifetime is managed here: its results are read first, and deleteLater() puts
        // the deletion off until the event loop runs again, after the finished signal has
        // returned.
        job->setAutoDelete(false);
        job->setInsecureFallback(false);  // never clear text on disk
        co_await keychain_detail::runJob(job);
        JobResult result{keychain_detail::classify(job->error(), job->errorString()), job->errorString(), {}};
        // The cast gives null for write and delete jobs, whose value stays empty.
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job)) result.value = read->textData();
        job->deleteLater();
        co_return result;
    }

    // A call that fails other than on a lock is made once more on a new connection: the Secret
    // Service library keeps one for the whole process, and where the keyring restarted since it
    // was opened, the session kept with it died with the old daemon.
    static QCoro::Task<JobResult> perform(std::shared_ptr<SystemKeychain> self, MakeJob make) {
        co_await ensureReachable(self);
        JobResult result = co_await runOnce(make);
        // Locked and NotFound go back at once. The second result stands whatever it is, so a
        // lasting failure costs two jobs.
        if (result.outcome == Outcome::Failed) {
            keychain_detail::forgetServiceSession();
            result = co_await runOnce(make);
        }
        co_return result;
    }

    // Builds the exception and returns it for the caller to throw. Reachability is tested before
    // the text, so an error that names a missing collection still reads as noService when no
    // service is left.
    static QCoro::Task<PlatformException> failure(std::shared_ptr<SystemKeychain> self, Outcome outcome,
                                                  QString text) {
        // A retry, once the keyring is back or unlocked, asks afresh.
        self->serviceSeen_ = false;
        keychain_detail::forgetServiceSession();
        // A keyring that went away since the last call is missing, not locked.
        const bool reachable = co_await keychain_detail::keychainServiceReachable(self->config_.busAddress);
        if (!reachable) {
            co_return PlatformException(kKeyringLockedCode, "The keychain service went away: " + text.toStdString(),
                                        CodecValue(std::string(kKeychainNoServiceDetail)));
        }
        if (keychain_detail::namesMissingCollection(text)) {
            co_return PlatformException(kKeychainErrorCode, text.toStdString(),
                                        CodecValue(std::string(kKeychainNoCollectionDetail)));
        }
        co_return PlatformException(outcome == Outcome::Locked ? kKeyringLockedCode : kKeychainErrorCode,
                                    text.toStdString());
    }

    // An item the keychain reports missing may only sit in a collection that stayed locked, the
    // unlock prompt refused or unanswerable: that is a locked keyring, not an absent item.
    static QCoro::Task<> checkNotLocked(std::shared_ptr<SystemKeychain> self, const KeychainOptions& options,
                                        const QString& key) {
        // Where no Secret Service answers, the search reports nothing locked, and the caller goes
        // on as if the item were absent.
        const bool locked =
            co_await keychain_detail::lockedItemExists(self->config_.busAddress, options.serviceName(), key);
        if (locked) {
            throw PlatformException(kKeyringLockedCode, "The item is in a locked keyring collection");
        }
    }

    static QCoro::Task<std::optional<QString>> readOn(std::shared_ptr<SystemKeychain> self, QString key,
                                                      KeychainOptions options) {
        checkKeychainOptions(options);
        // Capturing by reference holds because this frame, with key and options in it, stays
        // suspended until perform() has finished, retry included.
        const JobResult r = co_await perform(self, [&] {
            auto* job = new QKeychain::ReadPasswordJob(options.serviceName());
            job->setKey(key);
            return job;
        });
        if (r.outcome == Outcome::Ok) co_return r.value;
        if (r.outcome == Outcome::NotFound) {
            co_await checkNotLocked(self, options, key);
            co_return std::nullopt;
        }
        PlatformException error = co_await failure(self, r.outcome, r.text);
        throw error;
    }

    static QCoro::Task<> writeOn(std::shared_ptr<SystemKeychain> self, QString key, QString value,
                                 KeychainOptions options) {
        checkKeychainOptions(options);
        const JobResult r = co_await perform(self, [&] {
            auto* job = new QKeychain::WritePasswordJob(options.serviceName());
            job->setKey(key);
            job->setTextData(value);
            return job;
        });
        // A write has no absent item to report, so NotFound is passed on as Failed and ends in an
        // exception too.
        if (r.outcome != Outcome::Ok) {
            PlatformException error =
                co_await failure(self, r.outcome == Outcome::NotFound ? Outcome::Failed : r.outcome, r.text);
            throw error;
        }
    }

    static QCoro::Task<> removeOn(std::shared_ptr<SystemKeychain> self, QString key, KeychainOptions options) {
        checkKeychainOptions(options);
        const JobResult r = co_await perform(self, [&] {
            auto* job = new QKeychain::DeletePasswordJob(options.serviceName());
            job->setKey(key);
            return job;
        });
        // NotFound goes on to the lock check just as Ok does: removing an absent item succeeds,
        // unless a locked collection still holds it.
        if (r.outcome != Outcome::Ok && r.outcome != Outcome::NotFound) {
            PlatformException error = co_await failure(self, r.outcome, r.text);
            throw error;
        }
        // A removal the keyring could not make, its item locked away, is no removal.
        co_await checkNotLocked(self, options, key);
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
