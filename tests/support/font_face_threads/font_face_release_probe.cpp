// Releases a font face as a render thread may: the face is opened on a worker thread, that
// thread's font caches are dropped (a font added there), and the last holder of the face then
// goes on the main thread ("other") or on the worker itself ("same").
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRawFont>

#include <cstring>
#include <future>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    QGuiApplication app(argc, argv);
    const bool other = std::strcmp(argv[1], "other") == 0;
    const QString family = QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(argv[2])).value(0);
    QRawFont raw;
    std::promise<void> made, dropped;
    std::thread worker([&] {
        {
            QFont font(family);
            font.setPixelSize(17);
            raw = QRawFont::fromFont(font);
        }
        QFontDatabase::addApplicationFont(argv[3]);
        if (!other) raw = QRawFont();
        made.set_value();
        dropped.get_future().wait();
    });
    made.get_future().wait();
    const bool drew = other ? raw.isValid() : true;
    raw = QRawFont();
    dropped.set_value();
    worker.join();
    return drew ? 0 : 3;
}
