#pragma once
// A TLS server on 127.0.0.1 with a certificate it signed itself, made by openssl for the test, as
// an intercepting proxy presents one: a client that verifies certificates refuses it. It speaks
// TLS on every connection and nothing more. Make it once the application object exists: TLS looks
// for its backend once, in the application.

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lintra::test {

class SelfSignedTlsServer : public QTcpServer {
public:
    // False, with the reason added as a test failure, when no certificate could be made.
    bool start() {
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty()) {
            ADD_FAILURE() << "openssl makes the test's certificate";
            return false;
        }
        QProcess make;
        make.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                             "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", dir_.filePath("key.pem"), "-out",
                             dir_.filePath("cert.pem")});
        if (!make.waitForFinished(60000) || make.exitStatus() != QProcess::NormalExit || make.exitCode() != 0) {
            ADD_FAILURE() << "openssl made no certificate: " << make.readAllStandardError().toStdString();
            return false;
        }
        QFile cert(dir_.filePath("cert.pem"));
        QFile key(dir_.filePath("key.pem"));
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "the certificate openssl made cannot be read";
            return false;
        }
        tls_ = QSslConfiguration::defaultConfiguration();
        tls_.setLocalCertificate(QSslCertificate(cert.readAll()));
        tls_.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
        return listen(QHostAddress::LocalHost);
    }
    QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(serverPort()); }

protected:
    void incomingConnection(qintptr fd) override {
        auto* socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(fd)) return;
        socket->setSslConfiguration(tls_);
        socket->startServerEncryption();
    }

private:
    QTemporaryDir dir_;
    QSslConfiguration tls_;
};

}  // namespace lintra::test
