// A column's live meters in the real executable: on a simulated microphone playing a WAV, the
// footer's level bar and push-to-talk waveform move, and the speech-detect strip, tapped through
// the window's own input, changes the threshold the speech detector reads.

#include "tests/e2e/main_road_rig.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <set>

namespace {

using lintra::test::Json;
using lintra::test::MainRoad;
using lintra::test::readJson;
using lintra::test::writeFile;

Json meterOf(const Json& answer, const char* colN, const char* meter) {
    if (!answer.is_object() || !answer.contains("meters")) return nullptr;
    return answer["meters"].value(colN, Json::object()).value(meter, Json(nullptr));
}

double storedThreshold(const MainRoad& r) {
    const Json s = readJson(r.supportDir() + "/g3/settings.json");
    if (!s.is_object()) return -1;
    for (const Json& c : s.value("allColumns", Json::array()))
        if (c.value("id", 0) == 1) return c.value("speechDetectThreshold", 700.0);
    return -1;
}

// Samples a meter's value over a few seconds of the WAV; each sample is one probe answer.
std::vector<double> sample(MainRoad& r, int& request, const char* meter, const char* value, int count) {
    std::vector<double> out;
    for (int i = 0; i < count; ++i) {
        const Json m = meterOf(r.ask(++request), "1", meter);
        if (m.is_object() && m.value("visible", false)) out.push_back(m.value(value, 0.0));
        r.pause(150);
    }
    return out;
}


TEST(ColumnChromeProcess, TheLevelBarMovesAndTheSpeechDetectStripSetsTheDetectorsThreshold) {
    MainRoad r;
    ASSERT_TRUE(r.dir.isValid());
    const QString sim = r.writeSim();
    ASSERT_FALSE(sim.isEmpty());
    r.startGateway();
    r.writeSettings();  // voice-activated: column 1 shows the level bar with the threshold strip
    r.startApp(sim);

    int request = 0;
    const std::vector<double> levels = sample(r, request, "level", "fraction", 30);
    ASSERT_GE(levels.size(), 10u) << "the level bar was not shown";
    const std::set<double> distinct(levels.begin(), levels.end());
    EXPECT_GT(*std::max_element(levels.begin(), levels.end()), 0.2) << "the bar never rose with the speech";
    EXPECT_GE(distinct.size(), 4u) << "the bar did not move";
    r.keepPng(request, QStringLiteral(LINTRA_ARTEFACT_DIR), "process-level-bar");

    // A tap near the strip's right end: the thumb's top end, 8192.
    const Json far = r.ask(++request, {{"click", {{"item", "speech-detect-slider"}, {"within", "column-footer-1"}, {"x", 0.97}}}});
    EXPECT_EQ(meterOf(far, "1", "level").value("threshold", 0.0), 8192);
    QElapsedTimer wall;
    wall.start();
    while (storedThreshold(r) != 8192 && wall.elapsed() < 10000) r.pause(100);
    EXPECT_EQ(storedThreshold(r), 8192) << "the saved settings, which the detector reads";
    r.keepPng(request, QStringLiteral(LINTRA_ARTEFACT_DIR), "process-threshold-high");

    const Json near = r.ask(++request, {{"click", {{"item", "speech-detect-slider"}, {"within", "column-footer-1"}, {"x", 0.02}}}});
    EXPECT_EQ(meterOf(near, "1", "level").value("threshold", 0.0), 200);
    wall.restart();
    while (storedThreshold(r) != 200 && wall.elapsed() < 10000) r.pause(100);
    EXPECT_EQ(storedThreshold(r), 200);
}

// Started with no sound server, every footer names it rather than the hardware; once the server
// is back the microphone is found and the banner goes.
TEST(ColumnChromeProcess, AStoppedSoundServerIsNamedUntilItIsBack) {
    MainRoad r;
    ASSERT_TRUE(r.dir.isValid());
    const QString serverBack = r.path("server-back");
    const Json script = Json::array({{{"whenFile", serverBack.toStdString()}, {"action", "serverUp"}}});
    const QString sim = r.writeSim(script.dump().c_str());
    ASSERT_FALSE(sim.isEmpty());
    Json description = readJson(sim);
    description["failures"] = {{"noServer", true}};
    writeFile(sim, QByteArray::fromStdString(description.dump()));
    r.startGateway();
    r.writeSettings();
    r.startApp(sim);

    auto bannerOf = [](const Json& answer, const char* colN) { return meterOf(answer, colN, "banner"); };
    const std::string expected = "The sound server is not running. Start it to use a microphone.";
    int request = 0;
    Json shown;
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < 20000) {
        shown = r.ask(++request);
        const Json b = bannerOf(shown, "1");
        if (b.is_object() && b.value("visible", false)) break;
        r.pause(200);
    }
    for (const char* colN : {"1", "2"}) {
        const Json b = bannerOf(shown, colN);
        ASSERT_TRUE(b.is_object() && b.value("visible", false)) << "column " << colN << ": " << shown.dump();
        std::string text = b.value("text", std::string());
        // The banner's text may lead with a direction mark.
        for (const char* mark : {"\u200e", "\u200f"})
            if (text.starts_with(mark)) text.erase(0, std::char_traits<char>::length(mark));
        EXPECT_EQ(text, expected) << "column " << colN;
    }
    r.keepPng(request, QStringLiteral(LINTRA_ARTEFACT_DIR), "process-no-sound-server");

    writeFile(serverBack, "1");
    wall.restart();
    Json b;
    while (wall.elapsed() < 20000) {
        b = bannerOf(r.ask(++request), "1");
        if (b.is_object() && !b.value("visible", true)) break;
        r.pause(200);
    }
    EXPECT_TRUE(b.is_object() && !b.value("visible", true)) << "the banner stayed once the server was back: " << b.dump();
    r.keepPng(request, QStringLiteral(LINTRA_ARTEFACT_DIR), "process-sound-server-back");
}

TEST(ColumnChromeProcess, HoldingTheMicrophoneButtonShowsAMovingWaveform) {
    MainRoad r;
    ASSERT_TRUE(r.dir.isValid());
    const QString sim = r.writeSim();
    ASSERT_FALSE(sim.isEmpty());
    r.startGateway();
    r.writeSettings();
    r.setMicMode("pushToTalk");
    r.startApp(sim);

    int request = 0;
    // Wait for the button to offer push-to-talk, then hold it down through the window's own input.
    Json shown;
    for (int i = 0; i < 60; ++i) {
        shown = meterOf(r.ask(++request), "1", "button");
        if (shown.is_object() && shown.value("visible", false) && shown.value("label", "") == "PUSH") break;
        r.pause(250);
    }
    ASSERT_TRUE(shown.is_object() && shown.value("label", "") == "PUSH") << "column 1 offers no push-to-talk: " << shown.dump();
    r.ask(++request, {{"press", {{"item", "mic-button"}, {"within", "column-footer-1"}, {"x", 0.5}}}});

    const std::vector<double> peaks = sample(r, request, "waveform", "peak", 30);
    ASSERT_GE(peaks.size(), 10u) << "the waveform was not shown while the button was held";
    EXPECT_GT(*std::max_element(peaks.begin(), peaks.end()), 0.2) << "the waveform stayed flat";
    // The peak sits at the top through a sentence and at the floor between two, so it takes few
    // values: what shows it moving is that it keeps changing.
    int changes = 0;
    for (std::size_t i = 1; i < peaks.size(); ++i) changes += peaks[i] != peaks[i - 1] ? 1 : 0;
    EXPECT_GE(changes, 3) << "the waveform did not move";
    r.keepPng(request, QStringLiteral(LINTRA_ARTEFACT_DIR), "process-waveform");

    r.ask(++request, {{"release", {{"item", "mic-button"}, {"within", "column-footer-1"}, {"x", 0.5}}}});
    r.pause(500);
    EXPECT_FALSE(meterOf(r.ask(++request), "1", "waveform").value("visible", true)) << "the waveform stays after the release";
}

}  // namespace
