/*
 * Answers a requested path with what a test put there, on top of FakeHttpServer. Paths are given
 * from the root: baseUrl() already ends in "/fonts/", so the catalog file "a.ttf" is put as
 * "/fonts/a.ttf".
 */
#pragma once

#include "tests/support/fake_gateway/fake_http_server.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace lintra::test {

// Font files served one per path by the tests' HTTP server on 127.0.0.1; counts requests.
class LocalHttpServer {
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
        server_.listen();
        // The handler captures this, so the object must stay where it was made.
        server_.setHandler([this](const RecordedRequest& r, std::shared_ptr<FakeResponder> out) {
            // A path nobody put gets a 404, and its request is counted like the others.
            const Answer a = answers_.value(QString::fromUtf8(r.target), Answer{404, "not here", -1});
            if (a.hold) {
                // Keeping the responder keeps the request open; it is let go when this object is
                // destroyed.
                held_.push_back(std::move(out));
                return;
            }
            if (a.contentLength < 0) {
                out->respond(a.status, {{"Content-Type", "font/ttf"}}, a.body);
                return;
            }
            // Written out by hand so that Content-Length can differ from the size of the body.
            out->writeRaw("HTTP/1.1 " + QByteArray::number(a.status) + " " + reasonPhrase(a.status) +
                          "\r\nContent-Type: font/ttf\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(a.contentLength) + "\r\n\r\n" + a.body);
            // Ends the connection, so a client promised more bytes sees the body break off instead
            // of waiting.
            out->drop();
        });
    }

    QString baseUrl() const { return server_.baseUrl() + QStringLiteral("/fonts/"); }
    void put(const QString& path, Answer a) { answers_[path] = std::move(a); }
    int requests() const { return int(server_.requests().size()); }
    // Compares the whole request target, a query included.
    int requestsFor(const QString& path) const {
        int n = 0;
        for (const RecordedRequest& r : server_.requests()) n += QString::fromUtf8(r.target) == path ? 1 : 0;
        return n;
    }

private:
    FakeHttpServer server_;
    QHash<QString, Answer> answers_;
    std::vector<std::shared_ptr<FakeResponder>> held_;
};

}  // namespace lintra::test
