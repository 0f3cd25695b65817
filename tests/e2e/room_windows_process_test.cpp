// The real executable on xcb under an X server, with the default renderer, signed in
// against the fake gateway's process on a simulated microphone that speaks: the main and the
// audience window show one room alike while a sentence is spoken, and a hold on a column in
// push-to-talk opens that column's input in the session controller; a microphone that cannot start
// shows its error as the window's toast.

#include "tests/e2e/main_road_rig.h"

#include <QColor>
#include <QImage>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <csignal>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using lintra::test::Json;
using lintra::test::MainRoad;
using lintra::test::readJson;
using lintra::test::writeFile;

struct Answers {
    Json main, audience;
};

// Asks the windows' view probes (the main one running `action` first, when given), the audience
// window's too when `audience`; an answer is null when its window gave none within 15 s of wall time.
Answers askBoth(MainRoad& r, int request, const Json& action = nullptr, bool audience = true) {
    if (!action.is_null()) writeFile(r.probeDir() + "/action-" + QString::number(request) + ".json", QByteArray::fromStdString(action.dump()));
    writeFile(r.probeDir() + "/request", QByteArray::number(request));
    const auto base = [&](const char* role) { return r.probeDir() + "/" + role + "-" + QString::number(request); };
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < 15000 && r.app.state() == QProcess::Running) {
        if (QFileInfo::exists(base("main") + ".done") && (!audience || QFileInfo::exists(base("audience") + ".done"))) break;
        r.pause(50);
    }
    Answers a;
    if (QFileInfo::exists(base("main") + ".done")) a.main = readJson(base("main") + ".json");
    if (QFileInfo::exists(base("audience") + ".done")) a.audience = readJson(base("audience") + ".json");
    return a;
}

// The room as a window shows it: row by row (the row's time), column by column, each shown cell's
// state, progress mark and text.
using Shown = std::map<std::string, std::map<int, std::string>>;

Shown shownOf(const Json& answer) {
    Shown out;
    if (!answer.is_object()) return out;
    for (const Json& c : answer.value("cells", Json::array()))
        out[c.value("row", "")][c.value("colN", -1)] = c.value("state", "") + " mark=" + c.value("mark", "") +
                                                         (c.value("spinning", false) ? " spinning" : "") + " \"" +
                                                         c.value("text", "") + "\"";
    return out;
}

std::string describe(const Shown& s) {
    std::string out;
    for (const auto& [row, cols] : s) {
        out += "  row " + row + ":";
        for (const auto& [col, cell] : cols) out += " [" + std::to_string(col) + "] " + cell;
        out += "\n";
    }
    return out.empty() ? "  (nothing)\n" : out;
}

void keepPngs(MainRoad& r, int request, const char* name) {
    QDir().mkpath(QStringLiteral(LINTRA_ARTEFACT_DIR));
    for (const char* role : {"main", "audience"}) {
        const QString kept = QStringLiteral(LINTRA_ARTEFACT_DIR "/") + name + "-" + role + ".png";
        QFile::remove(kept);
        QFile::copy(r.probeDir() + "/" + role + "-" + QString::number(request) + ".png", kept);
    }
}

// Waits for both windows to answer, and so to be up, signed in, on the room.
bool bothWindowsUp(MainRoad& r, int& request) {
    for (int i = 0; i < 60; ++i) {
        const Answers a = askBoth(r, ++request);
        if (a.main.is_object() && a.audience.is_object()) return true;
        if (r.app.state() != QProcess::Running) return false;
    }
    return false;
}

// Waits for the main window to show the room's first card: the shell is whole by then.
bool firstRowShown(MainRoad& r, int& request, bool audience) {
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < 30000 && r.app.state() == QProcess::Running) {
        const Json m = askBoth(r, ++request, nullptr, audience).main;
        if (m.is_object() && !m.value("cells", Json::array()).empty()) return true;
        r.pause(200);
    }
    return false;
}

// The real executable on the X server the test runs under (tests/support/x_server/on_x_server.sh),
// signed in, on the speaking microphone.
class RoomWindowsProcess : public ::testing::Test {
protected:
    // `failures`: the audio system's standing failures; `uiLocale`: the interface language and
    // `theme` the palette, when given.
    void start(const char* micMode, const QStringList& args = {}, const Json& failures = nullptr, const char* uiLocale = nullptr,
               const char* theme = nullptr) {
        r.display = qEnvironmentVariable("DISPLAY");
        ASSERT_FALSE(r.display.isEmpty()) << "no X server: run the test under on_x_server.sh";
        ASSERT_TRUE(r.dir.isValid());
        const QString sim = r.writeSim("[]", {{"kind", "wav"}, {"path", "speech.wav"}}, failures);
        ASSERT_FALSE(sim.isEmpty());
        r.startGateway(overSocket);
        r.writeSettings(/*httpOnly=*/!overSocket);
        r.setMicMode(micMode);
        if (uiLocale) {
            Json settings = readJson(r.supportDir() + "/g3/settings.json");
            settings["uiLocale"] = uiLocale;
            writeFile(r.supportDir() + "/g3/settings.json", QByteArray::fromStdString(settings.dump(2)));
        }
        if (theme) {
            Json settings = readJson(r.supportDir() + "/g3/settings.json");
            settings["theme"] = theme;
            writeFile(r.supportDir() + "/g3/settings.json", QByteArray::fromStdString(settings.dump(2)));
        }
        if (editSettings) {
            Json settings = readJson(r.supportDir() + "/g3/settings.json");
            editSettings(settings);
            writeFile(r.supportDir() + "/g3/settings.json", QByteArray::fromStdString(settings.dump(2)));
        }
        r.startApp(sim, {}, args);
    }

    // A microphone whose every start fails: the audio code's error comes up as the window's toast,
    // centred above the bottom edge, its warning icon at the start of the line of the interface's
    // direction. The render is kept as audio-error-toast-<locale>.png.
    void expectAudioErrorToast(const char* uiLocale, bool rightToLeft) {
        start("talk/mute", {}, {{"unitSteps", {{"start", -10875}}}}, uiLocale);
        if (HasFatalFailure()) return;
        int request = 0;
        Json toast;
        QElapsedTimer wall;
        wall.start();
        while (wall.elapsed() < 30000 && r.app.state() == QProcess::Running) {
            const Json m = askBoth(r, ++request, nullptr, false).main;
            if (m.is_object() && m["toast"].is_object()) {
                toast = m["toast"];
                break;
            }
            r.pause(100);
        }
        ASSERT_TRUE(toast.is_object()) << "no toast came up\n" << r.output.toStdString();
        // A window this young may still be loading its icon font: the toast stays 6 s, so it is
        // looked at again a moment later.
        r.pause(1500);
        toast = askBoth(r, ++request, nullptr, false).main.value("toast", Json(nullptr));
        ASSERT_TRUE(toast.is_object()) << "the toast went within 1.5 s";
        QDir().mkpath(QStringLiteral(LINTRA_ARTEFACT_DIR));
        const QString png = QStringLiteral(LINTRA_ARTEFACT_DIR "/audio-error-toast-") + uiLocale + ".png";
        QFile::remove(png);
        QFile::copy(r.probeDir() + "/main-" + QString::number(request) + ".png", png);

        EXPECT_EQ(toast.value("text", ""), "Could not restart audio from Desk Mic. Resetting audio and waiting for it to recover.");
        const QImage shot(png);
        ASSERT_FALSE(shot.isNull());
        const Json& b = toast["bubble"];
        const QRect bubble(int(b.value("x", 0.0)), int(b.value("y", 0.0)), int(b.value("width", 0.0)), int(b.value("height", 0.0)));
        const double width = toast["window"].value("width", 1.0), height = toast["window"].value("height", 1.0);
        const double dpr = shot.width() / width;
        EXPECT_NEAR(bubble.center().x(), width / 2, 2) << "not centred";
        EXPECT_GT(bubble.top(), height / 2) << "not near the bottom edge";
        EXPECT_LT(bubble.bottom(), height) << "not inside the window";
        // The warning icon is the bubble's one red glyph (its border, of the same red, is left out).
        double redX = 0;
        int red = 0;
        for (int y = bubble.top() + 3; y < bubble.bottom() - 3; ++y)
            for (int x = bubble.left() + 3; x < bubble.right() - 3; ++x) {
                const QColor c = shot.pixelColor(int(x * dpr), int(y * dpr));
                if (c.red() > 150 && c.green() < 110 && c.blue() < 110) {
                    redX += x;
                    ++red;
                }
            }
        ASSERT_GT(red, 20) << "no warning icon in the bubble";
        const bool iconOnRight = redX / red > bubble.center().x();
        EXPECT_EQ(iconOnRight, rightToLeft) << "the icon is not at the start of the line";
    }
    // Asked to quit as a session's end asks, the application saves and leaves with code 0.
    void endsCleanly() {
        ::kill(static_cast<pid_t>(r.app.processId()), SIGTERM);
        ASSERT_TRUE(r.app.waitForFinished(20000)) << "the application did not quit";
        EXPECT_EQ(r.app.exitStatus(), QProcess::NormalExit) << r.output.toStdString();
        EXPECT_EQ(r.app.exitCode(), 0);
    }
    MainRoad r;
    // Changes the settings the start writes, when set.
    std::function<void(Json&)> editSettings;
    // The routing a user starts with, over the session socket, rather than HTTP alone.
    bool overSocket = false;
};

TEST_F(RoomWindowsProcess, TheAudienceWindowShowsTheRoomAsTheMainWindowDoesWhileASentenceIsSpoken) {
    start("talk/mute", {"--audience"});
    if (HasFatalFailure()) return;

    int request = 0;
    ASSERT_TRUE(bothWindowsUp(r, request)) << "the two windows did not come up\n" << r.output.toStdString();

    // The windows answer one request each on a timer of their own, so one answer may come a
    // moment before the other while the room changes. A difference counts where each window
    // showed the same thing on two requests in a row: the room held still and they still differ.
    std::optional<Answers> previous;
    int compared = 0, comparedInProgress = 0, differences = 0;
    std::string firstDifference;
    bool sawFinalRows = false;
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < 60000 && r.app.state() == QProcess::Running) {
        const Answers now = askBoth(r, ++request);
        const Shown mainNow = shownOf(now.main), audienceNow = shownOf(now.audience);
        if (previous && shownOf(previous->main) == mainNow && shownOf(previous->audience) == audienceNow) {
            ++compared;
            bool inProgress = false;
            for (const auto& [row, cols] : mainNow)
                for (const auto& [col, cell] : cols) inProgress = inProgress || cell.find(" spinning") != std::string::npos;
            comparedInProgress += inProgress ? 1 : 0;
            if (mainNow != audienceNow) {
                if (++differences == 1) {
                    firstDifference = "main window:\n" + describe(mainNow) + "audience window:\n" + describe(audienceNow);
                    keepPngs(r, request, "room-windows-difference");
                }
            }
            // Every column shows a finished row: the first sentence was heard and translated.
            std::set<int> finished;
            for (const auto& [row, cols] : mainNow)
                for (const auto& [col, cell] : cols)
                    if (cell.rfind("Rendered", 0) == 0 || cell.rfind("Polished", 0) == 0) finished.insert(col);
            if (finished.size() == 3 && comparedInProgress > 0) {
                sawFinalRows = true;
                keepPngs(r, request, "room-windows");
                break;
            }
        }
        previous = now;
        r.pause(100);
    }
    EXPECT_EQ(differences, 0) << "the two windows showed the room differently; first seen:\n" << firstDifference;
    EXPECT_GT(comparedInProgress, 0) << "no comparison while a cell was still in progress";
    EXPECT_TRUE(sawFinalRows) << "no row reached every column within the minute; compared " << compared << " times\n"
                              << r.output.toStdString();
}

// A hold of the mouse on a column in push-to-talk goes through the column's zone to the
// application's own push-to-talk holder, and the session controller, whose input gate lets the
// held column through, opens a take on it; letting go releases it.
TEST_F(RoomWindowsProcess, AHoldOnAColumnInPushToTalkOpensItsInputInTheSessionController) {
    start("pushToTalk");
    if (HasFatalFailure()) return;

    int request = 0;
    ASSERT_TRUE(askBoth(r, ++request, nullptr, false).main.is_object()) << r.output.toStdString();
    // Speech plays from the start, yet nothing opens a take before the hold.
    r.pause(3000);
    EXPECT_TRUE(r.logLines("VadActivated").isEmpty()) << "a take opened with no hold";

    askBoth(r, ++request, {{"press", {{"item", "column-gestures-1"}, {"within", "column-gestures-1"}, {"x", 0.5}, {"y", 0.5}}}}, false);
    QElapsedTimer wall;
    wall.start();
    while (r.logLines("VadActivated").isEmpty() && wall.elapsed() < 15000) r.pause(100);
    const QStringList pressed = r.logLines("PttPressed");
    ASSERT_EQ(pressed.size(), 1) << pressed.join('\n').toStdString();
    EXPECT_TRUE(pressed[0].contains("via") && pressed[0].contains("area")) << pressed[0].toStdString();
    const QStringList opened = r.logLines("VadActivated");
    ASSERT_FALSE(opened.isEmpty()) << "the session controller opened no take for the held column";
    keepPngs(r, request, "room-windows-ptt-held");
    r.pause(4000);  // held through the sentence, so the take is long enough to keep

    askBoth(r, ++request, {{"release", {{"item", "column-gestures-1"}, {"within", "column-gestures-1"}, {"x", 0.5}, {"y", 0.5}}}}, false);
    wall.restart();
    while (r.logLines("PttReleased").isEmpty() && wall.elapsed() < 10000) r.pause(100);
    const QStringList released = r.logLines("PttReleased");
    ASSERT_EQ(released.size(), 1);
    EXPECT_TRUE(released[0].contains("area_up")) << released[0].toStdString();
    // The take the hold opened ends with it and is sent.
    wall.restart();
    while (r.transcriptionRequests() == 0 && wall.elapsed() < 15000) r.pause(100);
    EXPECT_GE(r.transcriptionRequests(), 1) << "the held take was not sent";
}

// Where a named item stands on the screen, from the main window's probe; null when it is not shown.
Json screenRectOf(MainRoad& r, int& request, const char* item, const char* within) {
    const Json m = askBoth(r, ++request, {{"find", {{"item", item}, {"within", within}}}}, false).main;
    return m.is_object() && m.value("acted", false) ? m["found"] : Json(nullptr);
}

// The item's place once it stands still: two reads a moment apart agree. A window just mapped is
// still being placed and laid out, and a press aimed at its first read can land beside the item.
Json settledScreenRectOf(MainRoad& r, int& request, const char* item, const char* within, int timeoutMs) {
    Json last;
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < timeoutMs && r.app.state() == QProcess::Running) {
        const Json now = screenRectOf(r, request, item, within);
        if (!now.is_null() && now == last) return now;
        last = now;
        r.pause(250);
    }
    return nullptr;
}

// The X server's own pointer, moved and pressed through its test extension as a mouse would.
void xPointer(MainRoad& r, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", r.display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    ASSERT_TRUE(p.waitForFinished(20000)) << args.join(' ').toStdString();
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

void xPointerTo(MainRoad& r, const Json& rect, double fx = 0.5, double fy = 0.5) {
    xPointer(r, {"mousemove", QString::number(int(rect.value("x", 0.0) + rect.value("width", 0.0) * fx)),
                 QString::number(int(rect.value("y", 0.0) + rect.value("height", 0.0) * fy))});
}

// The lesson of push-to-talk, as a new user meets it with the mouse: a press of the microphone
// button brings up the hint over the columns, and a hold on the hint itself, where its words are,
// presses the column beneath (the hint is drawn only). Renders of the hint and of the column held
// on it are kept as ptt-hint-<locale>.png and ptt-hint-held-<locale>.png.
class PttHintHold : public RoomWindowsProcess, public ::testing::WithParamInterface<const char*> {};

TEST_P(PttHintHold, AHoldOnAColumnInPushToTalkOnItsAreaHintPressesTheColumn) {
    start("pushToTalk", {}, nullptr, GetParam());
    if (HasFatalFailure()) return;
    int request = 0;
    ASSERT_TRUE(askBoth(r, ++request, nullptr, false).main.is_object()) << r.output.toStdString();
    const Json button = settledScreenRectOf(r, request, "mic-button-area", "column-footer-1", 30000);
    ASSERT_FALSE(button.is_null()) << "column 1 shows no microphone button\n" << r.output.toStdString();
    xPointerTo(r, button);
    xPointer(r, {"click", "1"});
    const Json hint = settledScreenRectOf(r, request, "ptt-area-hint-text", "ptt-area-hint-1", 10000);
    ASSERT_FALSE(hint.is_null()) << "the button's press at " << button.dump() << " brought up no hint";
    QElapsedTimer wall;
    keepPngs(r, request, (std::string("ptt-hint-") + GetParam()).c_str());
    const int pressedBefore = int(r.logLines("PttPressed").size());
    ASSERT_EQ(pressedBefore, 1) << "the button's press was not the one press";

    xPointerTo(r, hint);
    xPointer(r, {"mousedown", "1"});
    wall.restart();
    while (r.logLines("PttPressed").size() == size_t(pressedBefore) && wall.elapsed() < 10000) r.pause(100);
    const QStringList pressed = r.logLines("PttPressed");
    ASSERT_EQ(pressed.size(), pressedBefore + 1) << "the hold on the hint pressed nothing";
    EXPECT_TRUE(pressed.last().contains("via") && pressed.last().contains("area")) << pressed.last().toStdString();
    // Held on the words: the render of the column as it is held (learned, the hint has gone).
    r.pause(500);
    askBoth(r, ++request, nullptr, false);
    keepPngs(r, request, (std::string("ptt-hint-held-") + GetParam()).c_str());
    r.pause(1500);
    xPointer(r, {"mouseup", "1"});
    wall.restart();
    while (r.logLines("PttReleased").size() < 2 && wall.elapsed() < 10000) r.pause(100);
    const QStringList released = r.logLines("PttReleased");
    ASSERT_EQ(released.size(), 2) << released.join('\n').toStdString();
    EXPECT_TRUE(released.last().contains("area_up")) << released.last().toStdString();
    // Learned: the hint is gone.
    EXPECT_TRUE(screenRectOf(r, request, "ptt-area-hint-text", "ptt-area-hint-1").is_null()) << "the hint stayed after the hold";
    endsCleanly();
}

INSTANTIATE_TEST_SUITE_P(Locales, PttHintHold, ::testing::Values("en", "ar"));

// The settings panel opened from the rail: the input row's level bar beside its gain knob follows
// what the simulated microphone plays.
TEST_F(RoomWindowsProcess, TheInputRowsLevelBarMovesWithTheMicrophone) {
    start("talk/mute");
    if (HasFatalFailure()) return;
    int request = 0;
    ASSERT_TRUE(firstRowShown(r, request, false)) << r.output.toStdString();
    askBoth(r, ++request, {{"click", {{"item", "rail-settings"}, {"within", "rail-settings"}}}}, false);
    r.pause(1500);  // the panel slides in
    std::vector<double> fractions;
    auto moved = [&] {
        return fractions.size() >= 10 && *std::max_element(fractions.begin(), fractions.end()) > 0.2 &&
               std::set<double>(fractions.begin(), fractions.end()).size() >= 4;
    };
    // The clip speaks for its first seconds and is silent for the rest of its 39 s, then plays again:
    // a slow start may open the panel in its silence, so the bar is read for up to a whole play.
    QElapsedTimer reading;
    reading.start();
    for (int i = 0; (i < 50 || reading.elapsed() < 45000) && !moved() && r.app.state() == QProcess::Running; ++i) {
        const Json m = askBoth(r, ++request, nullptr, false).main;
        const Json bar = m.is_object() ? m["meters"].value("settings", Json::object()).value("input-col-1-level", Json(nullptr)) : Json(nullptr);
        if (bar.is_object() && bar.value("visible", false)) {
            // The render kept is the loudest moment's.
            if (fractions.empty() || bar.value("fraction", 0.0) > *std::max_element(fractions.begin(), fractions.end()))
                keepPngs(r, request, "input-row-level");
            fractions.push_back(bar.value("fraction", 0.0));
        }
        // The audio fold opens once the panel has slid in.
        else if (i % 5 == 4) askBoth(r, ++request, {{"click", {{"item", "fold-Audio input"}, {"within", "section-audio"}}}}, false);
        r.pause(150);
    }
    ASSERT_GE(fractions.size(), 10u) << "the input row's level bar was not shown";
    EXPECT_GT(*std::max_element(fractions.begin(), fractions.end()), 0.2) << "the bar never rose with the speech";
    EXPECT_GE(std::set<double>(fractions.begin(), fractions.end()).size(), 4u) << "the bar did not move: " << ::testing::PrintToString(fractions);
}

// How a user meets the assistant's framed card: the rail's "V-Mode" button hands what is said next
// to the assistant, whose answer comes in its framed card, in both windows.
TEST_F(RoomWindowsProcess, WithTheRailsAssistantModeOnASpokenSentenceIsAnsweredInAFramedCard) {
    start("talk/mute", {"--audience"});
    if (HasFatalFailure()) return;
    int request = 0;
    ASSERT_TRUE(bothWindowsUp(r, request)) << r.output.toStdString();
    ASSERT_TRUE(firstRowShown(r, request, true)) << r.output.toStdString();
    const Answers on = askBoth(r, ++request, {{"click", {{"item", "rail-vexa"}, {"within", "rail-vexa"}}}});
    ASSERT_TRUE(on.main.value("acted", false)) << "the rail shows no assistant mode button";
    const auto framed = [](const Json& answer) {
        int n = 0;
        if (answer.is_object())
            for (const Json& c : answer.value("cells", Json::array()))
                n += c.value("framed", false) && !c.value("text", "").empty() ? 1 : 0;
        return n;
    };
    Answers a;
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < 60000 && r.app.state() == QProcess::Running) {
        a = askBoth(r, ++request);
        if (framed(a.main) > 0 && framed(a.audience) > 0) break;
        r.pause(200);
    }
    // A new row grows in at the pace of its lines: the render waits for it to stand.
    r.pause(6000);
    askBoth(r, ++request);
    keepPngs(r, request, "assistant-frame");
    EXPECT_GT(framed(a.main), 0) << "no framed answer in the main window:\n" << describe(shownOf(a.main));
    EXPECT_GT(framed(a.audience), 0) << "no framed answer in the audience window:\n" << describe(shownOf(a.audience));
}

// On a new device the microphone primer shows over the shell as the session first listens, and its
// "Continue" closes it.
TEST_F(RoomWindowsProcess, TheMicrophonePrimerShowsAsTheSessionFirstListensAndContinueClosesIt) {
    r.environment << "LINTRA_TEST_MIC_PRIMER=1";
    start("talk/mute");
    if (HasFatalFailure()) return;
    const Json continueButton = {{"item", "mic-primer-continue"}, {"within", "mic-primer-sheet"}};
    int request = 0;
    bool shown = false;
    QElapsedTimer wall;
    wall.start();
    while (!shown && wall.elapsed() < 30000 && r.app.state() == QProcess::Running) {
        shown = askBoth(r, ++request, {{"find", continueButton}}, false).main.value("acted", false);
        if (!shown) r.pause(200);
    }
    ASSERT_TRUE(shown) << "the primer did not show\n" << r.output.toStdString();
    r.pause(800);  // the sheet slides up
    askBoth(r, ++request, nullptr, false);
    keepPngs(r, request, "mic-primer");
    EXPECT_EQ(r.logLines("MicPrimerShown").size(), 1);

    EXPECT_TRUE(askBoth(r, ++request, {{"click", continueButton}}, false).main.value("acted", false));
    r.pause(800);
    EXPECT_FALSE(askBoth(r, ++request, {{"find", continueButton}}, false).main.value("acted", true)) << "Continue left the primer open";
    EXPECT_EQ(r.logLines("MicPrimerShown").size(), 1);
}

// A first start as a new user meets it, with the guides due as well: the primer comes alone over
// the shell, keys from the X server (Escape, Tab) leave it open, and once its Continue is clicked
// the tour's prompt comes in its turn, whose own Escape then skips it. Renders of the primer over the
// first start, as mic-primer-first-start-<locale>.png.
class PrimerFirstStart : public RoomWindowsProcess, public ::testing::WithParamInterface<const char*> {};

TEST_P(PrimerFirstStart, TheMicrophonePrimerComesAloneRefusesEscapeAndTheTourPromptFollowsContinue) {
    r.environment << "LINTRA_TEST_MIC_PRIMER=1" << "LINTRA_TEST_GUIDES_SEEN=0";
    start("talk/mute", {}, nullptr, GetParam());
    if (HasFatalFailure()) return;
    int request = 0;
    const Json continueButton = settledScreenRectOf(r, request, "mic-primer-continue", "mic-primer-sheet", 30000);
    QElapsedTimer wall;
    ASSERT_FALSE(continueButton.is_null()) << "the primer did not show\n" << r.output.toStdString();
    r.pause(1500);  // the sheet is up; the tour would be too by now
    askBoth(r, ++request, nullptr, false);
    keepPngs(r, request, (std::string("mic-primer-first-start-") + GetParam()).c_str());
    EXPECT_TRUE(screenRectOf(r, request, "guide-prompt", "first-launch-guide").is_null()) << "the tour's prompt shows with the primer";

    // The X server's keys go to the window under the pointer.
    xPointerTo(r, continueButton);
    for (const char* key : {"Escape", "Tab", "Escape"}) {
        xPointer(r, {"key", key});
        r.pause(300);
        EXPECT_FALSE(screenRectOf(r, request, "mic-primer-continue", "mic-primer-sheet").is_null()) << key << " closed the primer";
        EXPECT_TRUE(screenRectOf(r, request, "guide-prompt", "first-launch-guide").is_null()) << key << " brought up the prompt";
    }
    xPointer(r, {"click", "1"});
    Json prompt;
    wall.restart();
    while (prompt.is_null() && wall.elapsed() < 10000) {
        prompt = screenRectOf(r, request, "guide-prompt", "first-launch-guide");
        if (prompt.is_null()) r.pause(200);
    }
    EXPECT_TRUE(screenRectOf(r, request, "mic-primer-continue", "mic-primer-sheet").is_null()) << "Continue left the primer open";
    ASSERT_FALSE(prompt.is_null()) << "the tour's prompt did not follow the primer";
    xPointerTo(r, prompt);
    xPointer(r, {"key", "Escape"});
    wall.restart();
    while (!screenRectOf(r, request, "guide-prompt", "first-launch-guide").is_null() && wall.elapsed() < 5000) r.pause(200);
    EXPECT_TRUE(screenRectOf(r, request, "guide-prompt", "first-launch-guide").is_null()) << "Escape did not skip the prompt";
    endsCleanly();
}

INSTANTIATE_TEST_SUITE_P(Locales, PrimerFirstStart, ::testing::Values("en", "ar"));

// The X window of that title, as the X server shows it, or 0 when none is mapped.
QString xWindowNamed(MainRoad& r, const QString& title) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", r.display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", title});
    if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
    return QString::fromLatin1(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts).value(0);
}

// What the X server shows of a window now, read from the screen as a user sees it.
QImage xCapture(MainRoad& r, const QString& window) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", r.display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("import"), {"-window", window, "png:-"});
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
    return QImage::fromData(p.readAllStandardOutput(), "PNG");
}

// An audience window left open at the quit comes back with the next start, and from its first
// frame it is the audience's screen: the design's background, never a bare white window, and the
// room the main window shows. Its render 1 s after the start is kept as audience-restart-*.png.
TEST_F(RoomWindowsProcess, AnAudienceWindowLeftOpenAtTheQuitComesBackDrawnWithTheRoom) {
    // Dark, so a bare window's white is told from the background.
    start("talk/mute", {"--audience"}, nullptr, nullptr, "dark");
    if (HasFatalFailure()) return;
    int request = 0;
    ASSERT_TRUE(bothWindowsUp(r, request)) << r.output.toStdString();
    ASSERT_TRUE(firstRowShown(r, request, true)) << r.output.toStdString();
    // The room has its rows in both windows before the quit.
    QElapsedTimer wall;
    wall.start();
    Answers before;
    while (wall.elapsed() < 30000 && r.app.state() == QProcess::Running) {
        before = askBoth(r, ++request);
        if (!shownOf(before.audience).empty()) break;
        r.pause(200);
    }
    ASSERT_FALSE(shownOf(before.audience).empty()) << "the audience window showed no row before the quit";
    r.quit(20000);
    if (HasFatalFailure()) return;
    r.readOutput();

    // The next start, without asking for the audience window: it comes back by itself.
    const QString sim = r.path("sim.json");
    r.startApp(sim);
    if (HasFatalFailure()) return;
    // The window the start opens besides the main one, by its title.
    const QString title = QStringLiteral("External");
    QString window;
    wall.restart();
    while (window.isEmpty() && wall.elapsed() < 30000 && r.app.state() == QProcess::Running) {
        window = xWindowNamed(r, title);
        if (window.isEmpty()) r.pause(20);
    }
    if (window.isEmpty()) {
        QProcess tree;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", r.display);
        tree.setProcessEnvironment(env);
        tree.start(QStringLiteral("xwininfo"), {"-root", "-tree"});
        tree.waitForFinished(5000);
        FAIL() << "the audience window did not come back; the X server shows:\n" << tree.readAllStandardOutput().toStdString();
    }
    // Its first frames, as the screen shows them, for its first two seconds.
    std::vector<std::pair<qint64, QImage>> frames;
    QElapsedTimer shown;
    shown.start();
    while (shown.elapsed() < 2000 && r.app.state() == QProcess::Running) {
        QImage frame = xCapture(r, window);
        if (!frame.isNull()) frames.emplace_back(shown.elapsed(), std::move(frame));
        r.pause(10);
    }
    ASSERT_GE(frames.size(), 3u) << "the audience window could not be read from the screen";
    // The render 1 s after it came back.
    QDir().mkpath(QStringLiteral(LINTRA_ARTEFACT_DIR));
    for (const auto& [at, frame] : frames)
        if (at >= 1000) {
            frame.save(QStringLiteral(LINTRA_ARTEFACT_DIR "/audience-restart-1s.png"));
            break;
        }
    frames.front().second.save(QStringLiteral(LINTRA_ARTEFACT_DIR "/audience-restart-first.png"));

    // The settled window, from its own probe: the rows it shows and its background where no card is.
    Answers after;
    wall.restart();
    while (wall.elapsed() < 30000 && r.app.state() == QProcess::Running) {
        after = askBoth(r, ++request);
        if (after.main.is_object() && after.audience.is_object()) break;
        r.pause(200);
    }
    ASSERT_TRUE(after.audience.is_object()) << "the audience window gave no answer\n" << r.output.toStdString();
    keepPngs(r, request, "audience-restart-settled");
    const QImage settled = xCapture(r, window);
    ASSERT_FALSE(settled.isNull());
    // A point near the top of the window's middle, above the columns' cards: the background.
    const QPoint ground(settled.width() / 2, 6);
    const QColor background = settled.pixelColor(ground);
    EXPECT_NE(background, QColor(Qt::white)) << "the settled window's background is white";
    for (const auto& [at, frame] : frames) {
        ASSERT_EQ(frame.size(), settled.size()) << "at " << at << " ms";
        EXPECT_EQ(frame.pixelColor(ground), background) << "at " << at << " ms the window showed "
                                                         << frame.pixelColor(ground).name().toStdString() << ", not the background "
                                                         << background.name().toStdString();
    }
    // The room the main window shows, in the audience window from its first answer on.
    EXPECT_FALSE(shownOf(after.audience).empty()) << "the audience window shows no row";
    EXPECT_EQ(describe(shownOf(after.audience)), describe(shownOf(after.main)));
    endsCleanly();
}

TEST_F(RoomWindowsProcess, AMicrophoneThatCannotStartShowsItsErrorAsTheWindowsToast) { expectAudioErrorToast("en", false); }

TEST_F(RoomWindowsProcess, InArabicTheAudioErrorToastRunsRightToLeft) { expectAudioErrorToast("ar", true); }

// Every line of the application's log files that holds `needle`.
int logCount(MainRoad& r, const char* needle) { return int(r.logLines(needle).size()); }

// The footer banner's text of each column in a probe's answer.
std::vector<std::string> bannersOf(const Json& answer) {
    std::vector<std::string> out;
    if (!answer.is_object()) return out;
    const Json meters = answer.value("meters", Json::object());
    for (const auto& [colN, column] : meters.items())
        if (column.is_object() && column.contains("banner") && column["banner"].value("visible", false))
            out.push_back(column["banner"].value("text", ""));
    return out;
}

// A room whose German column speaks its translations, in the system voice: the speaker's second
// sentence, 2.5 s after the first, is no longer lost to the voice reading the first one's
// translation, and while the voice reads, the footers say the columns are not listening.
TEST_F(RoomWindowsProcess, InARoomThatSpeaksItsTranslationsBothSentencesBecomeRowsAndTheFooterSaysWhileTheVoiceReads) {
    r.environment << "LINTRA_SPEECH_SIM=1";
    editSettings = [](Json& settings) {
        settings["speakMethod"] = "System";
        for (Json& column : settings["allColumns"])
            if (column.value("language", "") == "de") column["auto_speak"] = true;
    };
    start("talk/mute");
    if (HasFatalFailure()) return;
    int request = 0;
    const std::string paused = "Listening paused while a message is read aloud.";
    bool bannerSeen = false;
    std::map<std::string, std::vector<std::string>> rows;
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < 60000 && r.app.state() == QProcess::Running) {
        const Json m = askBoth(r, ++request, nullptr, false).main;
        for (const std::string& banner : bannersOf(m))
            if (!bannerSeen && banner.find(paused) != std::string::npos) {
                bannerSeen = true;
                r.keepPng(request, QStringLiteral(LINTRA_ARTEFACT_DIR), "voice-reads-banner");
            }
        rows = r.rows();
        if (bannerSeen && rows["en"].size() >= 2 && rows["de"].size() >= 2 && rows["ja"].size() >= 2 &&
            logCount(r, "Speech-Started") >= 2)
            break;
        r.pause(150);
    }
    r.readOutput();
    for (const char* lang : {"en", "de", "ja"}) EXPECT_EQ(rows[lang].size(), 2u) << lang << "\n" << r.output.toStdString();
    // The two rows are the clip's two sentences, heard 2.5 s apart, not its first sentence twice
    // (the simulated microphone plays the clip again after half a minute).
    std::vector<std::int64_t> heard;
    for (const QString& line : r.logLines("Col1-Msg"))
        if (line.contains("-Speak-1Start-VadActivated")) heard.push_back(Json::parse(line.toStdString(), nullptr, false).value("mono", std::int64_t(-1)));
    ASSERT_GE(heard.size(), 2u);
    EXPECT_LT(heard[1] - heard[0], 15000) << "the second sentence was not heard: the next take began "
                                          << heard[1] - heard[0] << " ms after the first";
    EXPECT_GE(logCount(r, "Speech-Started"), 2) << "the translations were not read aloud";
    EXPECT_EQ(logCount(r, "TakeCutBySpeech"), 0) << "the voice cut a sentence";
    EXPECT_TRUE(bannerSeen) << "no footer said that the columns were not listening while the voice read";
    endsCleanly();
}

// The rows of the saved rooms' German and Japanese columns, one a line, that a question the English
// column asked the assistant left waiting for a translation never to come: empty, or with the
// preview of what its take had heard. Rooms that hold no question say so.
std::string rowsLeftBesideQuestions(MainRoad& r) {
    std::string out;
    bool asked = false;
    for (const QString& f : r.roomFiles()) {
        const Json room = readJson(f);
        if (!room.is_object()) continue;
        // A question is the spoken row the assistant's answer follows.
        std::set<std::int64_t> questions;
        for (const Json& col : room.value("chatColumns", Json::array())) {
            if (col.value("language", "") != "en") continue;
            std::optional<std::int64_t> spoken;
            for (const Json& m : col.value("chatList", Json::array())) {
                if (m.value("role", "") == "user") spoken = m.value("timestamp", std::int64_t(0));
                else if (m.value("origin", "") == "vexa" && spoken) questions.insert(*spoken);
            }
        }
        asked = asked || !questions.empty();
        for (const Json& col : room.value("chatColumns", Json::array()))
            for (const Json& m : col.value("chatList", Json::array()))
                if (col.value("language", "") != "en" && !m.value("completed", false) &&
                    questions.contains(m.value("timestamp", std::int64_t(0))))
                    out += col.value("language", "") + ": " + m.dump() + "\n";
    }
    return asked ? out : "no question in the saved rooms";
}

// The rail's button that turns the assistant's mode on and off, clicked.
const Json kAssistantModeClick = {{"click", {{"item", "rail-vexa"}, {"within", "rail-vexa"}}}};

// The toast a probe's answer shows, or null.
Json toastOf(const Json& answer) { return answer.is_object() ? answer.value("toast", Json(nullptr)) : Json(nullptr); }

// The main window's first answer within a minute that shows a toast with a text, its render kept as
// <png>.png; null when no toast came.
Json answerWithToast(MainRoad& r, int& request, const std::string& png) {
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < 60000 && r.app.state() == QProcess::Running) {
        const Json m = askBoth(r, ++request, nullptr, false).main;
        const Json toast = toastOf(m);
        if (toast.is_object() && !toast.value("text", "").empty()) {
            r.keepPng(request, QStringLiteral(LINTRA_ARTEFACT_DIR), png.c_str());
            return m;
        }
        r.pause(100);
    }
    return nullptr;
}

// An answer the gateway cannot give (a proxy's HTML page in its place) is told in a toast that
// names the cause; the question it was, asked in the assistant's mode, leaves no empty row in the
// other columns of the saved room.
TEST_F(RoomWindowsProcess, AnAnswerThatFailsIsToldAndItsQuestionLeavesNoEmptyRowBehind) {
    r.gatewayArgs << "--html-action" << "vexa";
    start("talk/mute");
    if (HasFatalFailure()) return;
    int request = 0;
    ASSERT_TRUE(firstRowShown(r, request, false)) << r.output.toStdString();
    ASSERT_TRUE(askBoth(r, ++request, kAssistantModeClick, false).main.value("acted", false)) << "the rail shows no assistant mode button";
    const Json toast = toastOf(answerWithToast(r, request, "answer-failed-toast"));
    r.readOutput();
    ASSERT_TRUE(toast.is_object()) << "the failed answer was not told\n" << r.output.toStdString();
    EXPECT_GE(logCount(r, "action=vexa@v1"), 1) << "no answer was asked for";
    const std::string text = toast.value("text", "");
    EXPECT_NE(text.find("did not go through"), std::string::npos) << text;
    endsCleanly();
    if (HasFatalFailure()) return;
    EXPECT_EQ(rowsLeftBesideQuestions(r), "");
}

// A text of the English locale table, as every window shows it.
std::string englishText(const char* key) {
    const Json table = readJson(QStringLiteral(LINTRA_LOCALE_DIR "/en.json"));
    return table.is_object() ? table["texts"].value(key, std::string()) : std::string();
}

// An answer that trickles and never ends by itself (over HTTP the event-stream head, then a byte a
// second; on the session socket a piece of one character a second) fails as a time-out at the
// assistant's limit, shortened to 3 s for the run: a toast says so in the table's words, the columns'
// input closed while it was written opens again, and a sentence said after it becomes a row in every
// column; the question leaves no row waiting in the other columns. The toast's render is kept as
// answer-timed-out-<route>.png.
class TricklingAnswer : public RoomWindowsProcess, public ::testing::WithParamInterface<bool> {};

TEST_P(TricklingAnswer, FailsAsATimeOutAndTheColumnsHearAgain) {
    overSocket = GetParam();
    const std::string route = overSocket ? "socket" : "http";
    r.gatewayArgs << "--trickle-action" << "vexa";
    r.environment << "LINTRA_TEST_ANSWER_LIMIT_S=3";
    start("talk/mute");
    if (HasFatalFailure()) return;
    int request = 0;
    ASSERT_TRUE(firstRowShown(r, request, false)) << r.output.toStdString();
    ASSERT_TRUE(askBoth(r, ++request, kAssistantModeClick, false).main.value("acted", false)) << "the rail shows no assistant mode button";

    // The next sentence is asked, and its answer trickles while every column's input is closed.
    const auto monoOf = [](const QString& line) { return Json::parse(line.toStdString(), nullptr, false).value("mono", std::int64_t(-1)); };
    const auto lastMono = [&](const char* needle) {
        const QStringList lines = r.logLines(needle);
        return lines.isEmpty() ? std::int64_t(-1) : monoOf(lines.last());
    };
    QElapsedTimer wall;
    wall.start();
    while (lastMono("speech input blocked reason=vexa_generating") < 0 && wall.elapsed() < 90000 && r.app.state() == QProcess::Running)
        r.pause(100);
    const std::int64_t closed = lastMono("speech input blocked reason=vexa_generating");
    ASSERT_GE(closed, 0) << "no question closed the input for its answer\n" << r.output.toStdString();

    const Json told = answerWithToast(r, request, "answer-timed-out-" + route);
    const Json toast = toastOf(told);
    const Shown before = shownOf(told);
    r.readOutput();
    ASSERT_TRUE(toast.is_object()) << "the trickling answer never failed: the input stayed closed\n" << r.output.toStdString();
    std::string identifier = englishText("errors.identifier");
    identifier.replace(identifier.find("{code}"), 6, "APP_TIMEOUT");
    // The failed answer's row is hidden, so the toast offers no re-run of it.
    EXPECT_EQ(toast.value("text", ""), identifier + "\n" + englishText("errors.answerTimeout"));
    wall.restart();
    while (lastMono("speech input resumed") <= closed && wall.elapsed() < 10000) r.pause(100);
    EXPECT_GT(lastMono("speech input resumed"), closed) << "the input did not open again after the failure";
    if (overSocket) {
        bool cancelled = false;
        for (const Json& line : r.record()) cancelled = cancelled || line.value("type", "") == "action_cancel";
        EXPECT_TRUE(cancelled) << "the gateway was not told to stop the answer";
    }

    // Out of the assistant's mode, the next sentence said becomes a row in every column. The clip
    // plays again after its 39 s, so this may wait for its next play.
    ASSERT_TRUE(askBoth(r, ++request, kAssistantModeClick, false).main.value("acted", false));
    const auto finishedEverywhere = [](const std::map<int, std::string>& cells) {
        int finished = 0;
        for (const auto& [col, cell] : cells) finished += cell.rfind("Rendered", 0) == 0 || cell.rfind("Polished", 0) == 0 ? 1 : 0;
        return finished == 3;
    };
    std::optional<std::string> heard;
    Shown now;
    wall.restart();
    while (!heard && wall.elapsed() < 90000 && r.app.state() == QProcess::Running) {
        now = shownOf(askBoth(r, ++request, nullptr, false).main);
        for (const auto& [row, cells] : now)
            if (!before.contains(row) && finishedEverywhere(cells)) heard = row;
        if (!heard) r.pause(250);
    }
    EXPECT_TRUE(heard) << "no sentence said after the failure became a row; the window shows:\n" << describe(now)
                       << "before it:\n" << describe(before);
    endsCleanly();
    if (HasFatalFailure()) return;
    EXPECT_EQ(rowsLeftBesideQuestions(r), "");
}

INSTANTIATE_TEST_SUITE_P(Routes, TricklingAnswer, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "OverTheSessionSocket" : "OverHttp"; });

// The X window manager's close (Alt+F4 in openbox) of the audience window the start opened turns
// the presenter switch off and forgets the window for the next start; asking for it again
// (a second start with --audience) brings it back.
TEST_F(RoomWindowsProcess, AnAudienceWindowTheStartOpenedIsHeardClosingByTheWindowManagerAndOpensAgain) {
    ASSERT_FALSE(QStandardPaths::findExecutable("openbox").isEmpty()) << "no openbox to manage the windows";
    r.display = qEnvironmentVariable("DISPLAY");
    QProcess wm;
    QProcessEnvironment wmEnv = QProcessEnvironment::systemEnvironment();
    wmEnv.insert("HOME", r.path("wm-home"));
    wm.setProcessEnvironment(wmEnv);
    wm.setStandardOutputFile(r.path("openbox.log"));
    wm.setStandardErrorFile(r.path("openbox.log"), QIODevice::Append);
    wm.start(QStringLiteral("openbox"), {"--sm-disable"});
    ASSERT_TRUE(wm.waitForStarted(5000));
    struct EndWm {
        QProcess& p;
        ~EndWm() {
            p.terminate();
            if (!p.waitForFinished(5000)) p.kill();
        }
    } endWm{wm};
    start("talk/mute", {"--audience"});
    if (HasFatalFailure()) return;
    int request = 0;
    ASSERT_TRUE(bothWindowsUp(r, request)) << r.output.toStdString();
    const auto shellIni = [&]() -> QString {
        QDirIterator it(r.path("home"), {"shell.ini"}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    };
    const auto remembered = [&]() {
        const QString ini = shellIni();
        return !ini.isEmpty() && QSettings(ini, QSettings::IniFormat).contains(QStringLiteral("External Window Open"));
    };
    const auto waitFor = [&](const std::function<bool()>& done, qint64 ms) {
        QElapsedTimer wall;
        wall.start();
        while (!done() && wall.elapsed() < ms && r.app.state() == QProcess::Running) r.pause(50);
        return done();
    };
    const QString title = QStringLiteral("External");
    QString window;
    ASSERT_TRUE(waitFor([&] { return !(window = xWindowNamed(r, title)).isEmpty(); }, 20000)) << "no audience window";
    ASSERT_TRUE(waitFor(remembered, 10000)) << "the open window is not remembered in " << shellIni().toStdString();
    const auto xdotool = [&](const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", r.display);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), args);
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    const int closedBefore = logCount(r, "external display status: plugged=false");
    ASSERT_TRUE(xdotool({"windowactivate", "--sync", window}));
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "alt+F4"}));
    EXPECT_TRUE(waitFor([&] { return xWindowNamed(r, title).isEmpty(); }, 10000)) << "the window manager did not close it";
    EXPECT_TRUE(waitFor([&] { return !remembered(); }, 10000)) << "the closed window would come back at the next start";
    EXPECT_TRUE(waitFor([&] { return logCount(r, "external display status: plugged=false") > closedBefore; }, 10000))
        << "the main window did not hear the close: its presenter switch stays on";
    ASSERT_EQ(r.app.state(), QProcess::Running) << "closing the audience window ended the application";

    // Asked for again, the window comes back.
    lintra::test::CheckedProcess second;
    second.keepCoresIn(r.path("cores-second"));
    second.setProcessEnvironment(r.app.processEnvironment());
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(QStringLiteral(LINTRA_BIN_DIR "/Lintra"), {"--audience"});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return !xWindowNamed(r, title).isEmpty(); }, 20000)) << "the audience window did not open again";
    EXPECT_TRUE(waitFor(remembered, 10000));
    endsCleanly();
}

}  // namespace
