#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <sys/prctl.h>

#include <csignal>

namespace lintra::test {

// A session bus of the test's own (tests/support/private_bus/session.conf). It starts no service
// on demand, so only the daemons the test runs answer on it, whatever the machine has installed;
// it ends with the test's process.
class PrivateBus {
public:
    PrivateBus() = default;
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    ~PrivateBus() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
    }

    // The bus's address, or an empty text with `error` saying why it did not start.
    QString start(QString& error) {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            error = QStringLiteral("dbus-daemon is not installed (scripts/setup.sh --test installs it)");
            return {};
        }
        if (!dir_.isValid()) {
            error = QStringLiteral("no temporary folder for the bus");
            return {};
        }
        // A test that dies leaves no bus behind.
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start(daemon, {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                                QStringLiteral("--config-file=" LINTRA_PRIVATE_BUS_CONFIG),
                                QStringLiteral("--address=unix:dir=") + dir_.path()});
        if (!process_.waitForStarted(5000)) {
            error = QStringLiteral("dbus-daemon did not start: ") + process_.errorString();
            return {};
        }
        QByteArray address;
        QDeadlineTimer deadline(10'000);
        while (!address.contains('\n') && process_.state() == QProcess::Running && !deadline.hasExpired()) {
            process_.waitForReadyRead(100);
            address += process_.readAllStandardOutput();
        }
        address = address.trimmed();
        if (address.isEmpty()) {
            error = QStringLiteral("dbus-daemon printed no address: ") +
                    QString::fromLocal8Bit(process_.readAllStandardError());
            return {};
        }
        return QString::fromUtf8(address);
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
};

}  // namespace lintra::test
