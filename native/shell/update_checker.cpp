/*
 * Fetches an update feed over HTTPS, parses it into items and reports to the delegate; it neither
 * downloads nor installs an update. Both start and checkForUpdates lead to check, whose finished
 * request goes to feedLoaded and from there to parseAppcast. Items that do not suit this system
 * are kept in the list and only flagged, so choosing among them is left to the receiver. The kind
 * number travels with the request and comes back when the cycle ends.
 */
#include "native/shell/update_checker.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QUrl>
#include <QXmlStreamReader>

namespace lintra {

namespace {
// The feed's own elements and attributes sit in a namespace of the feed's choosing; they are
// matched by their local names.
QString feedAttribute(const QXmlStreamAttributes& attributes, QLatin1String name) {
    for (const QXmlStreamAttribute& a : attributes)
        if (!a.namespaceUri().isEmpty() && a.name() == name) return a.value().toString();
    return {};
}
// Tells an absent attribute from an empty one, which feedAttribute alone cannot, as both give an
// empty string.
bool hasFeedAttribute(const QXmlStreamAttributes& attributes, QLatin1String name) {
    for (const QXmlStreamAttribute& a : attributes)
        if (!a.namespaceUri().isEmpty() && a.name() == name) return true;
    return false;
}
// Feeds of any size are refused beyond this; an appcast is a few kilobytes.
constexpr qint64 kMaxFeedBytes = 4 * 1024 * 1024;
}  // namespace

UpdateSystemFacts UpdateSystemFacts::current(const QString& installedBuild) {
    // On an x86_64 machine the architecture comparison gives false, so items that require arm64
    // are flagged as unsuitable there.
    return UpdateSystemFacts{QStringLiteral("linux"), QSysInfo::productVersion(),
                             QSysInfo::currentCpuArchitecture() == QLatin1String("arm64"), installedBuild};
}

std::optional<std::vector<AppcastItem>> parseAppcast(const QByteArray& xml, const UpdateSystemFacts& facts) {
    QXmlStreamReader r(xml);
    std::vector<AppcastItem> items;
    bool sawChannel = false;
    while (!r.atEnd()) {
        r.readNext();
        if (!r.isStartElement()) continue;
        // Only an un-namespaced channel marks the document as a feed; the namespaced element of
        // the same name inside an item is that item's own channel.
        if (r.name() == QLatin1String("channel") && r.namespaceUri().isEmpty()) sawChannel = true;
        if (r.name() != QLatin1String("item") || !r.namespaceUri().isEmpty()) continue;

        AppcastItem item;
        // Stands when no enclosure names a system. With facts.osName "linux", such an item gets
        // isMacOsUpdate false, while one with os="linux" gets true: the flag means "for this
        // system".
        QString os = QStringLiteral("macos");
        bool hasEnclosure = false, informational = false;
        std::optional<QString> minimumUpdate, hardware;
        // Reads on until the item's end tag. The atEnd test also stops the loop when the XML
        // breaks off or is malformed, and the error check after the outer loop then rejects the
        // whole feed.
        while (!(r.isEndElement() && r.name() == QLatin1String("item")) && !r.atEnd()) {
            r.readNext();
            if (!r.isStartElement()) continue;
            const bool ns = !r.namespaceUri().isEmpty();
            // A view into the reader's current token, valid only until the reader moves on; each
            // branch therefore compares it before calling readElementText.
            const QStringView name = r.name();
            if (!ns && name == QLatin1String("enclosure")) {
                hasEnclosure = true;
                const auto a = r.attributes();
                if (hasFeedAttribute(a, QLatin1String("os"))) os = feedAttribute(a, QLatin1String("os"));
                // The version element wins over this attribute in either order: with 119 here and
                // 120 in the element, the result is 120, because the element assigns
                // unconditionally and the attribute only fills an empty string.
                if (hasFeedAttribute(a, QLatin1String("version")) && item.versionString.isEmpty())
                    item.versionString = feedAttribute(a, QLatin1String("version"));
                if (hasFeedAttribute(a, QLatin1String("deltaFrom"))) item.isDeltaUpdate = true;
            } else if (ns && name == QLatin1String("version")) {
                item.versionString = r.readElementText().trimmed();
            } else if (ns && name == QLatin1String("channel")) {
                item.channel = r.readElementText().trimmed();
            } else if (ns && name == QLatin1String("minimumSystemVersion")) {
                item.minimumSystemVersion = r.readElementText().trimmed();
            } else if (ns && name == QLatin1String("minimumUpdateVersion")) {
                minimumUpdate = r.readElementText().trimmed();
            } else if (ns && name == QLatin1String("hardwareRequirements")) {
                hardware = r.readElementText().trimmed();
            } else if (ns && name == QLatin1String("informationalUpdate")) {
                informational = true;
            }
        }
        item.isMacOsUpdate = os == facts.osName;
        // Without an enclosure there is nothing to download, so the item can only inform.
        item.isInformationOnlyUpdate = informational || !hasEnclosure;
        // A requirement the item does not state counts as met, here and in the two checks below.
        item.minimumUpdateVersionIsOK = !minimumUpdate || compareNumericStrings(facts.installedBuild, *minimumUpdate) >= 0;
        item.arm64HardwareRequirementIsOK = !hardware || !hardware->contains(QLatin1String("arm64")) || facts.arm64;
        item.minimumOperatingSystemVersionIsOK =
            !item.minimumSystemVersion || compareNumericStrings(facts.osVersion, *item.minimumSystemVersion) >= 0;
        items.push_back(std::move(item));
    }
    // A channel without items is a valid, empty result; nullopt is kept for malformed XML or a
    // document without a channel.
    if (r.hasError() || !sawChannel) return std::nullopt;
    return items;
}

UpdateChecker::UpdateChecker(QString feedUrl, UpdateSystemFacts facts, Delegate delegate)
    : feedUrl_(std::move(feedUrl)), facts_(std::move(facts)), delegate_(std::move(delegate)) {}

UpdateChecker::~UpdateChecker() = default;

// Runs the automatic check at most once, as kind 0; checkForUpdates has no such guard and passes
// kind 1.
void UpdateChecker::start() {
    if (started_) return;
    started_ = true;
    check(0);
}

void UpdateChecker::checkForUpdates() { check(1); }

void UpdateChecker::check(int kind) {
    const QUrl url(feedUrl_);
    // Only a feed over HTTPS is read: what it says decides what the user is told.
    if (feedUrl_.isEmpty() || !url.isValid() || url.scheme() != QLatin1String("https")) return;
    // Made on the first check that has a usable address, then reused.
    if (!network_) network_ = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    // In milliseconds: a transfer that stalls for 30 seconds is aborted and arrives in the handler
    // below as a network error.
    request.setTransferTimeout(30000);
    QNetworkReply* reply = network_->get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, kind] {
        // The reply is still emitting its signal here, so its deletion is left to the event loop.
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            if (delegate_.didFinishUpdateCycle)
                delegate_.didFinishUpdateCycle(kind, UpdateError{kUpdateErrorDomain, kUpdateErrorNetwork, reply->errorString()});
            return;
        }
        // Reads at most 4,194,304 bytes. A longer feed is cut off there, which normally leaves the
        // XML unfinished and so ends as an unreadable feed.
        feedLoaded(kind, reply->read(kMaxFeedBytes));
    });
}

void UpdateChecker::feedLoaded(int kind, const QByteArray& body) {
    const auto items = parseAppcast(body, facts_);
    if (!items) {
        if (delegate_.didFinishUpdateCycle)
            delegate_.didFinishUpdateCycle(kind, UpdateError{kUpdateErrorDomain, kUpdateErrorFeed,
                                                             QStringLiteral("The update feed could not be read.")});
        return;
    }
    // The items go out before the cycle is reported as ended, so a receiver has them by then. An
    // empty list is delivered too.
    if (delegate_.didFinishLoadingAppcast) delegate_.didFinishLoadingAppcast(*items);
    // Nothing is ever installed here, so every cycle ends as one without an update.
    if (delegate_.didFinishUpdateCycle)
        delegate_.didFinishUpdateCycle(kind, UpdateError{kUpdateErrorDomain, kUpdateErrorNoUpdate,
                                                         QStringLiteral("No update is installed by the application.")});
}

}  // namespace lintra
