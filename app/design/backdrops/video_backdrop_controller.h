#pragma once

#include "app/design/backdrops/backdrop_video.h"
#include "platform/toolkit/scheduler.h"

#include <QFile>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqml.h>

#include <memory>

class QNetworkAccessManager;


namespace lintra {

class Container;

// What a video backdrop plays and when: the kept file of its address (fetched first only when
// `download` is on), playing only while `play` is on; the main window's backdrop reports its
// playhead once a second, the audience window's follows the reports it is given.
class VideoBackdropController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(bool download READ download WRITE setDownload NOTIFY downloadChanged)
    Q_PROPERTY(bool play READ play WRITE setPlay NOTIFY playChanged)
    Q_PROPERTY(bool reports READ reports WRITE setReports NOTIFY reportsChanged)
    // The playhead to follow (audience window): address, position (-1: none) and sequence.
    Q_PROPERTY(QString followUrl READ followUrl WRITE setFollowUrl NOTIFY followChanged)
    Q_PROPERTY(qint64 followPositionMs READ followPositionMs WRITE setFollowPositionMs NOTIFY followChanged)
    Q_PROPERTY(qint64 followSeq READ followSeq WRITE setFollowSeq NOTIFY followChanged)
    // Where kept videos are; the engine's cache folder unless set.
    Q_PROPERTY(QString cacheDir READ cacheDir WRITE setCacheDir NOTIFY cacheChanged)
    Q_PROPERTY(QUrl source READ source NOTIFY cacheChanged)
    Q_PROPERTY(bool cached READ cached NOTIFY cacheChanged)
    Q_PROPERTY(bool shouldPlay READ shouldPlay NOTIFY shouldPlayChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadStateChanged)
    Q_PROPERTY(bool downloadFailed READ downloadFailed NOTIFY downloadStateChanged)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY downloadStateChanged)

public:
    explicit VideoBackdropController(QObject* parent = nullptr);
    ~VideoBackdropController() override;
    void classBegin() override {}
    void componentComplete() override;

    QString address() const { return address_; }
    void setAddress(const QString& v);
    bool download() const { return download_; }
    void setDownload(bool v);
    bool play() const { return play_; }
    void setPlay(bool v);
    bool reports() const { return reports_; }
    void setReports(bool v);
    QString followUrl() const { return follow_.url; }
    void setFollowUrl(const QString& v);
    qint64 followPositionMs() const { return follow_.positionMs.value_or(-1); }
    void setFollowPositionMs(qint64 v);
    qint64 followSeq() const { return follow_.seq; }
    void setFollowSeq(qint64 v);
    QString cacheDir() const { return cacheDir_; }
    void setCacheDir(const QString& v);
    QUrl source() const;
    bool cached() const { return isBackdropCached(cacheDir_, address_); }
    bool shouldPlay() const { return play_ && cached(); }
    bool downloading() const { return reply_ != nullptr; }
    bool downloadFailed() const { return failed_; }
    QString sizeText() const { return backdropSizeText(sizeBytes_); }

    // The player's position; the last one is what the next report carries.
    Q_INVOKABLE void notePosition(qint64 positionMs, qint64 durationMs);
    // The first of the addresses whose video is kept, or "".
    Q_INVOKABLE QString firstCachedUrl(const QStringList& addresses) const;
    // Asks the server how large the video is (for the download question).
    Q_INVOKABLE void querySize();
    Q_INVOKABLE void startDownload();

    // For tests without a QML engine.
    void attach(Scheduler& scheduler) { scheduler_ = &scheduler; }

signals:
    void addressChanged();
    void downloadChanged();
    void playChanged();
    void reportsChanged();
    void followChanged();
    void cacheChanged();
    void shouldPlayChanged();
    void downloadStateChanged();
    // The player should start again from the top (address or play changed).
    void restartRequested();
    void seekRequested(qint64 positionMs);
    void playheadReported(const QString& url, qint64 positionMs, qint64 seq);

private:
    void refresh();
    void scheduleReport();
    void follow();
    QNetworkAccessManager& network();

    QString address_;
    bool download_ = false;
    bool play_ = false;
    bool reports_ = false;
    PlayheadReport follow_;
    std::int64_t lastFollowed_ = 0;
    QString cacheDir_;
    bool lastShouldPlay_ = false;
    std::int64_t positionMs_ = 0;
    std::int64_t durationMs_ = 0;
    std::int64_t seq_ = 0;
    std::int64_t sizeBytes_ = 0;
    bool failed_ = false;
    Scheduler* scheduler_ = nullptr;
    std::unique_ptr<Timer> reportTimer_;
    std::unique_ptr<QNetworkAccessManager> network_;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<QFile> part_;
    QString partPath_;  // where part_ writes (a file opened on a checked descriptor has no name)
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lintra
