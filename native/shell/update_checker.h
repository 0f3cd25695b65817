#pragma once
// The update checker: reads the update feed (its address is a build setting) and hands the
// judged items to its delegate. It never downloads or installs anything; updates come through
// the system's packages.

#include "native/shell/update_floor.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QNetworkAccessManager;

namespace lintra {

// What the checker knows of this machine to judge an item.
struct UpdateSystemFacts {
    QString osName;       // the feed's "os" of this system: "linux"
    QString osVersion;    // compared with an item's minimum system version
    bool arm64 = false;
    QString installedBuild;
    static UpdateSystemFacts current(const QString& installedBuild);
};

// A failed check, as a platform error: its domain, code and text.
struct UpdateError {
    QString domain;
    int code = 0;
    QString description;
};

inline constexpr const char* kUpdateErrorDomain = "lintra.update";
inline constexpr int kUpdateErrorNoUpdate = 1001;
inline constexpr int kUpdateErrorCancelled = 4007;
inline constexpr int kUpdateErrorFeed = 2001;
inline constexpr int kUpdateErrorNetwork = 2002;

// Items of an appcast feed, judged on this machine; none when the feed is not such a document.
std::optional<std::vector<AppcastItem>> parseAppcast(const QByteArray& xml, const UpdateSystemFacts& facts);

class UpdateChecker {
public:
    struct Delegate {
        std::function<void(const std::vector<AppcastItem>&)> didFinishLoadingAppcast;
        // The kind of check (0 scheduled, 1 by the user) and the error, when it failed.
        std::function<void(int kind, const std::optional<UpdateError>&)> didFinishUpdateCycle;
    };

    UpdateChecker(QString feedUrl, UpdateSystemFacts facts, Delegate delegate);
    ~UpdateChecker();

    // Checks once now when a feed address is set.
    void start();
    // "Check for Updates…".
    void checkForUpdates();
    bool started() const { return started_; }

    // A loaded feed, as the network would hand it over.
    void feedLoaded(int kind, const QByteArray& body);

private:
    void check(int kind);

    QString feedUrl_;
    UpdateSystemFacts facts_;
    Delegate delegate_;
    std::unique_ptr<QNetworkAccessManager> network_;
    bool started_ = false;
};

}  // namespace lintra
