// The real executable on a sound server of the test's own: a microphone is a pipe-fed source that
// speaks the test's sentences in real time, and the source or the whole server goes and comes back
// while a column records. Each take the gateway receives is measured against what was said.

#include "tests/e2e/main_road_rig.h"
#include "tests/support/pulse_daemon/pulse_daemon.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <opusfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using lintra::test::Json;
using lintra::test::MainRoad;
using lintra::test::PrivateDaemon;
using lintra::test::bannerText;
using lintra::test::readJson;

constexpr int kRate = 48000;

// The WAV's 16-bit mono samples.
std::vector<std::int16_t> wavSamples(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t i = 12; i + 8 <= bytes.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, &bytes[i + 4], 4);
        if (std::memcmp(&bytes[i], "data", 4) == 0) {
            std::vector<std::int16_t> out(std::min<std::size_t>(size, bytes.size() - i - 8) / 2);
            std::memcpy(out.data(), &bytes[i + 8], out.size() * 2);
            return out;
        }
        i += 8 + size + (size & 1);
    }
    return {};
}

// The first sentence of the WAV (its first 1.8 s), as it is said.
std::vector<std::int16_t> firstSentence() {
    std::vector<std::int16_t> wav = wavSamples(TWO_SENTENCES_WAV);
    wav.resize(std::min<std::size_t>(wav.size(), std::size_t(1.82 * kRate)));
    return wav;
}

// Speech without a pause: the first sentence said three times over.
std::vector<std::int16_t> longSpeech() {
    const std::vector<std::int16_t> sentence = firstSentence();
    std::vector<std::int16_t> out;
    for (int i = 0; i < 3; ++i) out.insert(out.end(), sentence.begin(), sentence.end());
    return out;
}

// Writes into the pipe source's FIFO in real time, from when `say` is called, silence between;
// a FIFO that goes with its source is opened again once it is back.
class Speaker {
public:
    explicit Speaker(std::string fifo) : fifo_(std::move(fifo)) {
        thread_ = std::thread([this] { run(); });
    }
    ~Speaker() {
        stop_ = true;
        thread_.join();
    }
    void say(std::vector<std::int16_t> samples) {
        std::lock_guard lock(m_);
        pending_ = std::move(samples);
        at_ = 0;
        written_ = 0;
    }
    bool done() {
        std::lock_guard lock(m_);
        return at_ >= pending_.size();
    }
    // The speaker falls silent: what was left of the speech is not said later into a source
    // that comes back, where it would make a take the test never asked for.
    void hush() {
        std::lock_guard lock(m_);
        at_ = pending_.size();
    }
    // Seconds of the last speech written so far.
    double said() const { return double(written_.load()) / kRate; }

private:
    void run() {
        int fd = -1;
        auto next = std::chrono::steady_clock::now();
        std::vector<std::int16_t> block(480);
        while (!stop_) {
            next += 10ms;
            std::this_thread::sleep_until(next);
            {
                std::lock_guard lock(m_);
                std::fill(block.begin(), block.end(), 0);
                const std::size_t n = std::min(block.size(), pending_.size() - at_);
                std::copy_n(pending_.begin() + std::ptrdiff_t(at_), n, block.begin());
                at_ += n;
                if (n > 0) written_ += std::int64_t(n);
            }
            if (fd < 0) {
                fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd < 0) continue;
            }
            if (::write(fd, block.data(), block.size() * 2) < 0 && errno != EAGAIN) {
                ::close(fd);
                fd = -1;
            }
        }
        if (fd >= 0) ::close(fd);
    }

    std::string fifo_;
    std::mutex m_;
    std::vector<std::int16_t> pending_;
    std::size_t at_ = 0;
    std::atomic<std::int64_t> written_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Seconds of audio in an Ogg Opus file; negative when it is no such file.
double secondsOf(const QString& path) {
    int error = 0;
    OggOpusFile* f = op_open_file(path.toLocal8Bit().constData(), &error);
    if (!f) return -1;
    const double s = double(op_pcm_total(f, -1)) / 48000.0;
    op_free(f);
    return s;
}

// How closely a take follows what was said: the best correlation of their loudness, 10 ms at a
// time, over the places the speech could stand in the take (at least a second of it overlapping).
// Near 1 for the speech itself; near 0 for silence, noise or another sound.
double likeness(const QString& take, const std::vector<std::int16_t>& said) {
    int error = 0;
    OggOpusFile* f = op_open_file(take.toLocal8Bit().constData(), &error);
    if (!f) return -1;
    std::vector<float> heard;
    std::vector<float> block(5760 * 2);
    for (int n; (n = op_read_float(f, block.data(), int(block.size()), nullptr)) > 0;) {
        const int channels = op_channel_count(f, -1);
        for (int i = 0; i < n; ++i) heard.push_back(block[std::size_t(i * channels)]);
    }
    op_free(f);
    constexpr std::size_t kFrame = kRate / 100;
    auto envelope = [](auto begin, std::size_t count, double scale) {
        std::vector<double> out;
        for (std::size_t at = 0; at + kFrame <= count; at += kFrame) {
            double sum = 0;
            for (std::size_t i = 0; i < kFrame; ++i) sum += double(begin[at + i]) * double(begin[at + i]);
            out.push_back(std::sqrt(sum / kFrame) * scale);
        }
        return out;
    };
    const std::vector<double> a = envelope(heard.begin(), heard.size(), 1.0);
    const std::vector<double> b = envelope(said.begin(), said.size(), 1.0 / 32768.0);
    const std::ptrdiff_t minOverlap = 100;
    double best = 0;
    for (std::ptrdiff_t lag = -std::ptrdiff_t(b.size()) + minOverlap; lag <= std::ptrdiff_t(a.size()) - minOverlap; ++lag) {
        std::vector<std::pair<double, double>> pairs;
        for (std::ptrdiff_t j = 0; j < std::ptrdiff_t(b.size()); ++j)
            if (lag + j >= 0 && lag + j < std::ptrdiff_t(a.size())) pairs.emplace_back(a[std::size_t(lag + j)], b[std::size_t(j)]);
        if (std::ptrdiff_t(pairs.size()) < minOverlap) continue;
        double ma = 0, mb = 0;
        for (const auto& [x, y] : pairs) ma += x, mb += y;
        ma /= double(pairs.size());
        mb /= double(pairs.size());
        double sab = 0, saa = 0, sbb = 0;
        for (const auto& [x, y] : pairs) sab += (x - ma) * (y - mb), saa += (x - ma) * (x - ma), sbb += (y - mb) * (y - mb);
        if (saa > 0 && sbb > 0) best = std::max(best, sab / std::sqrt(saa * sbb));
    }
    return best;
}

struct PulseRoad : MainRoad {
    PrivateDaemon daemon;
    std::string fifo = daemon.dir() + "/mic1";
    std::unique_ptr<Speaker> speaker;

    PulseRoad() {
        std::signal(SIGPIPE, SIG_IGN);
        environment << QString::fromStdString("PULSE_SERVER=" + daemon.server());
    }
    // The microphone, fed from the FIFO: a source of its own to the server, not a monitor.
    bool plugMic() { return plugSource("mic1", fifo); }
    bool plugSource(const std::string& name, const std::string& file) {
        // A FIFO left by a killed server is made again by the source.
        ::unlink(file.c_str());
        return daemon.pactl({"load-module", "module-pipe-source", "source_name=" + name, "file=" + file, "format=s16le",
                             "rate=48000", "channels=1", "source_properties=device.description=" + name})
            .has_value();
    }
    bool unplugMic() {
        const auto modules = daemon.pactl({"list", "short", "modules"});
        if (!modules) return false;
        std::istringstream lines(*modules);
        for (std::string line; std::getline(lines, line);)
            if (line.find("module-pipe-source") != std::string::npos)
                return daemon.pactl({"unload-module", line.substr(0, line.find('\t'))}).has_value();
        return false;
    }
    void startSpeaker() { speaker = std::make_unique<Speaker>(fifo); }
    // Column 1 records from the microphone by voice; the user chose it.
    void writeMicSettings(bool httpOnly = true) {
        writeSettings(httpOnly);
        Json s = readJson(supportDir() + "/g3/settings.json");
        s["allColumns"][0]["source_device_id"] = "mic1";
        s["allColumns"][0]["source_display_name"] = "mic1";
        s["audioDeviceId"] = "mic1";
        lintra::test::writeFile(supportDir() + "/g3/settings.json", QByteArray::fromStdString(s.dump(2)));
    }
    std::string savedChoice() const { return readJson(supportDir() + "/g3/settings.json").value("audioDeviceId", ""); }
    // Waits (wall time, reading the console) until `done`, at most `ms`.
    bool waitFor(const std::function<bool()>& done, int ms) {
        QElapsedTimer wall;
        wall.start();
        while (!done()) {
            if (wall.elapsed() > ms || app.state() != QProcess::Running) return false;
            pause(100);
        }
        return true;
    }
    // The column records the first sentence, said now, as a row of its own.
    // Finished rows of the microphone's column.
    std::size_t landed() const {
        const auto all = rows();
        const auto en = all.find("en");
        return en == all.end() ? 0 : en->second.size();
    }
    bool recordsASentence(std::size_t landedBefore) {
        std::vector<std::int16_t> first = wavSamples(TWO_SENTENCES_WAV);
        first.resize(std::min<std::size_t>(first.size(), std::size_t(3.5 * kRate)));  // the first sentence and a pause
        speaker->say(std::move(first));
        return waitFor([&] { return speaker->done() && landed() > landedBefore; }, 60000);
    }
    // The audio of every realtime lane the gateway held when the take finished it, in order.
    std::vector<QString> laneTakes() const {
        std::vector<QString> out;
        for (const Json& line : record())
            if (line.value("type", "") == "stt_rt_close" && line.contains("kept"))
                out.push_back(path("audio/") + QString::fromStdString(line["kept"].get<std::string>()));
        return out;
    }
    int request = 0;
};

// A microphone unplugged while the user speaks: what was said up to then is finalised and sent as
// any take is, and no row keeps the preview as its final text.
TEST(PulseRoadProcess, AMicrophoneUnpluggedMidTakeKeepsWhatWasSaid) {
    for (const bool overSocket : {false, true}) {
        SCOPED_TRACE(overSocket ? "over the session socket" : "over HTTP");
        PulseRoad r;
        if (!r.daemon.up()) GTEST_SKIP() << "no private sound-server daemon could start: " << r.daemon.why();
        ASSERT_TRUE(r.dir.isValid());
        ASSERT_TRUE(r.plugMic());
        r.startSpeaker();
        r.startGateway(overSocket);
        r.writeMicSettings(!overSocket);
        r.startApp(QString());
        ASSERT_TRUE(r.waitFor([&] { return !r.logLines("start recording").isEmpty(); }, 30000)) << r.output.toStdString();
        r.pause(1500);

        r.speaker->say(longSpeech());
        // Unplugged 3 s into 5.5 s of speech without a pause.
        ASSERT_TRUE(r.waitFor([&] { return r.speaker->said() >= 3.0; }, 20000));
        ASSERT_TRUE(r.unplugMic());
        const double saidBeforeUnplug = r.speaker->said();

        ASSERT_TRUE(r.waitFor([&] { return r.landed() == 1; }, 30000)) << "the take cut by the unplug was never finished";
        r.pause(1000);
        r.quit();
        for (const std::string& row : r.savedTexts("en")) {
            EXPECT_EQ(row.find("interim transcript"), std::string::npos) << "a preview was stored as a final: " << row;
            EXPECT_EQ(row.rfind("w0", 0), std::string::npos) << "a preview was stored as a final: " << row;
        }
        const std::vector<std::string> rows = r.rows()["en"];
        ASSERT_EQ(rows.size(), 1u);
        if (overSocket) {
            // The lane's whole audio: "final <bytes>", never the words heard by the unplug.
            ASSERT_EQ(rows[0].rfind("final ", 0), 0u) << rows[0];
            EXPECT_GT(std::stol(rows[0].substr(6)), 0) << rows[0];
            EXPECT_TRUE(r.logLines("SttRtAbort").isEmpty()) << "the lane of the take was thrown away";
        } else {
            EXPECT_EQ(rows[0].rfind("final transcript of ", 0), 0u) << rows[0];
            const std::vector<QString> takes = r.finalTakes();
            ASSERT_EQ(takes.size(), 1u);
            const double kept = secondsOf(takes[0]);
            // The take began at the speech's onset; the detector's pre-roll may add a little before it.
            EXPECT_GE(kept, saidBeforeUnplug - 1.0) << "said " << saidBeforeUnplug << " s before the unplug";
            EXPECT_LE(kept, saidBeforeUnplug + 1.5);
        }
    }
}

// The sound server stopped while the user speaks and started again with the same source: the
// take it cut is kept, the footer names the server while it is away, and once it is back the
// column records again; on either road to the gateway.
TEST(PulseRoadProcess, RecordingComesBackWhenTheSoundServerRestarts) {
    for (const bool overSocket : {false, true}) {
        SCOPED_TRACE(overSocket ? "over the session socket" : "over HTTP");
        PulseRoad r;
        if (!r.daemon.up()) GTEST_SKIP() << "no private sound-server daemon could start: " << r.daemon.why();
        ASSERT_TRUE(r.dir.isValid());
        ASSERT_TRUE(r.plugMic());
        r.startSpeaker();
        r.startGateway(overSocket);
        r.writeMicSettings(!overSocket);
        r.startApp(QString());
        ASSERT_TRUE(r.waitFor([&] { return !r.logLines("start recording").isEmpty(); }, 30000)) << r.output.toStdString();
        r.pause(1500);
        ASSERT_TRUE(r.recordsASentence(0)) << "no take before the restart";

        r.speaker->say(longSpeech());
        ASSERT_TRUE(r.waitFor([&] { return r.speaker->said() >= 2.0; }, 20000));
        r.daemon.stop();
        r.speaker->hush();
        ASSERT_TRUE(r.waitFor([&] { return r.landed() == 2; }, 30000)) << "the take cut by the stop was never finished";
        const std::string expected = "The sound server is not running. Start it to use a microphone.";
        std::string shown;
        ASSERT_TRUE(r.waitFor([&] { return (shown = bannerText(r.ask(++r.request))) == expected; }, 20000))
            << "the footer said \"" << shown << "\"";
        if (!overSocket) r.keepPng(r.request, QStringLiteral(LINTRA_ARTEFACT_DIR), "process-sound-server-gone");

        r.daemon.start();
        ASSERT_TRUE(r.daemon.up()) << r.daemon.why();
        ASSERT_TRUE(r.plugMic());
        ASSERT_TRUE(r.waitFor([&] { return bannerText(r.ask(++r.request)).empty(); }, 20000)) << "the footer stayed";
        r.pause(1500);
        ASSERT_TRUE(r.recordsASentence(2)) << "the column never recorded again";
        r.quit();
        const std::vector<std::string> rows = r.rows()["en"];
        ASSERT_EQ(rows.size(), 3u);
        for (const std::string& row : rows)
            EXPECT_EQ(row.rfind(overSocket ? "final " : "final transcript of ", 0), 0u) << row;
        if (!overSocket) {
            const std::vector<QString> takes = r.finalTakes();
            ASSERT_EQ(takes.size(), 3u);
            EXPECT_GE(secondsOf(takes[1]), 1.5) << "the take cut by the stop, 2 s into the speech";
            // The first sentence is 1.8 s long.
            EXPECT_GE(secondsOf(takes[2]), 1.2);
            // With the pause the detector waits out before it closes the take.
            EXPECT_LE(secondsOf(takes[2]), 7.0);
        }
        EXPECT_EQ(r.savedChoice(), "mic1");
    }
}

// The sound server killed (no goodbye to its clients, its socket file left behind) and started
// again with the same source under the same name at the same rate: the footer names the server
// while it is away, and once it is back the column records what is said, whether the kill came
// while the column was quiet or mid-take, whether the column names its source or follows the
// device chosen for the application, and whether the microphone comes with the server or after it.
TEST(PulseRoadProcess, RecordingComesBackWhenTheSoundServerIsKilledAndStartedAgain) {
    struct Case {
        const char* name;
        bool midTake;
        bool columnNamesSource;
        bool overSocket = false;
        int downMs = 0;
        int micLateMs = 0;  // the server back that long before its microphone, its monitor listed alone
    };
    for (const Case& c : {Case{"over HTTP, killed mid-take, the column naming its source", true, true},
                          Case{"over HTTP, killed while quiet and away 10 s, the column on the chosen device", false, false,
                               false, 10000},
                          Case{"over HTTP, killed mid-take, the server back 4 s before its microphone", true, true,
                               false, 0, 4000},
                          Case{"over the session socket, killed mid-take", true, true, true}}) {
        SCOPED_TRACE(c.name);
        PulseRoad r;
        // Under an X server of its own (on_x_server.sh) the window shows on it, as a desktop draws it.
        if (qEnvironmentVariableIsSet("LINTRA_PULSE_ROAD_ON_X")) r.display = qEnvironmentVariable("DISPLAY");
        if (!r.daemon.up()) GTEST_SKIP() << "no private sound-server daemon could start: " << r.daemon.why();
        ASSERT_TRUE(r.dir.isValid());
        ASSERT_TRUE(r.plugMic());
        r.startSpeaker();
        r.startGateway(c.overSocket);
        r.writeMicSettings(!c.overSocket);
        if (!c.columnNamesSource) {
            Json settings = readJson(r.supportDir() + "/g3/settings.json");
            settings["allColumns"][0].erase("source_device_id");
            settings["allColumns"][0].erase("source_display_name");
            lintra::test::writeFile(r.supportDir() + "/g3/settings.json", QByteArray::fromStdString(settings.dump(2)));
        }
        r.startApp(QString());
        ASSERT_TRUE(r.waitFor([&] { return !r.logLines("start recording").isEmpty(); }, 30000)) << r.output.toStdString();
        r.pause(1500);
        ASSERT_TRUE(r.recordsASentence(0)) << "no take before the kill";
        std::size_t before = 1;
        if (c.midTake) {
            r.speaker->say(longSpeech());
            ASSERT_TRUE(r.waitFor([&] { return r.speaker->said() >= 2.0; }, 20000));
        }
        r.daemon.kill();
        r.speaker->hush();
        if (c.midTake) {
            ASSERT_TRUE(r.waitFor([&] { return r.landed() == 2; }, 30000)) << "the take cut by the kill was never finished";
            before = 2;
        }
        const std::string expected = "The sound server is not running. Start it to use a microphone.";
        std::string shown;
        ASSERT_TRUE(r.waitFor([&] { return (shown = bannerText(r.ask(++r.request))) == expected; }, 20000))
            << "the footer said \"" << shown << "\"";
        if (c.midTake && !c.overSocket && !c.micLateMs)
            r.keepPng(r.request, QStringLiteral(LINTRA_ARTEFACT_DIR),
                      r.display.isEmpty() ? "process-sound-server-killed" : "process-sound-server-killed-xcb");
        r.pause(c.downMs);

        r.daemon.start();
        ASSERT_TRUE(r.daemon.up()) << r.daemon.why();
        r.pause(c.micLateMs);
        ASSERT_TRUE(r.plugMic());
        ASSERT_TRUE(r.waitFor([&] { return bannerText(r.ask(++r.request)).empty(); }, 20000))
            << "the footer said \"" << bannerText(r.ask(++r.request)) << "\"";
        r.pause(1500);
        ASSERT_TRUE(r.recordsASentence(before)) << "the column never recorded again";
        r.quit();
        const std::vector<QString> takes = c.overSocket ? r.laneTakes() : r.finalTakes();
        ASSERT_EQ(takes.size(), before + 1);
        const double after = likeness(takes.back(), firstSentence());
        EXPECT_GE(after, 0.8) << "the take after the restart is not what was said";
        EXPECT_GE(likeness(takes.front(), firstSentence()), 0.8) << "the take before the kill is not what was said";
        EXPECT_GE(secondsOf(takes.back()), 1.2);
        EXPECT_LE(secondsOf(takes.back()), 7.0);
        EXPECT_EQ(r.savedChoice(), "mic1");
    }
}

// Two microphones, each on its channel 1, a column on each: both columns record when all are
// unmuted, as they are at every start by voice, since a channel is a device's. Speech said into the
// second microphone alone becomes a take of its own.
TEST(PulseRoadProcess, TwoMicrophonesEachOnItsChannelOneBothRecord) {
    PulseRoad r;
    if (!r.daemon.up()) GTEST_SKIP() << "no private sound-server daemon could start: " << r.daemon.why();
    ASSERT_TRUE(r.dir.isValid());
    ASSERT_TRUE(r.plugMic());
    const std::string fifo2 = r.daemon.dir() + "/mic2";
    ASSERT_TRUE(r.plugSource("mic2", fifo2));
    r.startSpeaker();
    Speaker second(fifo2);
    r.startGateway();
    r.writeMicSettings();
    Json settings = readJson(r.supportDir() + "/g3/settings.json");
    settings["allColumns"][1]["channel"] = 1;
    settings["allColumns"][1]["source_device_id"] = "mic2";
    settings["allColumns"][1]["source_display_name"] = "mic2";
    lintra::test::writeFile(r.supportDir() + "/g3/settings.json", QByteArray::fromStdString(settings.dump(2)));
    r.startApp(QString());
    ASSERT_TRUE(r.waitFor([&] { return r.logLines("start recording").size() >= 2; }, 30000))
        << r.logLines("start recording").join('\n').toStdString();
    r.pause(1500);

    std::vector<std::int16_t> said = wavSamples(TWO_SENTENCES_WAV);
    said.resize(std::size_t(3.5 * kRate));  // the first sentence and a pause
    second.say(said);
    ASSERT_TRUE(r.waitFor([&] { return second.done() && r.finalTakes().size() == 1; }, 30000))
        << "the second microphone's column recorded nothing";
    r.pause(1000);
    r.quit();
    const std::vector<QString> takes = r.finalTakes();
    ASSERT_EQ(takes.size(), 1u) << "the first microphone, silent, recorded too";
    // The second column's own row: its transcript, not a translation.
    const std::vector<std::string> own = r.rows()["de"];
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].rfind("final transcript of ", 0), 0u) << own[0];
    EXPECT_GE(likeness(takes[0], firstSentence()), 0.8) << "the take is not what was said";
    EXPECT_EQ(readJson(r.supportDir() + "/g3/settings.json")["allColumns"][1].value("mute", true), false)
        << "the second column was muted";
}

// Started before the sound server: when the server comes, its monitor is listed a moment before
// the microphone. The microphone is taken up, the monitor never, and the user's choice stays.
TEST(PulseRoadProcess, AStartBeforeTheSoundServerWaitsForTheMicrophone) {
    PulseRoad r;
    if (!r.daemon.up()) GTEST_SKIP() << "no private sound-server daemon could start: " << r.daemon.why();
    ASSERT_TRUE(r.dir.isValid());
    r.daemon.stop();
    r.startSpeaker();
    r.startGateway();
    r.writeMicSettings();
    r.startApp(QString());
    ASSERT_TRUE(r.waitFor([&] { return !bannerText(r.ask(++r.request)).empty(); }, 30000));

    const std::string serverGone = "The sound server is not running. Start it to use a microphone.";
    ASSERT_EQ(bannerText(r.ask(++r.request)), serverGone);
    r.daemon.start();
    ASSERT_TRUE(r.daemon.up()) << r.daemon.why();
    // The monitor alone, as a server coming up lists it, until the application has seen it.
    ASSERT_TRUE(r.waitFor([&] { return bannerText(r.ask(++r.request)) != serverGone; }, 20000));
    r.pause(1000);
    ASSERT_TRUE(r.plugMic());
    ASSERT_TRUE(r.waitFor([&] { return !r.logLines("start recording").isEmpty(); }, 30000));
    r.pause(1500);
    ASSERT_TRUE(r.recordsASentence(0)) << "the microphone was never recorded";
    EXPECT_GE(secondsOf(r.finalTakes().back()), 1.2);
    EXPECT_EQ(r.savedChoice(), "mic1") << "a fallback was saved over the user's choice";
    EXPECT_TRUE(r.logLines("monitor").filter("AudioDeviceChanged").isEmpty())
        << r.logLines("AudioDeviceChanged").join('\n').toStdString();
}

}  // namespace
