// The onboarding page's frame time in each style, offscreen at 1920 × 1080: the step (the page's
// clock and its playthings moved by one 16 ms frame) and the paint (the window drawn whole), as
// medians beside an empty window of the same size and as their ratio to it; then the wax pencil
// drawing 200 strokes of 50 points.
// Usage: onboarding_frame_bench [frames]

#include "app/design/qml/design_bridge.h"
#include "app/design/text/app_text_styles.h"
#include "app/features/onboarding/ui/onboarding_items.h"
#include "app/features/onboarding/ui/onboarding_page_model.h"
#include "bench/frame_times.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/quick_test_support.h"

#include <QAnimationDriver>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(Lintra_OnboardingPlugin)

namespace {

using Frames = lintra::test::SteppedAnimationDriver;

using lintra::bench::median;

double elapsedMs(QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    using namespace lintra;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 60;
    const QSize size(1920, 1080);
    Frames driver;
    driver.install();

    std::vector<double> emptyPaint;
    {
        QQuickView empty;
        empty.resize(size);
        empty.setColor(Qt::white);
        empty.show();
        for (int i = 0; i < 3; ++i) empty.grabWindow();
        for (int f = 0; f < frames; ++f) {
            QElapsedTimer t;
            t.start();
            empty.grabWindow();
            emptyPaint.push_back(elapsedMs(t));
        }
    }
    const double base = std::max(1e-3, median(emptyPaint));
    std::printf("empty window %dx%d: paint %.2f ms\n", size.width(), size.height(), base);

    test::FakeScheduler sched;
    Container engine(sched);
    configureFontLoading(engine, QString());
    QQuickView view;
    attachDesignEngine(*view.engine(), engine);
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(size);
    view.setInitialProperties({{QStringLiteral("ctaLabel"), QStringLiteral("Get started with QR")}});
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Lintra/Onboarding/OnboardingPage.qml")));
    if (view.status() != QQuickView::Ready) {
        std::fprintf(stderr, "the page did not load\n");
        return 1;
    }
    view.show();
    auto* model = view.rootObject()->property("pageModel").value<OnboardingPageModel*>();
    std::printf("%-9s %10s %10s %8s\n", "style", "step ms", "paint ms", "ratio");
    for (int i = 0; i < kOnboardingStyleCount; ++i) {
        model->pick(i);
        for (int k = 0; k < 50; ++k) {
            driver.step(16);
            sched.advance(16);
            QCoreApplication::processEvents();
        }
        for (int k = 0; k < 3; ++k) view.grabWindow();
        std::vector<double> step, paint;
        for (int f = 0; f < frames; ++f) {
            QElapsedTimer t;
            t.start();
            driver.step(16);
            sched.advance(16);
            QCoreApplication::processEvents();
            step.push_back(elapsedMs(t));
            t.restart();
            view.grabWindow();
            paint.push_back(elapsedMs(t));
        }
        const double s = median(step), p = median(paint);
        std::printf("%-9s %10.3f %10.2f %8.2f\n", qPrintable(model->style()), s, p, (s + p) / base);
    }

    // The wax pencil at its heaviest: 200 finished strokes of 50 points, drawn whole each frame.
    std::vector<WaxPencilItem::Stroke> strokes;
    for (int s = 0; s < 200; ++s) {
        WaxPencilItem::Stroke st{s, {}, {}};
        for (int k = 0; k < 50; ++k) {
            st.points.push_back(QPointF(40 + (s * 37 % 1800) + 12 * k, 60 + (s * 53 % 900) + 6 * std::sin(k * 0.4) * 10));
            st.speeds.push_back(k == 0 ? 0 : 12);
        }
        strokes.push_back(std::move(st));
    }
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> pencil;
    for (int f = 0; f < std::max(5, frames / 4); ++f) {
        canvas.fill(Qt::transparent);
        QElapsedTimer t;
        t.start();
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        for (const auto& s : strokes) WaxPencilItem::drawStroke(&p, s, QColor::fromRgba(0xFFC01A21));
        p.end();
        pencil.push_back(elapsedMs(t));
    }
    const double wp = median(pencil);
    std::printf("wax pencil 200 strokes x 50 points, drawn whole: paint %.2f ms, ratio %.2f\n", wp, wp / base);

    // The layer as it draws: the finished strokes once into its cache, then per frame the cache
    // and the stroke under way (here one more of 50 points).
    WaxPencilItem layer;
    layer.setSize(QSizeF(size));
    for (const auto& s : strokes) layer.addStroke(s);
    WaxPencilItem::Stroke live = strokes.front();
    live.seed = 999;
    layer.setLive(live);
    std::vector<double> cached;
    for (int f = 0; f < std::max(5, frames / 2) + 1; ++f) {
        canvas.fill(Qt::transparent);
        QElapsedTimer t;
        t.start();
        QPainter p(&canvas);
        layer.paint(&p);
        p.end();
        if (f > 0) cached.push_back(elapsedMs(t));  // the first frame fills the cache
    }
    const double wc = median(cached);
    std::printf("wax pencil 200 strokes x 50 points, cached, one stroke under way: paint %.2f ms, ratio %.2f\n", wc, wc / base);
    return 0;
}
