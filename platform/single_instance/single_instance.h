#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace lintra {

// One main window per user session. The first start holds a lock and listens on a local socket
// in the user's runtime folder; a later start hands its arguments to it and ends. A lock left by
// a crashed instance is taken over, so a crash never blocks the next start.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        primary,     // this process is the one instance; `activated` reports later starts
        handedOver,  // another instance runs and took the arguments: end this process
        failed,      // another instance holds the lock but did not answer in time
        unsafeFolder,      // the folder is not this user's alone, or another user listens in it
        argumentsTooLong,  // more than a hand-over carries; nothing was sent
    };

    // `runtimeDir` is private to the user (XDG_RUNTIME_DIR); `name` names lock and socket.
    explicit SingleInstance(QString runtimeDir, QString name = QStringLiteral("Lintra"), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Until `answerTimeoutMs` ends, a start keeps trying both the lock and the hand-over: an owner
    // that is quitting answers no more but holds the lock until it has saved and ended.
    Claim claim(const QStringList& arguments, int answerTimeoutMs = kClaimDeadlineMs);
    // Long enough for an owner's quit (its save has 2.0 s) and its end.
    static constexpr int kClaimDeadlineMs = 6000;

    // The owner begins to quit: later starts are not handed to it (it would end without them) but
    // wait for its lock.
    void stopAnswering();

    // The user's runtime folder, or a private folder beneath the temporary one when there is none,
    // or one in the user's cache when that one is another user's or open to others; empty when no
    // private folder can be had.
    static QString defaultRuntimeDir();
    // A folder of this user's alone: no link, owned by the user, closed to everyone else.
    static bool isPrivateFolder(const QString& path);

    // A connection that says nothing is let go after this long, so that idle peers hold no descriptors.
    void setIdleTimeoutMs(int ms) { idleTimeoutMs_ = ms; }
    static constexpr int kIdleTimeoutMs = 5000;
    // The most a hand-over carries: the arguments as one line of JSON.
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;

signals:
    // A later start handed over its arguments (without the program name).
    void activated(const QStringList& arguments);

private:
    void onConnection();
    bool listen();
    Claim handOver(const QStringList& arguments, int answerTimeoutMs);

    QString dir_;
    QString name_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
    int idleTimeoutMs_ = kIdleTimeoutMs;
};

}  // namespace lintra
