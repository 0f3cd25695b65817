// The welcome page in a process of its own through its CJK greetings: their letters come from the
// small faces cut for them, so not a page more of the system's CJK collections (twenty megabytes
// each) is read for them. A process of its own because what another test drew from them would
// stay resident.
#include "app/design/qml/design_bridge.h"
#include "app/design/text/app_text_styles.h"
#include "app/features/onboarding/ui/onboarding_page_model.h"
#include "app/infrastructure/fonts/cut_faces.h"
#include "platform/motion/reduced_motion.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/quick_test_support.h"
#include "tests/support/window_test_support.h"

#include <QAnimationDriver>
#include <QFile>
#include <QQmlEngine>
#include <QQuickView>
#include <QRegularExpression>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Lintra_OnboardingPlugin)

namespace lintra {
namespace {

using Frames = test::SteppedAnimationDriver;

// KiB of the system's CJK collections and faces resident in this process: the pages its faces
// were read from (each face opened, each glyph shaped and drawn).
long long cjkResidentKiB() {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) return -1;
    static const QRegularExpression cjk(QStringLiteral("/[^/\\s]*(CJK|Cjk|cjk)[^/\\s]*\\.(ttc|otf|ttf|otc)$"));
    long long kib = 0;
    bool inCjk = false;
    for (const QByteArray& raw : smaps.readAll().split('\n')) {
        const QString line = QString::fromLocal8Bit(raw).trimmed();
        if (line.startsWith(QLatin1String("Rss:"))) {
            if (inCjk) kib += line.mid(4).trimmed().section(u' ', 0, 0).toLongLong();
        } else if (!line.isEmpty() && line.front().isDigit() && line.contains(u'-') && !line.endsWith(QLatin1String("kB"))) {
            inCjk = cjk.match(line).hasMatch();
        }
    }
    return kib;
}

TEST(WelcomeFonts, TheGreetingCycleReadsNothingOfTheSystemCjkFaces) {
    if (cutFaces().empty()) GTEST_SKIP() << "built without fontTools or without the system's CJK faces: nothing is cut";
    test::guiApp();
    auto* frames = new Frames;
    frames->install();
    test::FakeScheduler sched;
    Container engine{sched};
    engine.overrideWith(reducedMotionProvider, [](Container&) {
        return std::make_unique<ReducedMotion>(std::make_unique<SimulatedMotionSource>());
    });
    configureFontLoading(engine, QString());
    auto view = std::make_unique<QQuickView>();
    attachDesignEngine(*view->engine(), engine);
    view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(1280, 800);
    view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Lintra/Onboarding/OnboardingPage.qml")));
    ASSERT_EQ(view->status(), QQuickView::Ready);
    test::showActive(*view);
    auto* model = view->rootObject()->property("pageModel").value<OnboardingPageModel*>();
    ASSERT_NE(model, nullptr);
    auto settle = [&](int ms) {
        for (int done = 0; done < ms; done += 16) {
            QCoreApplication::processEvents();
            frames->step(16);
            sched.advance(16);
            QCoreApplication::processEvents();
        }
    };
    settle(16);
    (void)view->grabWindow();
    // The first frame draws the top bar's "あ ⇄ A" and the about button's "ⓘ" from the system's faces.
    const long long atFirstFrame = cjkResidentKiB();
    ASSERT_GE(atFirstFrame, 0);

    QStringList typed;
    const QRegularExpression cjkLetters(QStringLiteral("[\\p{Han}\\p{Hiragana}\\p{Katakana}\\p{Hangul}]"));
    // Through the four CJK greetings, each drawn once typed in full.
    for (int cycle = 1; cycle <= 4; ++cycle) {
        settle(int(cycle * OnboardingTimeline::kCycleMs + 700) - int(sched.elapsedMs()));
        ASSERT_TRUE(model->greetingFull().contains(cjkLetters)) << model->greetingFull().toStdString();
        typed << model->greetingFull();
        const QImage shot = view->grabWindow();
        ASSERT_FALSE(shot.isNull());
    }
    EXPECT_EQ(typed.size(), 4);
    // Drawn from the system's faces the four greetings bring in megabytes of them.
    EXPECT_LT(cjkResidentKiB() - atFirstFrame, 256) << "KiB of the system's CJK faces read for the greetings";
    view.reset();
}

}  // namespace
}  // namespace lintra
