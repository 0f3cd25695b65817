#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace lintra::test {

// A one-file-per-path HTTP/1.1 server on 127.0.0.1 at a port the system picks; counts requests.
class LocalHttpServer : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        // A Content-Length that differs from the body (to imitate a lying server); -1: the body's.
        qint64 contentLength = -1;
        // Never answer (a stalled host).
        bool hold = false;
    };

    LocalHttpServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (auto* s = server_.nextPendingConnection()) serve(s);
        });
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/fonts/").arg(server_.serverPort()); }
    void put(const QString& path, Answer a) { answers_[path] = std::move(a); }
    int requests() const { return requests_; }
    int requestsFor(const QString& path) const { return perPath_.value(path); }

private:
    void serve(QTcpSocket* s) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
            buffer->append(s->readAll());
            if (!buffer->contains("\r\n\r\n")) return;
            const QList<QByteArray> line = buffer->left(buffer->indexOf("\r\n")).split(' ');
            buffer->clear();
            const QString path = line.size() >= 2 ? QString::fromUtf8(line[1]) : QString();
            ++requests_;
            ++perPath_[path];
            const Answer a = answers_.value(path, Answer{404, "not here", -1});
            if (a.hold) return;
            QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + (a.status == 200 ? " OK" : " Error") + "\r\n";
            head += "Content-Type: font/ttf\r\nConnection: close\r\n";
            head += "Content-Length: " + QByteArray::number(a.contentLength >= 0 ? a.contentLength : a.body.size()) + "\r\n\r\n";
            s->write(head + a.body);
            s->flush();
            s->disconnectFromHost();
        });
    }

    QTcpServer server_;
    QHash<QString, Answer> answers_;
    QHash<QString, int> perPath_;
    int requests_ = 0;
};

}  // namespace lintra::test
