#pragma once
// An X server of the test's own (Xvfb), so a process test shows its windows on xcb with the
// renderer a desktop user gets.

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

namespace lintra::test {

class XDisplay {
public:
    // Starts the server at `size` ("2560x1080"); name() is empty when it did not come up in 10 s.
    explicit XDisplay(const QString& size = QStringLiteral("2560x1080")) {
        if (!dir_.isValid()) return;
        const QString file = dir_.filePath("display");
        // The server writes its display number to the descriptor it is handed.
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) return;
        server_.setChildProcessModifier([fd] { ::dup2(fd, 3); });
        server_.setStandardOutputFile(QProcess::nullDevice());
        server_.setStandardErrorFile(QProcess::nullDevice());
        server_.start(QStringLiteral("Xvfb"), {"-displayfd", "3", "-screen", "0", size + "x24", "-nolisten", "tcp"});
        ::close(fd);
        if (!server_.waitForStarted(5000)) return;
        QElapsedTimer wall;
        wall.start();
        while (wall.elapsed() < 10000 && server_.state() == QProcess::Running) {
            QFile f(file);
            // The number is written with its newline once the server takes clients.
            const QByteArray line = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            bool ok = false;
            const int n = line.trimmed().toInt(&ok);
            if (line.endsWith('\n') && ok) {
                name_ = QStringLiteral(":%1").arg(n);
                return;
            }
            server_.waitForFinished(100);
        }
    }
    ~XDisplay() {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(5000)) server_.kill();
            server_.waitForFinished(5000);
        }
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    const QString& name() const { return name_; }

private:
    QTemporaryDir dir_;
    QProcess server_;
    QString name_;
};

}  // namespace lintra::test
