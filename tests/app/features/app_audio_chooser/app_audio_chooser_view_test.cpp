// The chooser's sheet in an offscreen window, bound to the real chooser, which the real host on the
// simulated tap layer asks: what the user clicks there is what the host's pick answers.

#include "tests/app/features/app_audio_chooser/chooser_fixture.h"

#include "app/design/qml/design_bridge.h"
#include "app/design/text/app_text_styles.h"
#include "tests/support/quick_test_support.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace lintra::test {
namespace {

// A window of its own engine with the sheet in it; the chooser is the engine's.
struct SheetWindow {
    // Members are built in the order they are declared, so this creates the application object
    // before the QML engine below, which needs one. It has to stay the first member.
    struct AppFirst {
        AppFirst() { guiApp(); }
    } appFirst;
    // Held by reference: the fixture must be declared before the window in a test, so that it is
    // destroyed after it.
    ChooserFixture& f;
    // Shares the fixture's scheduler, so both sides run on one clock.
    Container engine{f.scheduler};
    // Declared after the container it is attached to and therefore destroyed before it. A test can
    // also reset it early to take the window away.
    std::unique_ptr<QQmlApplicationEngine> qml = std::make_unique<QQmlApplicationEngine>();
    // Belongs to the QML engine and dangles once that is reset.
    QQuickWindow* window = nullptr;
    QStringList warnings;

    explicit SheetWindow(ChooserFixture& fixture) : f(fixture) {
        // Has to be in place before the QML is loaded, because the sheet gets its chooser from
        // this container and attaches to it while loading.
        engine.overrideWith(appAudioChooserProvider, [this](Container&) {
            return std::make_unique<AppAudioChooserController>(f.hub.app());
        });
        configureFontLoading(engine, QString());
        attachDesignEngine(*qml, engine);
        qml->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Connected before loadData so that errors of the load itself are collected too.
        QObject::connect(qml.get(), &QQmlEngine::warnings, [this](const QList<QQmlError>& w) {
            for (const auto& e : w) warnings << e.toString();
        });
        qml->loadData("import QtQuick\nimport QtQuick.Window\nimport Lintra.AppAudioChooser\n"
                      "Window { width: 800; height: 600; visible: true; AppAudioChooserSheet {} }");
        // After a failed load there is no root object and value(0) gives null. The lookups below
        // allow for a null window, and tests assert on it first.
        window = qobject_cast<QQuickWindow*>(qml->rootObjects().value(0));
    }
    AppAudioChooserController& chooser() { return engine.read(appAudioChooserProvider); }
    QQuickItem* find(const QString& name) const { return window ? findItem(window->contentItem(), name) : nullptr; }
    // Looked up as a plain QObject by object name, since the sheet itself need not be an item of
    // the window's scene.
    QObject* sheet() const { return window ? window->findChild<QObject*>(QStringLiteral("app-audio-chooser")) : nullptr; }
    bool shown() const { return sheet() && sheet()->property("opened").toBool(); }
    // Each check also runs Qt's event loop once: the sheet moves on Qt events, while the host
    // moves on the fixture's own pump.
    bool pumpUntil(const std::function<bool()>& condition) {
        return f.pumpUntil([&] {
            QCoreApplication::processEvents();
            return condition();
        });
    }
    // A real click in the middle of an item of the sheet.
    void click(QQuickItem* item) {
        // A failed ASSERT leaves only this function, so the test goes on to its next wait and
        // fails there as well.
        ASSERT_TRUE(item);
        // Scene coordinates are those of the window's content, which is what mouseClick expects.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    QStringList rows() const {
        QStringList out;
        // The rows are named by index, so the walk ends at the first number without an item.
        for (int i = 0; QQuickItem* row = find(QStringLiteral("app-audio-chooser-app-%1").arg(i)); ++i)
            out << row->property("text").toString();
        return out;
    }
};

TEST(AppAudioChooserSheet, ShowsTheApplicationsAndTheSecondClickedBecomesTheSource) {
    // false keeps the fixture from making its own controller, which would handle the same channel
    // as the sheet's chooser.
    ChooserFixture f(false);
    SheetWindow w(f);
    ASSERT_TRUE(w.window) << w.warnings.join('\n').toStdString();
    EXPECT_TRUE(w.chooser().viewAttached());
    EXPECT_FALSE(w.shown());

    auto reply = f.app.send("pickAppAudioSource");
    ASSERT_TRUE(w.pumpUntil([&] { return w.shown(); }));
    EXPECT_EQ(w.sheet()->property("title").toString(), "Add Application Capture…");
    EXPECT_EQ(w.rows(), (QStringList{"Player", "Radio"}));
    EXPECT_FALSE(w.find("app-audio-chooser-empty")->isVisible());
    EXPECT_EQ(w.find("app-audio-chooser-cancel")->property("text").toString(), "Cancel");

    w.click(w.find("app-audio-chooser-app-1"));
    ASSERT_TRUE(w.pumpUntil([&] { return reply->answered; }));
    ASSERT_TRUE(reply->ok) << reply->code << " " << reply->message;
    const auto info = reply->value.asCustom<AudioDeviceInfo>();
    EXPECT_EQ(info.deviceId, "appcap:org.example.radio");
    EXPECT_EQ(info.name, "Radio");
    // The reply can arrive while the sheet is still closing, so its disappearance is waited for
    // and not read once.
    EXPECT_TRUE(w.pumpUntil([&] { return !w.shown(); }));
    EXPECT_TRUE(w.warnings.isEmpty()) << w.warnings.join('\n').toStdString();
}

TEST(AppAudioChooserSheet, CancelAndEscapeAnswerNoneAndTheNextPickShowsAgain) {
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Escape" : "Cancel");
        ChooserFixture f(false);
        SheetWindow w(f);
        ASSERT_TRUE(w.window);
        // The Escape key goes through the window's focus, so the window asks to be active first.
        w.window->requestActivate();
        // The second round shows that a cancelled sheet can be opened again by a new pick.
        for (int round = 0; round < 2; ++round) {
            auto reply = f.app.send("pickAppAudioSource");
            ASSERT_TRUE(w.pumpUntil([&] { return w.shown(); })) << "round " << round;
            if (byKey) {
                QTest::keyClick(w.window, Qt::Key_Escape);
            } else {
                w.click(w.find("app-audio-chooser-cancel"));
            }
            ASSERT_TRUE(w.pumpUntil([&] { return reply->answered; })) << "round " << round;
            EXPECT_TRUE(reply->ok) << reply->code << " " << reply->message;
            EXPECT_TRUE(reply->value.isNull());
            EXPECT_TRUE(w.pumpUntil([&] { return !w.shown(); }));
        }
        for (const auto& d : f.inputDevices()) EXPECT_NE(d.deviceId.rfind("appcap:", 0), 0u) << d.deviceId;
    }
}

TEST(AppAudioChooserSheet, AnAskWithNothingPlayingShowsTheEmptyText) {
    ChooserFixture f(false);
    SheetWindow w(f);
    bool refused = false, done = false;
    // The fixture has two applications playing, so a normal pick would not offer an empty list; it
    // is sent on the host's side of the channel instead.
    auto ask = askRaw(MethodChannel(f.hub.host(), picker::kAppAudioChooserChannel), CodecValue(CodecList{}), &refused, &done);
    spawn(std::move(ask), [](std::exception_ptr) {});
    ASSERT_TRUE(w.pumpUntil([&] { return w.shown(); }));
    EXPECT_TRUE(w.rows().isEmpty());
    ASSERT_TRUE(w.find("app-audio-chooser-empty"));
    EXPECT_TRUE(w.find("app-audio-chooser-empty")->isVisible());
    EXPECT_EQ(w.find("app-audio-chooser-empty")->property("text").toString(), "No active audio sources.");
    w.click(w.find("app-audio-chooser-cancel"));
    ASSERT_TRUE(w.pumpUntil([&] { return done; }));
    // Cancelling the empty sheet is an ordinary answer, not a PlatformException.
    EXPECT_FALSE(refused);
}

TEST(AppAudioChooserSheet, OnceTheWindowIsGoneAPickFailsAtOnce) {
    ChooserFixture f(false);
    SheetWindow w(f);
    ASSERT_TRUE(w.window);
    auto open = f.app.send("pickAppAudioSource");
    ASSERT_TRUE(w.pumpUntil([&] { return w.shown(); }));
    w.qml.reset();
    // The window went with its engine, and the lookups test this pointer before following it.
    w.window = nullptr;
    // The chooser lives in the container and outlasts the view; just its attachment ends.
    EXPECT_FALSE(w.chooser().viewAttached());
    ASSERT_TRUE(w.pumpUntil([&] { return open->answered; }));
    EXPECT_TRUE(open->ok);
    EXPECT_TRUE(open->value.isNull()) << "the showing the window took along is a cancel";

    // With the view gone, a new pick must fail right away and not wait for a sheet that cannot
    // appear.
    ApiReply reply = f.call("pickAppAudioSource");
    ASSERT_TRUE(reply.answered);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.code, "app_picker_failed");
    EXPECT_EQ(reply.message, "no application chooser is shown in this window");
}

}  // namespace
}  // namespace lintra::test
