#include "platform/single_instance/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lintra {

namespace {

// Arguments are a command line: a few kilobytes at most. Anything longer is not a start of ours.
constexpr qint64 kMaxMessageBytes = SingleInstance::kMaxMessageBytes;
const QByteArray kAck = QByteArrayLiteral("ok\n");

// Only the same user may hand arguments over: the socket folder is the user's, and the peer's
// credentials are checked as well, in case the folder is not private.
bool peerIsThisUser(const QLocalSocket& socket) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

}  // namespace

SingleInstance::SingleInstance(QString runtimeDir, QString name, QObject* parent)
    : QObject(parent),
      dir_(std::move(runtimeDir)),
      name_(std::move(name)),
      lock_(QDir(dir_).filePath(name_ + QStringLiteral(".lock"))) {
    // Never stale by age: a long-running instance keeps its lock. A dead owner makes it stale.
    lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
    lock_.unlock();
}

void SingleInstance::stopAnswering() {
    if (server_) server_->close();
}

bool SingleInstance::isPrivateFolder(const QString& path) {
    struct stat st {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

namespace {

// The folder made if missing; usable only when it is this user's alone. A folder another user made
// under that name, or one that was open to others, is never taken: someone could have put a socket
// of their own in it and read every later start's arguments.
bool privateFolderAt(const QString& path) {
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) return false;
    return SingleInstance::isPrivateFolder(path);
}

}  // namespace

QString SingleInstance::defaultRuntimeDir() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (isPrivateFolder(runtime)) return runtime;
    const QString temporary = QDir::temp().filePath(QStringLiteral("lintra-%1").arg(::getuid()));
    if (privateFolderAt(temporary)) return temporary;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty() && QDir().mkpath(cache)) {
        const QString own = QDir(cache).filePath(QStringLiteral("lintra-%1").arg(::getuid()));
        if (privateFolderAt(own)) {
            qWarning("Lintra: %s is not this user's alone; using %s", qPrintable(temporary), qPrintable(own));
            return own;
        }
    }
    qWarning("Lintra: %s is not this user's alone, and no private folder could be made", qPrintable(temporary));
    return {};
}

SingleInstance::Claim SingleInstance::claim(const QStringList& arguments, int answerTimeoutMs) {
    QDir().mkpath(dir_);
    if (!isPrivateFolder(dir_)) {
        qWarning("Lintra: %s is not this user's alone (its owner or its permissions); not started",
                 qPrintable(dir_.isEmpty() ? QStringLiteral("the runtime folder") : dir_));
        return Claim::unsafeFolder;
    }
    // The lock is read to judge its owner; a pipe in its place would never open, and the start would hang.
    const QString lockPath = QDir(dir_).filePath(name_ + QStringLiteral(".lock"));
    struct stat st {};
    if (::lstat(QFile::encodeName(lockPath).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        qWarning("Lintra: %s is not a regular file; remove it to start", qPrintable(lockPath));
        return Claim::failed;
    }
    if (lock_.tryLock(0)) return listen() ? Claim::primary : Claim::failed;
    return handOver(arguments, answerTimeoutMs);
}

bool SingleInstance::listen() {
    const QString path = QDir(dir_).filePath(name_ + QStringLiteral(".socket"));
    // The lock is ours, so a socket file left there belongs to a dead instance.
    QLocalServer::removeServer(path);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    return server_->listen(path);
}

void SingleInstance::onConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(*socket)) {
            socket->abort();
            continue;
        }
        // A start says its line at once; a peer that holds the connection open says nothing more.
        QTimer::singleShot(idleTimeoutMs_, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > kMaxMessageBytes) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine()) return;
            const QByteArray line = socket->readLine(kMaxMessageBytes);
            const QJsonDocument doc = QJsonDocument::fromJson(line);
            if (!doc.isArray()) {
                socket->abort();
                return;
            }
            QStringList args;
            for (const QJsonValue& v : doc.array())
                if (v.isString()) args << v.toString();
            socket->write(kAck);
            socket->flush();
            socket->disconnectFromServer();
            emit activated(args);
        });
    }
}

SingleInstance::Claim SingleInstance::handOver(const QStringList& arguments, int answerTimeoutMs) {
    const QString path = QDir(dir_).filePath(name_ + QStringLiteral(".socket"));
    const QByteArray message = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n';
    if (message.size() > kMaxMessageBytes) return Claim::argumentsTooLong;
    QDeadlineTimer deadline(answerTimeoutMs);
    auto left = [&deadline] { return static_cast<int>(std::max<qint64>(1, deadline.remainingTime())); };
    // The running instance may still be starting, before it listens, or quitting, after it stopped
    // answering: try both ways until the deadline.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (socket.waitForConnected(left())) {
            // Only a listener of this user's hears the arguments.
            if (!peerIsThisUser(socket)) return Claim::unsafeFolder;
            socket.write(message);
            QByteArray answer;
            while (!answer.endsWith('\n') && answer.size() <= kAck.size() && socket.waitForReadyRead(left()))
                answer += socket.readAll();
            if (answer == kAck) return Claim::handedOver;
            // Closed without an answer: the owner went away mid-way, so its lock may be free now.
        }
        // The owner may have ended since: then the lock is free to take over.
        if (lock_.tryLock(0)) return listen() ? Claim::primary : Claim::failed;
        QThread::msleep(50);
    }
    return Claim::failed;
}

}  // namespace lintra
