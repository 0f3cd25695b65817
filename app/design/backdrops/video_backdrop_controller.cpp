/*
 * Decides whether a kept backdrop plays, downloads it when wanted, and keeps playheads in step
 * between windows. Changes to the address, the switches or the cache folder end in refresh(),
 * which announces a changed play state, starts a due download and arms the report timer; a
 * finished download returns there too. Reports leave through playheadReported and arrive through
 * the follow setters, where the sequence triggers the seek.
 */
#include "app/design/backdrops/video_backdrop_controller.h"

#include "app/design/qml/design_bridge.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "platform/files/regular_file.h"
#include "platform/state/container.h"
#include "platform/toolkit/async.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlEngine>

namespace lintra {

constexpr std::int64_t kReportEveryMs = 1000;

VideoBackdropController::VideoBackdropController(QObject* parent) : QObject(parent) {}

// Scheduler work may still hold a copy of the shared alive_ flag, so it is cleared before anything
// else is torn down.
VideoBackdropController::~VideoBackdropController() {
    *alive_ = false;
    // Aborting finishes the reply at once; nothing of this object may answer that any more.
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
    if (part_) {
        part_->close();
        QFile::remove(partPath_);
    }
}

void VideoBackdropController::componentComplete() {
    Container* engine = designEngineOf(qmlEngine(this));
    if (!engine) return;
    scheduler_ = &engine->scheduler();
    // On the next turn, so a folder set by the surrounding component wins and the engine's own
    // cache folder is looked up (and made) only when nobody set one.
    auto alive = alive_;
    scheduler_->post([this, alive, engine] {
        if (!*alive || !cacheDir_.isEmpty()) return;
        // The coroutine gets its values as parameters because those are copied into its frame;
        // captures would be gone with the temporary lambda once it suspends.
        spawn(*scheduler_, [](VideoBackdropController* self, std::shared_ptr<bool> alive, Container* c) -> QCoro::Task<> {
            const QString dir = co_await appStoragePaths(*c).videoBackdropCacheDir();
            // Both conditions are tested again, since during the wait the object may have been
            // destroyed or a folder set.
            if (*alive && self->cacheDir_.isEmpty()) self->setCacheDir(dir);
        }(this, alive, engine));
    });
    refresh();
}

void VideoBackdropController::setAddress(const QString& v) {
    if (address_ == v) return;
    address_ = v;
    // A failure belongs to one address; clearing it lets refresh() try the new one. A download
    // still running for the old address is not stopped here, but its result is dropped when it
    // finishes.
    failed_ = false;
    sizeBytes_ = 0;
    emit addressChanged();
    emit cacheChanged();
    emit downloadStateChanged();
    emit restartRequested();
    refresh();
}
void VideoBackdropController::setDownload(bool v) {
    if (download_ == v) return;
    download_ = v;
    emit downloadChanged();
    refresh();
}
void VideoBackdropController::setPlay(bool v) {
    if (play_ == v) return;
    play_ = v;
    emit playChanged();
    emit restartRequested();
    refresh();
}
void VideoBackdropController::setReports(bool v) {
    if (reports_ == v) return;
    reports_ = v;
    emit reportsChanged();
    refresh();
}
void VideoBackdropController::setFollowUrl(const QString& v) {
    if (follow_.url == v) return;
    follow_.url = v;
    emit followChanged();
}
void VideoBackdropController::setFollowPositionMs(qint64 v) {
    const std::optional<std::int64_t> p = v >= 0 ? std::optional<std::int64_t>(v) : std::nullopt;
    if (follow_.positionMs == p) return;
    follow_.positionMs = p;
    emit followChanged();
}
void VideoBackdropController::setFollowSeq(qint64 v) {
    // An unchanged sequence ends here, so a new address or position alone causes no seek.
    if (follow_.seq == v) return;
    follow_.seq = v;
    emit followChanged();
    // The sequence moves last in a report; that is when the report is whole.
    follow();
}
void VideoBackdropController::setCacheDir(const QString& v) {
    if (cacheDir_ == v) return;
    cacheDir_ = v;
    emit cacheChanged();
    // A download that was wanted before the folder was known starts from this call.
    refresh();
}

QUrl VideoBackdropController::source() const {
    if (!cached()) return {};
    return QUrl::fromLocalFile(backdropCacheFile(cacheDir_, address_));
}

// The play state also depends on a file on disk, so it is compared with the last announced value
// instead of being tracked by the setters.
void VideoBackdropController::refresh() {
    const bool should = shouldPlay();
    if (should != lastShouldPlay_) {
        lastShouldPlay_ = should;
        emit shouldPlayChanged();
    }
    // After a failure failed_ blocks further automatic attempts, which would otherwise repeat on
    // each refresh; a new address or a direct startDownload() call tries again.
    if (download_ && !cached() && !downloading() && !failed_ && !cacheDir_.isEmpty()) startDownload();
    scheduleReport();
}

void VideoBackdropController::scheduleReport() {
    const bool due = reports_ && shouldPlay() && scheduler_;
    if (!due) {
        if (reportTimer_) reportTimer_->cancel();
        return;
    }
    if (!reportTimer_) reportTimer_ = std::make_unique<Timer>(*scheduler_);
    // A running timer is left alone, otherwise frequent refreshes would keep pushing the report
    // back.
    if (reportTimer_->isActive()) return;
    reportTimer_->start(kReportEveryMs, [this] {
        // The first report carries 1, which a follower starting at 0 accepts as newer. The call
        // below then arms the next report, if one is still due.
        emit playheadReported(address_, positionMs_, ++seq_);
        scheduleReport();
    });
}

void VideoBackdropController::notePosition(qint64 positionMs, qint64 durationMs) {
    positionMs_ = positionMs;
    durationMs_ = durationMs;
}

void VideoBackdropController::follow() {
    const auto seek = backdropFollowSeek(address_, positionMs_, durationMs_, follow_, lastFollowed_);
    // A newer report for this address counts as followed even when no seek results: with 4
    // followed, a report 5 within the tolerance still moves this to 5. Reports for other videos
    // leave it alone.
    if (follow_.seq > lastFollowed_ && follow_.url == address_) lastFollowed_ = follow_.seq;
    if (seek) {
        // Taken over at once, so a report arriving before the player's next notePosition() is
        // compared with the new place.
        positionMs_ = *seek;
        emit seekRequested(*seek);
    }
}

QString VideoBackdropController::firstCachedUrl(const QStringList& addresses) const {
    return firstCachedBackdropUrl(cacheDir_, addresses).value_or(QString());
}

QNetworkAccessManager& VideoBackdropController::network() {
    if (!network_) network_ = std::make_unique<QNetworkAccessManager>();
    return *network_;
}

void VideoBackdropController::querySize() {
    if (!isFetchableBackdropUrl(address_) || sizeBytes_ > 0) return;
    QNetworkReply* head = network().head(QNetworkRequest(QUrl(address_)));
    // The address may change before the answer arrives; a size for the earlier one is then
    // ignored.
    const QString asked = address_;
    connect(head, &QNetworkReply::finished, this, [this, head, asked] {
        head->deleteLater();
        if (head->error() != QNetworkReply::NoError || asked != address_) return;
        // Without a length header this stays 0, which shows as "?" and lets querySize() ask again.
        sizeBytes_ = head->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        emit downloadStateChanged();
    });
}

void VideoBackdropController::startDownload() {
    if (downloading() || cached() || cacheDir_.isEmpty()) return;
    if (!isFetchableBackdropUrl(address_)) {
        failed_ = true;
        emit downloadStateChanged();
        return;
    }
    QDir().mkpath(cacheDir_);
    const QString target = backdropCacheFile(cacheDir_, address_);
    const QString partPath = target + QStringLiteral(".part");
    partPath_ = partPath;
    part_ = std::make_unique<QFile>();
    // A new regular file: a pipe left at the name would block the open, a link would write elsewhere.
    if (!createFileForStreaming(partPath, *part_, /*ownerOnly=*/false).ok()) {
        part_.reset();
        failed_ = true;
        emit downloadStateChanged();
        return;
    }
    failed_ = false;
    QNetworkRequest request{QUrl(address_)};
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    reply_ = network().get(request);
    const QString asked = address_;
    connect(reply_, &QNetworkReply::readyRead, this, [this] {
        if (reply_ && part_) part_->write(reply_->readAll());
    });
    connect(reply_, &QNetworkReply::finished, this, [this, asked, target, partPath] {
        QNetworkReply* r = reply_;
        // Cleared before the signals and refresh() below, because downloading() reads this pointer
        // and would hold back the next download.
        reply_ = nullptr;
        r->deleteLater();
        if (part_) part_->write(r->readAll());
        // Gives 0 when no length was announced; any non-empty clean download then passes. With
        // 5000 announced, 4999 bytes are rejected.
        const qint64 expected = r->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        const qint64 got = part_ ? part_->size() : 0;
        // Every write checked and the bytes on disk before the rename: a full disk fails the download.
        const bool kept = part_ && finishStreamedFile(*part_, partPath).ok();
        // A download counts only when it ended cleanly with every byte the server announced.
        const bool whole = kept && r->error() == QNetworkReply::NoError && got > 0 && (expected <= 0 || got == expected);
        // A complete file for an address no longer current is removed below, without marking the
        // current address as failed.
        if (whole && asked == address_) {
            if (!renameReplacing(partPath, target).isEmpty()) {
                QFile::remove(partPath);
                failed_ = true;
            }
            if (expected > 0) sizeBytes_ = expected;
        } else if (part_) {
            QFile::remove(partPath);
            failed_ = asked == address_;
        }
        // Released before refresh(), which may start another download and open a new part_.
        part_.reset();
        emit downloadStateChanged();
        emit cacheChanged();
        emit restartRequested();
        refresh();
    });
    emit downloadStateChanged();
}

}  // namespace lintra
