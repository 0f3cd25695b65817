// A real backdrop: a short clip made with ffmpeg's test source, kept in the cache, played through
// Qt Multimedia; the main side reports a moving playhead and the audience side follows it.
#include "app/design/backdrops/backdrop_video.h"
#include "app/design/backdrops/video_backdrop_controller.h"
#include "app/design/qml/design_bridge.h"
#include "app/design/text/app_text_styles.h"
#include "app/design/theme/theme_selection.h"
#include "tests/support/quick_test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

// Q_IMPORT_QML_PLUGIN refers to a plugin's static symbols, so a static build links the module in.
// Without it the linker may drop the plugin, and a QML import of that module would fail at run
// time.
Q_IMPORT_QML_PLUGIN(Lintra_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Lintra_Design_BackdropsPlugin)

namespace lintra {
namespace {

// Writes a 6 s test pattern at 24 frames a second, 144 frames without sound, to `path`. A missing
// ffmpeg, a failed start, a timeout and a nonzero exit all come back as false, which the tests
// turn into a skip instead of a failure.
bool makeClip(const QString& path) {
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty()) return false;
    QProcess p;
    p.start(ffmpeg, {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=6:size=160x120:rate=24",
                     "-pix_fmt", "yuv420p", "-c:v", "mpeg4", "-an", path});
    // waitForFinished is false when the process did not start or is still running after two
    // minutes, so the exit code is read only from a process that has ended.
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

// Depth-first search by objectName, with the root itself tried first. It walks childItems, the
// visual tree, so an item is found by where it is shown and not by which QObject owns it. `root`
// must not be null; a name that is not found gives null.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (root->objectName() == name) return root;
    for (QQuickItem* c : root->childItems())
        if (QQuickItem* hit = findItem(c, name)) return hit;
    return nullptr;
}

// A one-file HTTP server: answers HEAD and GET with the body's length; `cut` sends fewer bytes
// than announced, as a dropped connection does.
struct FileServer {
    QTcpServer server;
    QByteArray body;
    bool cut = false;
    int gets = 0;
    FileServer() {
        // No port is given, so the system picks a free one and url() reads it back. Test runs side
        // by side do not collide.
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                // The socket is the context object, so the handler goes away with it. A request
                // that does not start with HEAD counts as a GET and gets a body.
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray request = s->readAll();
                    const bool head = request.startsWith("HEAD");
                    if (!head) ++gets;
                    // The announced length is that of the whole body even when `cut` is set: a
                    // body of 1000 bytes is announced as 1000 while 500 are sent. That mismatch is
                    // what the client has to notice.
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nConnection: close\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\n\r\n");
                    if (!head) s->write(cut ? body.left(body.size() / 2) : body);
                    // disconnectFromHost closes after the queued bytes are written, so the header
                    // and the chosen part of the body still go out.
                    s->disconnectFromHost();
                });
                // The socket is still emitting its signal here, so it is deleted later from the
                // event loop and not on the spot.
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/backdrops/roses.mp4").arg(server.serverPort()); }
};

// One window with a gate, its own empty cache directory and its own container. Member order
// matters: `engine` keeps to the scheduler made before it, and `qml` is destroyed before both. If
// the scene fails to load, `gate` stays null; check it before calling item(), which dereferences
// `window`.
struct GateScene {
    QTemporaryDir cache;
    std::unique_ptr<Scheduler> scheduler = makeQtScheduler();
    Container engine{*scheduler};
    QQmlApplicationEngine qml;
    QQuickWindow* window = nullptr;
    QQuickItem* gate = nullptr;
    explicit GateScene(const QString& address) {
        configureFontLoading(engine, QString());
        recordBootTheme(engine, "light", "Lintra_2026");
        attachDesignEngine(qml, engine);
        qml.addImportPath("qrc:/qt/qml");
        // Initial properties apply when the root object is created, so they have to be set before
        // load().
        qml.setInitialProperties({{"address", address}, {"cacheDir", cache.path()}});
        qml.load(QUrl::fromLocalFile(QStringLiteral(LINTRA_TEST_SOURCE_DIR "/backdrop_gate_scene.qml")));
        if (qml.rootObjects().isEmpty()) return;
        window = qobject_cast<QQuickWindow*>(qml.rootObjects().first());
        gate = findItem(window->contentItem(), "gate");
    }
    QQuickItem* item(const char* name) const { return findItem(window->contentItem(), QString::fromLatin1(name)); }
};

TEST(VideoBackdropGate, AsksWithTheSizeThenFetchesOnlyAWholeFileAndPlaysIt) {
    // Set before the application and any player exist, because Qt Multimedia picks its backend
    // when it is first used.
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    test::guiApp();
    QTemporaryDir work;
    const QString clip = work.filePath("clip.mp4");
    if (!makeClip(clip)) GTEST_SKIP() << "ffmpeg cannot make the test clip here";
    FileServer server;
    QFile f(clip);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    server.body = f.readAll();

    // A cut download is not kept, and the question stays.
    {
        server.cut = true;
        GateScene scene(server.url());
        ASSERT_TRUE(scene.gate);
        QQuickItem* card = scene.item("videoBackdropConsent");
        ASSERT_TRUE(card);
        EXPECT_TRUE(card->isVisible());
        QQuickItem* title = scene.item("videoBackdropConsentTitle");
        // The title starts with a question mark for the size. The text changes once the size is
        // known, before anything has been clicked.
        ASSERT_TRUE(QTest::qWaitFor([&] { return title->property("text").toString() != "Download Video file? (?)"; }, 20000));
        EXPECT_EQ(title->property("text").toString(),
                  QStringLiteral("Download Video file? (%1)").arg(backdropSizeText(server.body.size())));
        EXPECT_EQ(scene.item("videoBackdropConsentBody")->property("text").toString(),
                  QString::fromUtf8("The Vizov backdrop plays a video behind the conversation — it is downloaded once and kept on this device."));
        QDir().mkpath(QStringLiteral(LINTRA_ARTEFACT_DIR));
        scene.window->grabWindow().save(QStringLiteral(LINTRA_ARTEFACT_DIR "/consent.png"));
        QQuickItem* button = scene.item("videoBackdropDownload");
        EXPECT_EQ(button->property("text").toString(), "Download");
        // Emits the button's signal directly, so the test needs no mouse event and does not depend
        // on where the button lies.
        QMetaObject::invokeMethod(button, "clicked");
        auto* ctl = scene.gate->property("backdrop").value<QQuickItem*>()->property("controller").value<VideoBackdropController*>();
        ASSERT_TRUE(QTest::qWaitFor([&] { return ctl->downloadFailed(); }, 20000));
        EXPECT_FALSE(ctl->cached());
        // Looks at every file in the directory, so a partial file left behind would fail this too,
        // not just a kept one.
        EXPECT_TRUE(QDir(scene.cache.path()).entryList(QDir::Files).isEmpty());
    }
    // A whole download is kept under the address's digest and plays; the question goes away.
    server.cut = false;
    // This gate has a new temporary cache, so nothing from the cut attempt can help it. `scene`
    // has to live to the end of the test, because its directory holds the file the next gate
    // plays.
    GateScene scene(server.url());
    ASSERT_TRUE(scene.gate);
    QMetaObject::invokeMethod(scene.item("videoBackdropDownload"), "clicked");
    auto* backdrop = scene.gate->property("backdrop").value<QQuickItem*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return backdrop->property("playing").toBool(); }, 30000));
    EXPECT_FALSE(scene.item("videoBackdropConsent")->isVisible());
    QFile kept(backdropCacheFile(scene.cache.path(), server.url()));
    EXPECT_EQ(kept.size(), server.body.size());
    const int gets = server.gets;
    // Kept: a new gate plays it without asking or fetching.
    GateScene again(server.url());
    // The gate is built with its own empty cache and then pointed at the first one. The address is
    // the same, so it leads to the same file name there.
    again.gate->property("backdrop").value<QQuickItem*>()->property("controller").value<VideoBackdropController*>()->setCacheDir(
        scene.cache.path());
    EXPECT_FALSE(again.item("videoBackdropConsent")->isVisible());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return again.gate->property("backdrop").value<QQuickItem*>()->property("playing").toBool(); }, 30000));
    // HEAD requests are not counted, so this rules out a second download of the body, not a
    // question about its size.
    EXPECT_EQ(server.gets, gets);
}

TEST(VideoBackdropPlayback, MainReportsAMovingPlayheadAndTheAudienceFollowsWithinOneReport) {
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    test::guiApp();
    QTemporaryDir cache;
    const QString address = QStringLiteral("https://cdn.test/backdrops/roses-60hz.mp4");
    // The clip is written straight to the name the cache uses for this address, so playback starts
    // from a kept file and needs no server.
    if (!makeClip(backdropCacheFile(cache.path(), address))) GTEST_SKIP() << "ffmpeg cannot make the test clip here";

    auto scheduler = makeQtScheduler();
    Container engine(*scheduler);
    configureFontLoading(engine, QString());
    recordBootTheme(engine, "light", "Lintra_2026");
    QQmlApplicationEngine qml;
    attachDesignEngine(qml, engine);
    qml.addImportPath("qrc:/qt/qml");
    qml.setInitialProperties({{"address", address}, {"cacheDir", cache.path()}});
    qml.load(QUrl::fromLocalFile(QStringLiteral(LINTRA_TEST_SOURCE_DIR "/backdrop_play_scene.qml")));
    ASSERT_FALSE(qml.rootObjects().isEmpty());
    auto* window = qobject_cast<QQuickWindow*>(qml.rootObjects().first());
    auto* main = findItem(window->contentItem(), "main");
    auto* audience = findItem(window->contentItem(), "audience");
    ASSERT_TRUE(main && audience);
    auto* mainCtl = main->property("controller").value<VideoBackdropController*>();
    ASSERT_TRUE(mainCtl);
    // Connected before the wait for playback, so the first reports are caught as well. Their
    // arguments are the address, the position in milliseconds and a sequence number.
    QSignalSpy reports(mainCtl, &VideoBackdropController::playheadReported);

    // The clip plays in real time: generous waits for a loaded machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->property("playing").toBool(); }, 30000))
        << "should play " << mainCtl->shouldPlay() << " source " << mainCtl->source().toString().toStdString() << " error "
        << main->property("player").value<QObject*>()->property("errorString").toString().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() >= 3; }, 30000));
    std::vector<qint64> positions;
    for (const auto& r : reports) positions.push_back(r[1].toLongLong());
    EXPECT_EQ(reports.last()[0].toString(), address);
    // Playback loops, so positions grow only within one pass. The wait ends at about the third
    // report, a few seconds into a 6 s clip.
    EXPECT_GT(positions.back(), positions.front());  // the playhead moves

    // The audience starts late; the next report brings it to the main side's playhead.
    window->setProperty("audiencePlays", true);
    auto* audienceCtl = audience->property("controller").value<VideoBackdropController*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return audience->property("playing").toBool(); }, 30000));
    QSignalSpy seeks(audienceCtl, &VideoBackdropController::seekRequested);
    // Remembering the count makes the wait below end on a new report; the ones collected before
    // the audience played would satisfy it at once.
    const int seen = reports.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() > seen; }, 30000));
    ASSERT_GE(seeks.size(), 1);
    const qint64 reported = reports.last()[1].toLongLong();
    QObject* mainPlayer = main->property("player").value<QObject*>();
    QObject* audiencePlayer = audience->property("player").value<QObject*>();
    // Seeking a player takes time, so the positions are polled. Being within 800 ms of the main
    // player is not enough: with a report of 4000 the audience must also be at 3900 or later,
    // which shows that it reached the reported position.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const qint64 a = audiencePlayer->property("position").toLongLong();
        const qint64 m = mainPlayer->property("position").toLongLong();
        return std::llabs(a - m) < 800 && a >= reported - 100;
    }, 10000)) << "audience " << audiencePlayer->property("position").toLongLong() << " main "
               << mainPlayer->property("position").toLongLong();
}

}  // namespace
}  // namespace lintra
