#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lintra::test {

using HeaderPairs = std::vector<std::pair<QByteArray, QByteArray>>;

// One request as it reached the server, kept so tests can assert what the client sent.
struct RecordedRequest {
    int sequence = 0;      // 1 for the first request the server saw
    int connectionId = 0;  // which TCP connection carried it
    QByteArray method;
    QByteArray target;  // path and query as sent
    QString path;
    QUrlQuery query;
    HeaderPairs headers;  // in the order and case they arrived
    QByteArray body;

    std::optional<QByteArray> header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const { return header(name).has_value(); }
    // The body parsed as JSON, keys in their order; throws on text that is not JSON.
    nlohmann::ordered_json json() const;
    // The top-level keys of a JSON object body, in order.
    std::vector<std::string> jsonKeys() const;

    struct FormPart {
        QString name;
        std::optional<QString> fileName;
        QByteArray contentType;
        QByteArray data;
    };
    // The parts of a multipart/form-data body, in order; empty for any other body.
    std::vector<FormPart> formParts() const;
};

// The answer side of one request. Exactly one of respond, startStream/finishStream or drop ends
// it; a responder that goes away unanswered drops the connection.
class FakeResponder {
public:
    virtual ~FakeResponder() = default;
    virtual void respond(int status, const HeaderPairs& headers, const QByteArray& body) = 0;
    // A chunked answer: the head now, blocks with writeChunk, then finishStream.
    virtual void startStream(int status, const HeaderPairs& headers) = 0;
    virtual void writeChunk(const QByteArray& bytes) = 0;
    virtual void finishStream() = 0;
    // Bytes as they are, for answers no well-behaved server would give; end with drop().
    virtual void writeRaw(const QByteArray& bytes) = 0;
    // Closes the connection without (the rest of) an answer.
    virtual void drop() = 0;
    virtual bool isOpen() const = 0;
};

// A small HTTP/1.1 server on 127.0.0.1 with a random port, written out by hand so a test can
// shape every byte of an answer: delays, chunked streams, drops and malformed bodies.
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const RecordedRequest&, std::shared_ptr<FakeResponder>)>;
    // Receives a socket whose upgrade request is still unread; returns false to leave it to HTTP.
    using UpgradeHandler = std::function<bool(QTcpSocket*, const RecordedRequest& head)>;

    explicit FakeHttpServer(QObject* parent = nullptr);
    ~FakeHttpServer() override;

    bool listen();
    quint16 port() const { return server_.serverPort(); }
    QString baseUrl() const;

    void setHandler(Handler h) { handler_ = std::move(h); }
    void setUpgradeHandler(UpgradeHandler h) { upgrade_ = std::move(h); }

    const std::vector<RecordedRequest>& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }
    int connectionCount() const { return connections_; }

signals:
    void requestReceived(const lintra::test::RecordedRequest& request);

private:
    class Connection;
    void accept();
    void dispatch(RecordedRequest request, std::shared_ptr<FakeResponder> responder);

    QTcpServer server_;
    Handler handler_;
    UpgradeHandler upgrade_;
    std::vector<RecordedRequest> requests_;
    int connections_ = 0;
    int sequence_ = 0;
};

QByteArray reasonPhrase(int status);

}  // namespace lintra::test
