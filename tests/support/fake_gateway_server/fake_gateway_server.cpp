// Runs the fake gateway on 127.0.0.1 until SIGTERM or SIGINT, prints "listening <base url>" once it serves, and appends every request it receives
// to a record file as one JSON object per line.
//
//   fake_gateway_server --record <file> [--audio-dir <folder>] [--socket] [--pass <pass id> <redeem key> [<name>]]...
//                       [--delay <path> <ms>]... [--html-action <action>]... [--trickle-action <action>]...
//
// With --html-action, every call of that action is answered with an HTML page, as a proxy in the
// way answers.
// With --trickle-action, every streamed call of that action trickles and never ends by itself: on
// HTTP the event-stream head, then a byte a second; on the session socket the call's start, then a
// piece of one character a second until the client cancels it.
// With --audio-dir, the file of every transcription request is kept there as <seq>-<file name>.
// With --delay, every answer to the path comes that many ms late (a slow gateway).
// With --flood, every answer to the path is a 200 JSON body of that many MiB, sent as fast as the
// client takes it: an answer over any limit the client reads.
// With --socket, the printed address also serves the session socket; its text frames are
// recorded too (as "frame" lines), with the audio that went over it, and every audio frame it
// refused as a continuation of a buffer it did not hold whole ("refused_continuation" lines).
//
// Lines on the standard input act on the running gateway, each answered on the standard output
// once done: "revoke <pass id>" (the issuer revokes the pass: "revoked <pass id>") and
// "reinstate <pass id>" ("reinstated <pass id>").
//
// Pass keys come on the command line of the test that made them up; none is stored anywhere.

#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/session_socket/fake_session_socket.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTextStream>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <optional>
#include <cstdio>
#include <unistd.h>

namespace {

using Json = nlohmann::ordered_json;
using lintra::test::RecordedRequest;

int stopPipe[2] = {-1, -1};

void onStopSignal(int) {
    const char b = 1;
    (void)!::write(stopPipe[1], &b, 1);
}

std::string text(const QByteArray& b) { return b.toStdString(); }

// What a test asserts about a request: its route, the headers it relies on, the action and the
// audio it carried; never the tokens.
Json recordOf(const RecordedRequest& r, const QString& audioDir) {
    Json line{{"seq", r.sequence}, {"method", text(r.method)}, {"path", r.path.toStdString()}};
    if (auto key = r.header("idempotency-key")) line["idempotency_key"] = text(*key);
    if (auto client = r.header("X-VEXA-Client")) line["client"] = text(*client);
    if (!r.query.isEmpty()) {
        Json query = Json::object();
        for (const auto& [k, v] : r.query.queryItems())
            if (k != QLatin1String("jwt")) query[k.toStdString()] = v.toStdString();
        line["query"] = query;
    }
    if (r.path == QLatin1String(lintra::test::FakeGateway::kInvoke)) {
        try {
            const Json body = r.json();
            if (body.contains("action")) line["action"] = body["action"];
        } catch (...) {
            line["action"] = nullptr;
        }
    }
    const auto parts = r.formParts();
    if (!parts.empty()) {
        Json list = Json::array();
        for (const auto& p : parts) {
            Json part{{"name", p.name.toStdString()}, {"bytes", p.data.size()}};
            if (p.fileName) part["file"] = p.fileName->toStdString();
            if (p.fileName && !audioDir.isEmpty()) {
                // Only the base name of what the client sent: the folder is the test's.
                const QString name = QString::number(r.sequence) + QLatin1Char('-') +
                                     QFileInfo(*p.fileName).fileName().remove(QLatin1Char('\\'));
                QFile kept(QDir(audioDir).filePath(name));
                if (kept.open(QIODevice::WriteOnly) && kept.write(p.data) == p.data.size()) part["kept"] = name.toStdString();
            }
            if (!p.fileName) part["value"] = text(p.data.left(200));
            list.push_back(part);
        }
        line["form"] = list;
    }
    line["body_bytes"] = r.body.size();
    return line;
}

// A session socket frame as a test asserts it: its type, the action, the lane's languages and the
// audio; never a token. The audio a "transcribe" names, or a realtime lane held when it closes, is
// kept as frame-<n>-<buffer>.ogg.
Json recordOfFrame(std::int64_t n, const Json& f, const lintra::test::FakeSessionSocket& socket, const QString& audioDir) {
    const std::string type = f.value("type", "");
    Json line{{"frame", n}, {"type", type}};
    if (f.contains("action")) line["action"] = f["action"];
    if (f.contains("msg_index")) line["msg_index"] = f["msg_index"];
    if (f.contains("translate_targets")) line["translate_targets"] = f["translate_targets"];
    const Json inputs = f.value("inputs", Json::object());
    std::optional<std::int64_t> audio;
    if (f.value("action", "") == "transcribe" && inputs.is_object() && inputs.contains("buffer_ref")) {
        audio = inputs.value("buffer_ref", std::int64_t(-1));
        line["buffer_ref"] = *audio;
        line["is_final"] = inputs.value("is_final", false);
    }
    if (type == "stt_rt_close") audio = f.value("msg_index", std::int64_t(-1));
    if (audio && !audioDir.isEmpty()) {
        const auto buffer = socket.buffers().find(*audio);
        if (buffer != socket.buffers().end()) {
            const QString name = QStringLiteral("frame-%1-%2.ogg").arg(n).arg(*audio);
            QFile kept(QDir(audioDir).filePath(name));
            if (kept.open(QIODevice::WriteOnly) && kept.write(buffer->second) == buffer->second.size())
                line["kept"] = name.toStdString();
        }
    }
    return line;
}

int usage() {
    std::fprintf(stderr,
                 "usage: fake_gateway_server --record <file> [--audio-dir <folder>] [--socket] [--hold <path>]... "
                 "[--pass <id> <key> [<name>]]... [--delay <path> <ms>]... [--flood <path> <MiB>]... "
                 "[--refuse-redeem <status> <code>] [--html-action <action>]... [--trickle-action <action>]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString recordPath;
    QString audioDir;
    bool withSocket = false;
    QStringList held;
    QStringList htmlActions;
    QStringList trickleActions;
    std::vector<lintra::test::FakePass> passes;
    std::vector<std::pair<QString, int>> delays;
    std::vector<std::pair<QString, int>> floods;
    std::optional<std::pair<int, QString>> refuseRedeem;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--record") && i + 1 < args.size()) {
            recordPath = args[++i];
        } else if (args[i] == QLatin1String("--audio-dir") && i + 1 < args.size()) {
            audioDir = args[++i];
        } else if (args[i] == QLatin1String("--socket")) {
            withSocket = true;
        } else if (args[i] == QLatin1String("--hold") && i + 1 < args.size()) {
            held << args[++i];
        } else if (args[i] == QLatin1String("--delay") && i + 2 < args.size()) {
            const QString path = args[++i];
            delays.emplace_back(path, args[++i].toInt());
        } else if (args[i] == QLatin1String("--html-action") && i + 1 < args.size()) {
            htmlActions << args[++i];
        } else if (args[i] == QLatin1String("--trickle-action") && i + 1 < args.size()) {
            trickleActions << args[++i];
        } else if (args[i] == QLatin1String("--flood") && i + 2 < args.size()) {
            const QString path = args[++i];
            floods.emplace_back(path, args[++i].toInt());
        } else if (args[i] == QLatin1String("--refuse-redeem") && i + 2 < args.size()) {
            const int status = args[++i].toInt();
            refuseRedeem.emplace(status, args[++i]);
        } else if (args[i] == QLatin1String("--pass") && i + 2 < args.size()) {
            lintra::test::FakePass pass;
            pass.passId = args[++i];
            pass.redeemSecret = args[++i];
            if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--"))) pass.passName = args[++i];
            passes.push_back(pass);
        } else {
            return usage();
        }
    }
    if (recordPath.isEmpty()) return usage();

    QFile record(recordPath);
    if (!record.open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fprintf(stderr, "cannot open the record file %s\n", qPrintable(recordPath));
        return 1;
    }

    lintra::test::FakeGateway gateway;
    for (auto& p : passes) gateway.addPass(p);
    // A gateway that never answers these paths: every request to them is recorded and left open.
    for (const QString& path : held)
        for (int n = 0; n < 256; ++n) gateway.holdNext(path);
    for (const auto& [path, ms] : delays) gateway.delayAll(path, ms);
    for (const QString& action : htmlActions)
        gateway.answerActionWith(action, lintra::test::FakeReply::text(200, "<html><body>Sign in to continue</body></html>", "text/html"));
    constexpr int kTrickleGapMs = 1000;
    for (const QString& action : trickleActions) gateway.trickleAction(action, kTrickleGapMs);
    for (const auto& [path, mebibytes] : floods) {
        lintra::test::FakeStream flood;
        flood.contentType = "application/json";
        flood.chunks.assign(std::size_t(std::max(1, mebibytes)), QByteArray(1 << 20, ' '));  // shared, not copied
        for (int n = 0; n < 256; ++n) gateway.streamNext(path, flood);
    }
    if (refuseRedeem) gateway.failNext(lintra::test::FakeGateway::kRedeem, refuseRedeem->first, refuseRedeem->second);
    QObject::connect(&gateway.http(), &lintra::test::FakeHttpServer::requestReceived, &app,
                     [&record, &audioDir](const RecordedRequest& r) {
                         record.write(QByteArray::fromStdString(recordOf(r, audioDir).dump()) + '\n');
                         record.flush();
                     });
    if (!gateway.start()) {
        std::fprintf(stderr, "the fake gateway could not listen\n");
        return 1;
    }

    lintra::test::FakeSessionSocket socket;
    std::int64_t frames = 0;
    QString address = gateway.baseUrl();
    if (withSocket) {
        socket.onFrame = [&record, &audioDir, &socket, &frames](const Json& f) {
            record.write(QByteArray::fromStdString(recordOfFrame(++frames, f, socket, audioDir).dump()) + '\n');
            record.flush();
        };
        socket.onRefused = [&record](std::int64_t m, std::int64_t seq) {
            record.write(QByteArray::fromStdString(Json{{"refused_continuation", m}, {"seq", seq}}.dump()) + '\n');
            record.flush();
        };
        for (const QString& action : trickleActions) socket.trickleAction(action, kTrickleGapMs);
        socket.forwardHttpTo(gateway.baseUrl());
        if (!socket.start()) {
            std::fprintf(stderr, "the fake session socket could not listen\n");
            return 1;
        }
        address = socket.baseUrl();
    }

    if (::pipe(stopPipe) != 0) return 1;
    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGINT, onStopSignal);
    QSocketNotifier stop(stopPipe[0], QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });

    QByteArray commands;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);  // no more commands
            return;
        }
        commands.append(buffer, n);
        for (qsizetype end; (end = commands.indexOf('\n')) >= 0; commands.remove(0, end + 1)) {
            const QStringList words = QString::fromUtf8(commands.left(end)).simplified().split(QLatin1Char(' '));
            if (words.size() != 2) continue;
            if (words[0] == QLatin1String("revoke")) {
                gateway.revokePass(words[1]);
                std::printf("revoked %s\n", qPrintable(words[1]));
            } else if (words[0] == QLatin1String("reinstate")) {
                gateway.reinstatePass(words[1]);
                std::printf("reinstated %s\n", qPrintable(words[1]));
            }
            std::fflush(stdout);
        }
    });

    std::printf("listening %s\n", qPrintable(address));
    std::fflush(stdout);
    return app.exec();
}
