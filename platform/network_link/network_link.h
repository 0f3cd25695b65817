#pragma once
// What the operating system says about the network link: a stream of reports and a one-shot
// check. A report is a list of connection kinds; only "none" versus any other kind means
// anything to the readers, so the backends report ["none"] for no link and ["other"] (or a more
// precise kind when they know it) otherwise.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>

#include <deque>
#include <memory>
#include <stdexcept>

namespace lintra {

using ConnectivityReport = QStringList;

inline const QString kConnectionNone = QStringLiteral("none");

// True when the report names no kind other than "none" (an empty report included).
bool reportsNoLink(const ConnectivityReport& report);

class NetworkLinkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class NetworkLink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~NetworkLink() override = default;

    // The link as it is now; throws NetworkLinkError when the system cannot tell.
    virtual QCoro::Task<ConnectivityReport> check() = 0;

signals:
    // Every change the system reports, in order.
    void changed(const lintra::ConnectivityReport& report);
    // The system's source of reports failed; reports may still follow.
    void failed(const QString& reason);
};

// The system's link through Qt's network information; without a backend that knows the
// reachability every check fails and no change is ever reported.
std::unique_ptr<NetworkLink> makeSystemNetworkLink();

// A link a test or a demo drives by hand. Checks answer the current report, or fail while a
// failure is queued.
class SimulatedNetworkLink final : public NetworkLink {
    Q_OBJECT
public:
    explicit SimulatedNetworkLink(ConnectivityReport initial = {QStringLiteral("wifi")}) : current_(std::move(initial)) {}

    QCoro::Task<ConnectivityReport> check() override;

    // Makes `report` current and announces it.
    void report(ConnectivityReport report);
    // The next check fails.
    void failNextCheck(QString reason = QStringLiteral("no link information"));
    // Announces a failure of the source.
    void failSource(const QString& reason) { emit failed(reason); }

    const ConnectivityReport& current() const { return current_; }
    int checks() const { return checks_; }

private:
    ConnectivityReport current_;
    std::deque<QString> failures_;
    int checks_ = 0;
};

}  // namespace lintra
