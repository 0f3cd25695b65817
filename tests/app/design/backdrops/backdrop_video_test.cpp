/*
 * Checks the rules behind video backdrops without decoding a video: how addresses map to variants
 * and cache files, when a follower seeks, and how a size is worded. The controller tests then join
 * these rules under a fake scheduler, so a second passes only when a test advances it. Player
 * positions are fed in through notePosition, and the signals that come out are counted with spies.
 * A controller is attached to the scheduler and given a cache directory and an address before it
 * can play.
 */
#include "app/design/backdrops/backdrop_video.h"
#include "app/design/backdrops/video_backdrop_controller.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/quick_test_support.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lintra {
namespace {

const QString kBase = QStringLiteral("https://cdn.test/backdrops/roses.mp4");

TEST(BackdropAddresses, FrameRateVariants) {
    struct Case {
        const char* base;
        const char* rate;
        const char* url;
    };
    // The 24 variant is the base address itself. Other rates go in front of the extension and
    // leave the query alone, so v.mp4?x=1 at 90 becomes v-90hz.mp4?x=1.
    const Case cases[] = {
        {"https://cdn.test/backdrops/roses.mp4", "24", "https://cdn.test/backdrops/roses.mp4"},
        {"https://cdn.test/backdrops/roses.mp4", "60", "https://cdn.test/backdrops/roses-60hz.mp4"},
        {"https://cdn.test/backdrops/roses.mp4", "120", "https://cdn.test/backdrops/roses-120hz.mp4"},
        {"https://cdn.test/v.mp4?x=1", "90", "https://cdn.test/v-90hz.mp4?x=1"},
    };
    for (const Case& c : cases) EXPECT_EQ(backdropUrlForFps(c.base, c.rate), c.url) << c.rate;
    for (const char* rate : {"24", "60", "90", "120"}) EXPECT_TRUE(isBackdropVariantOf(backdropUrlForFps(kBase, rate), kBase));
    // The name has the right shape, but 30 is not among the accepted rates, so matching the
    // pattern alone is not enough.
    EXPECT_FALSE(isBackdropVariantOf("https://cdn.test/backdrops/roses-30hz.mp4", kBase));
    EXPECT_FALSE(isBackdropVariantOf("https://cdn.test/backdrops/synth.mp4", kBase));
}

TEST(BackdropAddresses, FirstCachedUrlSkipsMissingEmptyAndPartialFiles) {
    QTemporaryDir dir;
    const QString a = backdropUrlForFps(kBase, "60"), b = backdropUrlForFps(kBase, "24"), c = backdropUrlForFps(kBase, "90");
    // The file is closed, and so flushed, when `f` leaves the lambda; the lookups that follow see
    // its full size.
    auto write = [&](const QString& path, QByteArray bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    EXPECT_FALSE(firstCachedBackdropUrl(dir.path(), {a, b, c}));
    write(backdropCacheFile(dir.path(), a), "");                            // empty: not kept
    write(backdropCacheFile(dir.path(), b) + ".part", "half");              // a download in progress
    write(backdropCacheFile(dir.path(), c), "video");
    // The list is in order of preference: `a` is empty and `b` has only its .part file, so the
    // choice falls to `c`. Once `b` has content it wins, being earlier in the list.
    EXPECT_EQ(firstCachedBackdropUrl(dir.path(), {a, b, c}), c);
    write(backdropCacheFile(dir.path(), b), "video");
    EXPECT_EQ(firstCachedBackdropUrl(dir.path(), {a, b, c}), b);
    EXPECT_FALSE(firstCachedBackdropUrl(dir.path(), {}));
    EXPECT_FALSE(firstCachedBackdropUrl(QString(), {b}));
    // The kept file's name comes from the address's digest, never from the address's own path.
    EXPECT_TRUE(backdropCacheFile(dir.path(), "https://x.test/../../etc/passwd").startsWith(dir.path() + "/"));
    EXPECT_FALSE(backdropCacheFile(dir.path(), "https://x.test/../../etc/passwd").contains(".."));
}

TEST(BackdropAddresses, OnlyNetworkAddressesAreFetched) {
    for (const char* ok : {"https://cdn.test/a.mp4", "http://cdn.test/a.mp4"}) EXPECT_TRUE(isFetchableBackdropUrl(ok)) << ok;
    // The last address has an accepted scheme but no host, so checking the scheme alone would let
    // it through.
    for (const char* no : {"file:///etc/passwd", "/tmp/a.mp4", "ftp://x/a.mp4", "", "https:///a.mp4"})
        EXPECT_FALSE(isFetchableBackdropUrl(no)) << no;
}

// The loop is 10000 ms long. A reported 25000 wraps to 5000, which is 4000 from the follower's
// 1000, so it seeks to 5000. Distance is also measured across the loop's end: 9900 and 100 are 200
// apart, not 9800. A report counts as new only when its number is above the last one handled, so 2
// after 2 is ignored.
TEST(BackdropFollow, SeeksOnlyForANewReportOfThisVideoThatIsFarOff) {
    struct Case {
        const char* what;
        PlayheadReport report;
        std::int64_t own;
        std::int64_t last;
        std::optional<std::int64_t> seek;
    };
    const QString u = kBase;
    const Case cases[] = {
        {"far off", {u, 5000, 3}, 1000, 2, 5000},
        {"close enough", {u, 1300, 3}, 1000, 2, std::nullopt},
        {"old report", {u, 5000, 2}, 1000, 2, std::nullopt},
        {"other video", {"https://cdn.test/other.mp4", 5000, 3}, 1000, 2, std::nullopt},
        {"no position", {u, std::nullopt, 3}, 1000, 2, std::nullopt},
        {"close across the loop", {u, 9900, 3}, 100, 2, std::nullopt},  // 10 s loop: 200 ms apart
        {"wrapped position", {u, 25000, 3}, 1000, 2, 5000},
    };
    for (const Case& c : cases) EXPECT_EQ(backdropFollowSeek(u, c.own, 10000, c.report, c.last), c.seek) << c.what;
}

TEST(BackdropSize, Text) {
    // Units are decimal: 640,000 bytes are 640 KB, and 12,345,678 bytes round to 12.3 MB. Zero
    // stands for an unknown size.
    EXPECT_EQ(backdropSizeText(12'345'678), "12.3 MB");
    EXPECT_EQ(backdropSizeText(640'000), "640 KB");
    EXPECT_EQ(backdropSizeText(0), "?");
}

struct Controllers : ::testing::Test {
    Controllers() { test::guiApp(); }
    test::FakeScheduler scheduler;
    QTemporaryDir dir;
    // The content is not a playable video. That is enough here, since no player is involved and
    // the lookup needs just a file that is not empty.
    void keep(const QString& url) {
        QFile f(backdropCacheFile(dir.path(), url));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("video");
    }
};

TEST_F(Controllers, PlaysTheKeptFileOnlyWhilePlayIsOnAndReportsEachSecond) {
    VideoBackdropController main;
    main.attach(scheduler);
    main.setCacheDir(dir.path());
    main.setReports(true);
    QSignalSpy reports(&main, &VideoBackdropController::playheadReported);
    QSignalSpy restarts(&main, &VideoBackdropController::restartRequested);
    main.setAddress(kBase);
    main.setPlay(true);
    EXPECT_FALSE(main.shouldPlay());  // nothing kept: the colour shows, and nothing is fetched without the flag
    EXPECT_FALSE(main.downloading());
    EXPECT_TRUE(main.source().isEmpty());
    scheduler.advance(3000);
    EXPECT_EQ(reports.size(), 0);

    keep(kBase);
    // The file appeared after the directory was set. Clearing the directory and setting it again
    // makes the controller look once more.
    main.setCacheDir(QString());
    main.setCacheDir(dir.path());
    EXPECT_TRUE(main.shouldPlay());
    EXPECT_EQ(main.source(), QUrl::fromLocalFile(backdropCacheFile(dir.path(), kBase)));
    // A report carries the position noted last: 400 goes out with the first second, 1400 with the
    // second, numbered 2.
    main.notePosition(400, 10000);
    scheduler.advance(1000);
    main.notePosition(1400, 10000);
    scheduler.advance(1000);
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0][1].toLongLong(), 400);
    EXPECT_EQ(reports[1][1].toLongLong(), 1400);
    EXPECT_EQ(reports[1][2].toLongLong(), 2);

    // Earlier steps may already have asked for a restart, so the test compares with the count
    // before stopping.
    const int before = restarts.size();
    main.setPlay(false);
    EXPECT_GT(restarts.size(), before);
    scheduler.advance(5000);
    EXPECT_EQ(reports.size(), 2);  // no reports while stopped
    // Stopping must also drop the report timer; a timer left behind would keep waking a backdrop
    // that does not play.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(Controllers, TheAudienceFollowsTheMainWindowWithinOneReport) {
    keep(kBase);
    VideoBackdropController main, audience;
    for (auto* c : {&main, &audience}) {
        c->attach(scheduler);
        c->setCacheDir(dir.path());
        c->setAddress(kBase);
        c->setPlay(true);
    }
    main.setReports(true);
    QSignalSpy seeks(&audience, &VideoBackdropController::seekRequested);
    // Stands in for the link between the two windows. The sequence number is set last, so the
    // address and position of the same report are in place when it changes.
    QObject::connect(&main, &VideoBackdropController::playheadReported, [&](const QString& url, qint64 pos, qint64 seq) {
        audience.setFollowUrl(url);
        audience.setFollowPositionMs(pos);
        audience.setFollowSeq(seq);
    });
    // The two are 5500 ms apart, or 4500 across the loop's end, so the first report must cause a
    // seek to 6000. Later 6950 against 7000 is a gap of 50 ms and is left alone.
    main.notePosition(6000, 10000);
    audience.notePosition(500, 10000);
    scheduler.advance(1000);
    ASSERT_EQ(seeks.size(), 1);
    EXPECT_EQ(seeks[0][0].toLongLong(), 6000);
    audience.notePosition(6950, 10000);
    main.notePosition(7000, 10000);
    scheduler.advance(1000);
    EXPECT_EQ(seeks.size(), 1);  // in step: no seek
}

}  // namespace
}  // namespace lintra
