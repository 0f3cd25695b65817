#pragma once
// A hostile link of the test's own between Lintra and the fake gateway: it passes every byte both
// ways, and cuts each session socket a set time after the gateway accepted its upgrade. It runs
// on a thread of its own, since the test's thread waits on processes without an event loop.

#include <QByteArray>
#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

namespace lintra::test {

class HostileLink {
public:
    // Milliseconds after a socket's upgrade at which it is cut, as by a link that drops; below 0,
    // sockets are left alone. Read as each socket opens.
    std::atomic<int> cutAfterMs{-1};
    std::atomic<int> upgrades{0};
    std::atomic<int> cuts{0};

    // Listens on 127.0.0.1 for connections to pass to `upstreamPort`; the port it listens on.
    quint16 start(quint16 upstreamPort) {
        upstream_ = upstreamPort;
        thread_.start();
        quint16 port = 0;
        worker_ = new QObject;
        worker_->moveToThread(&thread_);
        QMetaObject::invokeMethod(
            worker_,
            [this, &port] {
                server_ = new QTcpServer(worker_);
                QObject::connect(server_, &QTcpServer::newConnection, worker_, [this] {
                    while (QTcpSocket* client = server_->nextPendingConnection()) pass(client);
                });
                if (server_->listen(QHostAddress::LocalHost, 0)) port = server_->serverPort();
            },
            Qt::BlockingQueuedConnection);
        return port;
    }

    ~HostileLink() {
        if (worker_) QMetaObject::invokeMethod(worker_, [this] { delete worker_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

private:
    struct Pair {
        QPointer<QTcpSocket> client, up;
        QByteArray pending;  // what the client sent before the upstream connected
        bool upgrade = false, opened = false;
    };

    void pass(QTcpSocket* client) {
        auto pair = std::make_shared<Pair>();
        pair->client = client;
        auto* up = new QTcpSocket(client);
        pair->up = up;
        QObject::connect(up, &QTcpSocket::connected, client, [pair] {
            if (pair->up) pair->up->write(pair->pending);
            pair->pending.clear();
        });
        QObject::connect(client, &QTcpSocket::readyRead, client, [pair] {
            const QByteArray bytes = pair->client->readAll();
            if (!pair->opened && bytes.toLower().contains("upgrade: websocket")) pair->upgrade = true;
            if (pair->up && pair->up->state() == QAbstractSocket::ConnectedState) pair->up->write(bytes);
            else pair->pending += bytes;
        });
        QObject::connect(up, &QTcpSocket::readyRead, client, [this, pair] {
            const QByteArray bytes = pair->up->readAll();
            if (pair->upgrade && !pair->opened && bytes.startsWith("HTTP/1.1 101")) {
                pair->opened = true;
                ++upgrades;
                if (const int ms = cutAfterMs.load(); ms >= 0) {
                    QTimer::singleShot(ms, pair->client, [this, pair] {
                        ++cuts;
                        if (pair->up) pair->up->abort();
                        if (pair->client) pair->client->abort();
                    });
                }
            }
            if (pair->client) pair->client->write(bytes);
        });
        QObject::connect(up, &QTcpSocket::disconnected, client, [pair] {
            if (pair->client) pair->client->disconnectFromHost();
        });
        QObject::connect(client, &QTcpSocket::disconnected, client, [pair, client] {
            if (pair->up) pair->up->disconnectFromHost();
            client->deleteLater();
        });
        up->connectToHost(QHostAddress::LocalHost, upstream_);
    }

    quint16 upstream_ = 0;
    QThread thread_;
    QObject* worker_ = nullptr;
    QTcpServer* server_ = nullptr;
};

}  // namespace lintra::test
