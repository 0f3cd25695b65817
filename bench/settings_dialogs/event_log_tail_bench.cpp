// How long the event log page takes to read and scrub its lines from a 50 MB log file and from a
// small one: the page reads only the file's bounded tail, so both should take about as long.
//
//   event_log_tail_bench [rounds]

#include "app/features/log_upload/model/log_upload_types.h"
#include "app/features/settings_dialogs/event_log_page_model.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Times readScrubbedEventLogLines on three generated logs. writeLog makes a file of a given size,
// a OneFile repository offers it as the one log there is, and medianMs reads it for a number of
// rounds, giving the median time and the last round's line count. The files have to be written
// before the reads, as the size is looked up when the list is asked for.
class OneFile final : public lintra::LogRepository {
public:
    explicit OneFile(QString path) : path_(std::move(path)) {}
    QCoro::Task<std::vector<lintra::LogFileMeta>> listLogFiles() override {
        co_return std::vector<lintra::LogFileMeta>{{path_, QFileInfo(path_).size(), QStringLiteral("chat"), true}};
    }
    QCoro::Task<lintra::DebugInfoPayload> loadDebugInfo() override { co_return lintra::DebugInfoPayload{}; }
    QCoro::Task<> deleteUploadedLog(lintra::LogFileMeta) override { co_return; }

private:
    QString path_;
};

// Repeats a block of whole lines, at least 1 MiB long, so that blocks join at the start of a line.
// The last write is cut to the bytes left: the size comes out as asked, but the final line may be
// partial.
void writeLog(const QString& path, qint64 bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    const QByteArray line =
        "{\"t\":\"2026-12-20T01:00:00.000Z\",\"lvl\":\"INFO\",\"log\":\"session\",\"msg\":\"turn ended for user@example.org after 1234 ms\"}\n";
    QByteArray block;
    while (block.size() < 1 << 20) block += line;
    for (qint64 written = 0; written < bytes;) {
        const qint64 n = std::min<qint64>(block.size(), bytes - written);
        f.write(block.constData(), n);
        written += n;
    }
}

double medianMs(lintra::Container& c, lintra::LogRepository& repo, int rounds, int* lines) {
    std::vector<double> ms;
    QElapsedTimer t;
    for (int i = 0; i < rounds; ++i) {
        t.start();
        const QStringList read = QCoro::waitFor(lintra::readScrubbedEventLogLines(c, repo));
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        *lines = int(read.size());
    }
    std::sort(ms.begin(), ms.end());
    // For an even count this is the upper of the two middle values: 20 rounds give index 10, the
    // 11th smallest. There must be at least one round, or there is nothing to index.
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    auto scheduler = lintra::makeQtScheduler();
    lintra::Container c(*scheduler);
    QTemporaryDir dir, logs;
    QCoro::waitFor(lintra::appLog(c).init(QStringLiteral("event-log-bench"), lintra::LogLevel::warn, {}, logs.path()));
    const QString big = dir.filePath(QStringLiteral("big.log"));
    const QString small = dir.filePath(QStringLiteral("small.log"));
    const QString tiny = dir.filePath(QStringLiteral("tiny.log"));
    writeLog(big, 50LL << 20);
    writeLog(small, 1LL << 20);
    // Smaller than the 256 KiB tail, so this file fits in it whole, while the other two exceed it.
    writeLog(tiny, 16LL << 10);
    OneFile bigRepo(big), smallRepo(small), tinyRepo(tiny);
    int bigLines = 0, smallLines = 0, tinyLines = 0;
    // The time is dropped, and the measured run below overwrites smallLines.
    medianMs(c, smallRepo, 2, &smallLines);  // warm up
    const double tinyMs = medianMs(c, tinyRepo, rounds, &tinyLines);
    const double smallMs = medianMs(c, smallRepo, rounds, &smallLines);
    const double bigMs = medianMs(c, bigRepo, rounds, &bigLines);
    std::printf("event log page: read and scrub the tail (%d rounds, median)\n", rounds);
    std::printf("  16 KiB log  %5d lines  %7.2f ms\n", tinyLines, tinyMs);
    std::printf("  1 MiB log   %5d lines  %7.2f ms\n", smallLines, smallMs);
    std::printf("  50 MB log   %5d lines  %7.2f ms\n", bigLines, bigMs);
    // A ratio near 1 means that the file's size does not matter; the floor keeps the divisor above
    // zero.
    std::printf("  50 MB / 1 MiB: %.2f (both read the same bounded tail: 256 KiB, at most 2000 lines)\n",
                bigMs / std::max(smallMs, 1e-3));
    return 0;
}
