// A column pointed at another input while it is hearing a take, through its menu with real clicks
// in the real executable on an X server: the take in flight keeps its sound, and the column's next
// take comes from the input it now points at. The two simulated inputs play tones of their own
// pitch, so each take's audio tells which input it came from.

#include "tests/e2e/main_road_rig.h"
#include "tests/native/engine/tap_test_support.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using lintra::test::Json;
using lintra::test::MainRoad;
using lintra::test::readJson;
using lintra::test::writeFile;
using lintra::test::kTranscriptions;

constexpr double kDeskHz = 220;
constexpr double kSideHz = 660;

// The share of a signal's power at one frequency (Goertzel over the whole take).
double shareAt(const std::vector<float>& samples, double hz) {
    if (samples.empty()) return 0;
    const double w = 2 * M_PI * hz / 48000.0, coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0, total = 0;
    for (float x : samples) {
        const double s0 = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
        total += double(x) * x;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return total > 0 ? 2 * power / (double(samples.size()) * total) : 0;
}

// Which input a take's audio came from: the tone that holds most of its power, or "?" for neither.
std::string sourceOf(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return "missing";
    const QByteArray bytes = f.readAll();
    const auto decoded = lintra::test::decodeOpus(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    if (!decoded.opened) return "not ogg";
    const double desk = shareAt(decoded.samples, kDeskHz), side = shareAt(decoded.samples, kSideHz);
    if (desk > 0.5 && desk > side) return "desk";
    if (side > 0.5 && side > desk) return "side";
    return "?";
}


Json tone(double hz) { return {{"kind", "sine"}, {"frequency", hz}, {"amplitude", 0.3}}; }

// Two inputs, silent at first: "desk" holds a tone from 2 s on, until the test makes "desk-quiet";
// "side" plays its own tone while the test holds "side-on" without "side-quiet".
QString writeTwoInputs(MainRoad& r) {
    const auto device = [](const char* uid, const char* name) {
        return Json{{"uid", uid}, {"name", name}, {"inputChannels", 1}, {"nominalRate", 48000}, {"signal", {{"kind", "silence"}}}};
    };
    const auto when = [&](const char* file, const char* uid, Json signal) {
        return Json{{"whenFile", r.path(file).toStdString()}, {"action", "signal"}, {"uid", uid}, {"signal", std::move(signal)}};
    };
    const Json script = {
        {{"afterStartMs", 2000}, {"action", "signal"}, {"uid", "desk"}, {"signal", tone(kDeskHz)}},
        when("desk-quiet", "desk", {{"kind", "silence"}}),
        when("side-on", "side", tone(kSideHz)),
        when("side-quiet", "side", {{"kind", "silence"}}),
    };
    const Json sim = {{"defaultInput", "desk"},
                      {"devices", {device("desk", "Desk Mic"), device("side", "Side Mic")}},
                      {"script", script},
                      {"startedFile", r.path("started").toStdString()}};
    QFile f(r.path("sim.json"));
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(QByteArray::fromStdString(sim.dump()));
    return f.fileName();
}

QString columnSource(const MainRoad& r) {
    const Json s = readJson(r.supportDir() + "/g3/settings.json");
    for (const Json& c : s.value("allColumns", Json::array()))
        if (c.value("id", 0) == 1) return QString::fromStdString(c.value("source_device_id", ""));
    return {};
}

// Clicks a named item through the window's input until it is there to click (a panel may still be
// sliding in); false when it never was within 10 s of wall time.
bool click(MainRoad& r, int& request, const char* item, const char* within) {
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < 10000 && r.app.state() == QProcess::Running) {
        const Json answer = r.ask(++request, {{"click", {{"item", item}, {"within", within}}}});
        if (answer.is_object() && answer.value("acted", false)) return true;
        r.pause(200);
    }
    return false;
}


TEST(ColumnRepointProcess, ATakeInFlightKeepsItsSoundAndTheNextTakeComesFromTheNewInput) {
    MainRoad r;
    r.display = qEnvironmentVariable("DISPLAY");
    ASSERT_FALSE(r.display.isEmpty()) << "no X server: run the test under on_x_server.sh";
    ASSERT_TRUE(r.dir.isValid());
    const QString sim = writeTwoInputs(r);
    ASSERT_FALSE(sim.isEmpty());
    r.startGateway();
    r.writeSettings();
    r.startApp(sim);

    // The desk's tone opens a take on column 1.
    QElapsedTimer wall;
    wall.start();
    while (r.logLines("Col1-Msg1-Speak-1Start-VadActivated").isEmpty() && wall.elapsed() < 30000) {
        ASSERT_EQ(r.app.state(), QProcess::Running) << "Lintra ended early";
        r.pause(100);
    }
    ASSERT_FALSE(r.logLines("Col1-Msg1-Speak-1Start-VadActivated").isEmpty()) << "no take opened on the desk's tone";
    r.pause(1000);

    // The column menu, its input row, and the side microphone in the list.
    int request = 0;
    const char* side = "coreaudio-uid:side";
    ASSERT_TRUE(click(r, request, "column-header-badge", "column-header-cell-1")) << "the column's badge was not shown";
    ASSERT_TRUE(click(r, request, "column-input-row", "column-input-row")) << "the menu's input row was not shown";
    r.pause(300);
    r.ask(++request);
    r.keepPng(request, QStringLiteral(LINTRA_ARTEFACT_DIR), "column-repoint-list");
    ASSERT_TRUE(click(r, request, (std::string("dropdown-option-") + side + "#1").c_str(), "dropdown-list"))
        << "the side microphone was not in the input list";
    wall.restart();
    while (columnSource(r) != side && wall.elapsed() < 10000) r.pause(100);
    ASSERT_EQ(columnSource(r), side) << "the column was not pointed at the side microphone";
    r.ask(++request);
    r.keepPng(request, QStringLiteral(LINTRA_ARTEFACT_DIR), "column-repoint-menu");

    // The side microphone speaks for 2.5 s while the desk keeps its tone on: the column's next
    // take is the side's.
    writeFile(r.path("side-on"), "1");
    r.pause(2500);
    writeFile(r.path("side-quiet"), "1");
    r.pause(4000);
    writeFile(r.path("desk-quiet"), "1");
    wall.restart();
    while (r.finalTakes().size() < 2 && wall.elapsed() < 20000) r.pause(200);
    r.pause(1000);
    ::kill(static_cast<pid_t>(r.app.processId()), SIGTERM);
    ASSERT_TRUE(r.app.waitForFinished(10000));

    // What each take the gateway received holds, in the order they were sent: the desk's take that
    // was in flight (its sound sent and kept), then only the side's.
    std::vector<std::string> sources;
    for (const QString& take : r.finalTakes()) sources.push_back(sourceOf(take));
    ASSERT_GE(sources.size(), 2u) << "takes sent: " << testing::PrintToString(sources);
    EXPECT_EQ(sources.front(), "desk") << "the take in flight lost its sound: " << testing::PrintToString(sources);
    for (std::size_t i = 1; i < sources.size(); ++i)
        EXPECT_EQ(sources[i], "side") << "take " << i << " did not come from the input the column points at: "
                                      << testing::PrintToString(sources);
    // The desk's take landed in its row.
    EXPECT_FALSE(r.logLines("Col1-Msg1-Speak-3VadClosed-Mutated-Complete").isEmpty()) << "the take in flight did not land";
}

}  // namespace
