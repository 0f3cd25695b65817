#pragma once
// A hostile link of the test's own between Lintra and the fake gateway: it passes every byte both
// ways, cuts each session socket a set time after the gateway accepted its upgrade, can slip one
// huge interim text frame in after the gateway's first, can put a frame that is not UTF-8 before
// the gateway's first, hold back every frame the gateway sends, silence the sockets open so far,
// or pass each frame twice. It runs on a thread of its own, since the test's thread waits on
// processes without an event loop.

#include <QByteArray>
#include <QRegularExpression>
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
    // When above 0: after the first interim text frame the gateway sends, a frame of the same
    // message whose text is this many bytes goes to Lintra, once.
    std::atomic<int> injectInterimBytes{0};
    std::atomic<int> injected{0};
    // While true, each session socket gets a text frame that is not UTF-8 before the gateway's
    // first frame, which Lintra answers by closing the socket (1007): no answer ever gets through.
    std::atomic<bool> poisonEachSocket{false};
    std::atomic<int> poisoned{0};
    // While true, nothing the gateway sends on a session socket after its upgrade gets through.
    std::atomic<bool> withholdAnswers{false};
    // While true, each whole text frame the gateway sends reaches Lintra twice, as through a relay
    // that repeats what it passes. Read as each frame starts.
    std::atomic<bool> repeatEachFrame{false};
    std::atomic<int> repeated{0};
    // Sockets whose upgrade was numbered up to this (from 1, in the order of `upgrades`) get
    // nothing more of the gateway's, while their connection stays open: a peer gone silent.
    std::atomic<int> silenceUpTo{0};
    // The interim texts of the gateway's passed whole.
    std::atomic<int> interims{0};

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
        // The gateway's frames, read as they pass: the header being read, the payload bytes left
        // of the current frame, and the start of a text frame's payload.
        QByteArray header;
        qint64 left = 0;
        bool text = false;
        QByteArray start;
        // The current frame whole, header and payload, while it is to be repeated.
        QByteArray copy;
        bool repeat = false;
        int number = 0;  // the socket's place among the upgrades
    };

    static QByteArray textFrame(const QByteArray& payload) {
        QByteArray f;
        f.append(char(0x81));
        f.append(char(127));
        for (int i = 7; i >= 0; --i) f.append(char((quint64(payload.size()) >> (8 * i)) & 0xFF));
        return f + payload;
    }

    // A frame of the gateway has passed whole: it goes again when frames are repeated, and after
    // the first interim text the huge one goes.
    void frameEnded(Pair& p) {
        if (p.repeat) {
            p.client->write(p.copy);
            ++repeated;
            p.copy.clear();
            p.repeat = false;
        }
        if (p.text && p.start.contains("\"stt_interim\"")) ++interims;
        if (!p.text || injectInterimBytes.load() <= 0 || injected.load() > 0 || !p.start.contains("\"stt_interim\"")) return;
        static const QRegularExpression index(QStringLiteral("\"msg_index\":(\\d+)"));
        const auto m = index.match(QString::fromLatin1(p.start));
        if (!m.hasMatch()) return;
        ++injected;
        const QByteArray payload = QByteArrayLiteral("{\"type\":\"stt_interim\",\"msg_index\":") + m.captured(1).toLatin1() +
                                   QByteArrayLiteral(",\"delta\":\"") + QByteArray(injectInterimBytes.load(), 'w') +
                                   QByteArrayLiteral("\"}");
        p.client->write(textFrame(payload));
    }

    // Passes the gateway's frames on, minding where each ends.
    void passFrames(Pair& p, QByteArray data) {
        while (!data.isEmpty()) {
            if (p.left == 0) {
                p.header += data;
                data.clear();
                if (p.header.size() < 2) return;
                const int len7 = std::uint8_t(p.header[1]) & 0x7F;
                const int need = 2 + (len7 == 126 ? 2 : len7 == 127 ? 8 : 0) + ((std::uint8_t(p.header[1]) & 0x80) ? 4 : 0);
                if (p.header.size() < need) return;
                qint64 length = len7;
                if (len7 == 126) length = (qint64(std::uint8_t(p.header[2])) << 8) | std::uint8_t(p.header[3]);
                if (len7 == 127) {
                    length = 0;
                    for (int i = 0; i < 8; ++i) length = (length << 8) | std::uint8_t(p.header[2 + i]);
                }
                p.text = (std::uint8_t(p.header[0]) & 0x0F) == 0x1;
                p.start.clear();
                // A whole text frame (no fragments, no extension bits) is repeated as it stands.
                p.repeat = repeatEachFrame.load() && std::uint8_t(p.header[0]) == 0x81;
                p.copy = p.repeat ? p.header.left(need) : QByteArray();
                p.client->write(p.header.left(need));
                data = p.header.mid(need);
                p.header.clear();
                p.left = length;
                if (p.left == 0) frameEnded(p);
                continue;
            }
            const qint64 n = std::min<qint64>(p.left, data.size());
            if (p.text && p.start.size() < 256) p.start += data.left(std::min<qint64>(n, 256 - p.start.size()));
            if (p.repeat) p.copy += data.left(n);
            p.client->write(data.left(n));
            data = data.mid(n);
            p.left -= n;
            if (p.left == 0) frameEnded(p);
        }
    }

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
            QByteArray bytes = pair->up->readAll();
            if (!pair->client) return;
            if (pair->opened) {
                if (withholdAnswers.load() || pair->number <= silenceUpTo.load()) return;
                passFrames(*pair, bytes);
                return;
            }
            if (pair->upgrade && bytes.startsWith("HTTP/1.1 101")) {
                pair->opened = true;
                pair->number = ++upgrades;
                if (const int ms = cutAfterMs.load(); ms >= 0) {
                    QTimer::singleShot(ms, pair->client, [this, pair] {
                        ++cuts;
                        if (pair->up) pair->up->abort();
                        if (pair->client) pair->client->abort();
                    });
                }
                // The answer's head passes as it is; what follows it is frames.
                const qsizetype end = bytes.indexOf("\r\n\r\n");
                if (end >= 0) {
                    pair->client->write(bytes.left(end + 4));
                    if (poisonEachSocket.load()) {
                        ++poisoned;
                        pair->client->write(QByteArray::fromHex("8104c328a0a1"));
                    }
                    if (!withholdAnswers.load()) passFrames(*pair, bytes.mid(end + 4));
                    return;
                }
            }
            pair->client->write(bytes);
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
