/*
 * Turns Qt's reachability into lists of connection kinds, through a one-shot check() and a changed
 * signal. The system link and the simulated one share that interface, and readers reduce a report
 * to link or no link with reportsNoLink().
 */
#include "platform/network_link/network_link.h"

#include <QNetworkInformation>
#include <QPointer>

namespace lintra {

// One kind other than "none" is enough for a link: {"none", "local"} gives false.
bool reportsNoLink(const ConnectivityReport& report) {
    for (const QString& kind : report)
        if (kind != kConnectionNone) return false;
    return true;
}

namespace {

// Unknown reachability is not "none": a backend that cannot tell must not cut the device off.
ConnectivityReport reportOf(QNetworkInformation::Reachability r) {
    switch (r) {
    // Only Disconnected becomes "none"; a network that reaches no further than the local net or
    // site still counts as a link.
    case QNetworkInformation::Reachability::Disconnected:
        return {kConnectionNone};
    case QNetworkInformation::Reachability::Local:
        return {QStringLiteral("local")};
    case QNetworkInformation::Reachability::Site:
        return {QStringLiteral("site")};
    case QNetworkInformation::Reachability::Online:
        return {QStringLiteral("online")};
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
    return {QStringLiteral("other")};
}

// Qt's network information is one object per process; each link only listens to it.
QNetworkInformation* systemInformation() {
    if (auto* info = QNetworkInformation::instance()) return info;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        QNetworkInformation::loadDefaultBackend();
    }
    auto* info = QNetworkInformation::instance();
    // A backend loaded by default may lack reachability; it is treated like no backend, so check()
    // fails instead of answering from it.
    if (info && !info->supports(QNetworkInformation::Feature::Reachability)) return nullptr;
    return info;
}

class QtNetworkLink final : public NetworkLink {
public:
    QtNetworkLink() : info_(systemInformation()) {
        if (!info_) return;
        connect(info_, &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability r) { emit changed(reportOf(r)); });
    }

    QCoro::Task<ConnectivityReport> check() override {
        // Thrown inside the coroutine, so the caller meets it when awaiting the task.
        if (!info_) throw NetworkLinkError("the system offers no reachability information");
        co_return reportOf(info_->reachability());
    }

private:
    // Becomes null when Qt destroys the shared object, so a later check() throws instead of using
    // a dangling pointer.
    QPointer<QNetworkInformation> info_;
};

}  // namespace

std::unique_ptr<NetworkLink> makeSystemNetworkLink() { return std::make_unique<QtNetworkLink>(); }

QCoro::Task<ConnectivityReport> SimulatedNetworkLink::check() {
    // Failing checks count too. Queued failures are used up in order, one per check.
    ++checks_;
    if (!failures_.empty()) {
        const QString reason = failures_.front();
        failures_.pop_front();
        throw NetworkLinkError(reason.toStdString());
    }
    ConnectivityReport now = current_;  // a copy: returning the member itself would move it out
    co_return now;
}

void SimulatedNetworkLink::report(ConnectivityReport report) {
    // Stored before the signal, so a slot that reads current() sees the new report.
    current_ = std::move(report);
    emit changed(current_);
}

void SimulatedNetworkLink::failNextCheck(QString reason) { failures_.push_back(std::move(reason)); }

}  // namespace lintra
