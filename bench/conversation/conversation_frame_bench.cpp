// The frame time of the conversation view in a room of 4 columns and 300 rows while 4 cells stream
// a delta every 50 ms, offscreen at 1920 × 1080, beside an empty window of the same size: median
// and 99th percentile of each, and their ratio. Every frame is drawn whole (the window is grabbed),
// so the time is what one delta costs from the publication to the finished picture.

#include "bench/frame_times.h"
#include "tests/app/features/conversation/conversation_scene.h"

#include <QElapsedTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(Lintra_ConversationPlugin)

namespace {

using lintra::bench::summarise;
using lintra::bench::Times;

}  // namespace

int main(int argc, char** argv) {
    using namespace lintra;
    using namespace lintra::test;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    const QSize size(1920, 1080);

    std::vector<double> room, empty;
    {
        ConversationScene scene(fourColumnSettings(), size);
        const auto stamps = scene.fill(300);
        scene.settle(200);
        // The newest row's four cells stream: each 50 ms one delta to each of them.
        const std::int64_t ts = scene.room().createdAt() + 100'000;
        scene.utterance(1, ts, QStringLiteral("The sentence that streams"), false);
        scene.settle(100);
        QStringList streaming;
        for (int colN : {2, 3, 4}) streaming << scene.idAt(colN, ts);
        const std::int64_t ts2 = ts + 10;
        scene.utterance(2, ts2, QStringLiteral("And its neighbour"), false);
        scene.settle(100);
        streaming << scene.idAt(1, ts2);
        for (int i = 0; i < 5; ++i) scene.view->grabWindow();  // warm caches
        for (int f = 0; f < frames; ++f) {
            QElapsedTimer t;
            t.start();
            for (int k = 0; k < streaming.size(); ++k) {
                const int colN = k < 3 ? k + 2 : 1;
                scene.room().dispatch(streaming[k], cell::TranslateDelta{streaming[k], colN, 1,
                                                                         QStringLiteral("word%1 ").arg(f), ts + 60'000});
            }
            scene.settle(50);
            scene.view->grabWindow();
            room.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::printf("rows %d, cards built %d\n", scene.model()->rowCount(), scene.model()->cardsBuilt());
        (void)stamps;
    }
    {
        QQuickView view;
        view.setColor(Qt::black);
        view.resize(size);
        view.show();
        for (int i = 0; i < 5; ++i) view.grabWindow();
        for (int f = 0; f < frames; ++f) {
            QElapsedTimer t;
            t.start();
            QCoreApplication::processEvents();
            view.grabWindow();
            empty.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }
    const Times r = summarise(room), e = summarise(empty);
    std::printf("conversation 4 columns x 300 rows, 4 cells streaming, %dx%d offscreen, %d frames\n", size.width(), size.height(),
                frames);
    std::printf("  room frame   median %8.3f ms   p99 %8.3f ms\n", r.median, r.p99);
    std::printf("  empty frame  median %8.3f ms   p99 %8.3f ms\n", e.median, e.p99);
    std::printf("  ratio        median %8.2f x    p99 %8.2f x\n", r.median / e.median, r.p99 / e.p99);
    return 0;
}
