// The update floor: the rule over feed items, the feed's reading, and its stream to App.

#include "native/shell/update_checker.h"
#include "native/shell/update_floor.h"
#include "tests/native/shell/shell_test_support.h"

#include "platform/shell/shell_channels.h"

#include <gtest/gtest.h>

using namespace lintra;
using namespace lintra::test;

namespace {

// By default the item needs a newer system than this one and runs on arm64. The flags not set here
// keep the defaults of AppcastItem, which leave the item eligible, so a test changes just the flag
// it is about.
AppcastItem item(QString version, std::optional<QString> minSystem, bool systemOk = false, bool arm64Ok = true) {
    AppcastItem i;
    i.versionString = std::move(version);
    i.minimumSystemVersion = std::move(minSystem);
    i.minimumOperatingSystemVersionIsOK = systemOk;
    i.arm64HardwareRequirementIsOK = arm64Ok;
    return i;
}

using Floor = std::optional<std::optional<QString>>;
const Floor kNoChange = std::nullopt;
Floor floorOf(const char* v) { return std::optional<QString>(QString::fromLatin1(v)); }
// The outer optional is filled here and the inner one is empty. Writing std::nullopt instead would
// give kNoChange, which is a different answer.
const Floor kNone = std::optional<QString>();

}  // namespace

TEST(UpdateFloorRule, Cases) {
    // Each of these five items is ineligible for one reason. Their builds, 130 to 134, are above
    // 125 and their minimum is 9.0, so if one were counted by mistake it would become the newest
    // item and the expected 14.0 would turn into 9.0.
    AppcastItem delta = item("130", "9.0");
    delta.isDeltaUpdate = true;
    AppcastItem beta = item("131", "9.0");
    beta.channel = QStringLiteral("beta");
    AppcastItem info = item("132", "9.0");
    info.isInformationOnlyUpdate = true;
    AppcastItem otherOs = item("133", "9.0");
    otherOs.isMacOsUpdate = false;
    AppcastItem tooOld = item("134", "9.0");
    tooOld.minimumUpdateVersionIsOK = false;

    // The rule these rows pin down: take the items with the highest build, keep the arm64-capable
    // ones if there are any, and use the lowest minimum among them. With builds 125 and 110 and
    // 120 installed, only 125 is looked at, so 14.0 wins over the older item's 10.0. If the
    // installed build is 125 or higher, or the system meets the minimum, there is no floor.
    struct Case {
        const char* name;
        std::vector<AppcastItem> items;
        std::int64_t installed;
        Floor expected;
    } cases[] = {
        {"newer build, system too old", {item("125", "14.0")}, 120, floorOf("14.0")},
        {"system meets the minimum", {item("125", "14.0", true)}, 120, kNone},
        {"installed is the newest", {item("125", "14.0")}, 125, kNone},
        {"installed is newer", {item("125", "14.0")}, 130, kNone},
        {"only the arm64-capable newest item counts",
         {item("125", "13.0", false, true), item("125", "12.0", false, false)}, 120, floorOf("13.0")},
        {"no newest item is arm64-capable: all count",
         {item("125", "13.0", false, false), item("125", "12.0", false, false)}, 120, floorOf("12.0")},
        {"numeric comparison", {item("125", "13.10"), item("125", "13.9")}, 120, floorOf("13.9")},
        {"10.15 before 11", {item("125", "11"), item("125", "10.15")}, 120, floorOf("10.15")},
        {"older items do not count", {item("125", "14.0"), item("110", "10.0")}, 120, floorOf("14.0")},
        {"a non-integer version spoils the feed", {item("125", "14.0"), item("1.2.3", "10.0")}, 120, kNoChange},
        {"signed build numbers", {item("+125", "14.0")}, 120, floorOf("14.0")},
        {"a newest item without a minimum", {item("125", std::nullopt)}, 120, kNoChange},
        {"a minimum outside the pattern", {item("125", "14.0.1.2")}, 120, kNoChange},
        {"a minimum with letters", {item("125", "14.0b")}, 120, kNoChange},
        {"an older item's minimum is not checked", {item("125", "14.0"), item("110", "garbage")}, 120, floorOf("14.0")},
        {"ineligible items only", {delta, beta, info, otherOs, tooOld}, 120, kNoChange},
        {"ineligible items are ignored", {delta, beta, info, otherOs, tooOld, item("125", "14.0")}, 120, floorOf("14.0")},
        {"no items", {}, 120, kNoChange},
    };
    for (const Case& c : cases) EXPECT_EQ(computeUpdateFloor(c.items, c.installed), c.expected) << c.name;
}

TEST(UpdateFloorRule, NumbersAndVersions) {
    EXPECT_EQ(parseSignedInteger("-7"), -7);
    EXPECT_EQ(parseSignedInteger("+12"), 12);
    // The whole string has to be an optional sign and digits. The last entry has twenty digits and
    // does not fit into 64 bits, so it is refused instead of being wrapped or clamped.
    for (const char* bad : {"", "+", "1.0", " 1", "1e3", "0x10", "99999999999999999999"})
        EXPECT_FALSE(parseSignedInteger(QString::fromLatin1(bad))) << bad;
    // Runs of digits are compared as numbers: 9 is less than 10, although as text "13.9" would
    // sort after "13.10".
    EXPECT_LT(compareNumericStrings("13.9", "13.10"), 0);
    EXPECT_LT(compareNumericStrings("10.15", "11"), 0);
    // Leading zeros carry no weight, so 00 equals 0, while a further component makes a version
    // greater.
    EXPECT_EQ(compareNumericStrings("14.0", "14.00"), 0);
    EXPECT_GT(compareNumericStrings("14.0.1", "14.0"), 0);
    // A run of thirty digits is too long for a 64-bit integer, so the comparison has to work for
    // runs of any length.
    EXPECT_LT(compareNumericStrings("9", "123456789012345678901234567890"), 0);
}

TEST(AppcastFeed, ItemsAreJudgedOnThisMachine) {
    const QByteArray feed = R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:u="urn:example:updates">
 <channel><title>Lintra</title>
  <item><title>ok</title><u:version>125</u:version><u:minimumSystemVersion>13</u:minimumSystemVersion>
   <enclosure url="https://example.invalid/a" u:os="linux" length="1"/></item>
  <item><u:version>126</u:version><u:minimumSystemVersion>11</u:minimumSystemVersion><u:channel>beta</u:channel>
   <u:hardwareRequirements>arm64</u:hardwareRequirements><u:minimumUpdateVersion>121</u:minimumUpdateVersion>
   <enclosure url="https://example.invalid/b" u:os="linux"/></item>
  <item><u:version>127</u:version><enclosure url="https://example.invalid/c"/></item>
  <item><u:version>128</u:version><u:informationalUpdate/></item>
 </channel></rss>)";
    // A linux machine on system 12 without arm64, with build 120 installed. The flags checked
    // below follow from comparing the feed with these values.
    const UpdateSystemFacts facts{"linux", "12", false, "120"};
    const auto items = parseAppcast(feed, facts);
    // The assertions on the result and its size end the test here on failure, before the items are
    // dereferenced and indexed.
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 4u);
    const AppcastItem& a = (*items)[0];
    // Despite its name the flag is true for an enclosure marked linux, because it tells whether
    // the item is for the system given in the facts.
    EXPECT_TRUE(a.isMacOsUpdate);
    EXPECT_EQ(a.versionString, "125");
    EXPECT_EQ(a.minimumSystemVersion, QString("13"));
    EXPECT_FALSE(a.minimumOperatingSystemVersionIsOK);  // 12 < 13
    EXPECT_FALSE(a.isInformationOnlyUpdate);
    const AppcastItem& b = (*items)[1];
    EXPECT_EQ(b.channel, QString("beta"));
    // This item asks for arm64, which the facts deny, and for at least build 121 to update from,
    // while 120 is installed. Its minimum system 11 is met by 12.
    EXPECT_FALSE(b.arm64HardwareRequirementIsOK);
    EXPECT_FALSE(b.minimumUpdateVersionIsOK);
    EXPECT_TRUE(b.minimumOperatingSystemVersionIsOK);
    EXPECT_FALSE((*items)[2].isMacOsUpdate);  // an item for another system
    EXPECT_TRUE((*items)[3].isInformationOnlyUpdate);
    // The other three drop out as beta, for another system, and informational. That leaves build
    // 125, which is newer than 120 and needs system 13, so the floor is 13.
    EXPECT_EQ(computeUpdateFloor(*items, 120), floorOf("13"));

    // The first text is well-formed but is no feed, the second breaks off inside an item. Both
    // give an empty result.
    EXPECT_FALSE(parseAppcast("<html><body>not a feed</body></html>", facts));
    EXPECT_FALSE(parseAppcast("<rss><channel><item>", facts));
}

TEST(UpdateFloorFeed, AppGetsTheFloorAtListenAndAfterEachChangeOnly) {
    ShellRig rig;
    rig.launch();
    MainHostWindow& main = rig.shell->mainWindow();
    AppDelegate& delegate = rig.shell->delegate();

    Listener early;
    early.listen(rig.mainEngine().channels().app(), shell_channels::kUpdateFloor);
    rig.sched.runPending();
    ASSERT_EQ(early.events, std::vector<CodecValue>{CodecValue()});  // no floor yet

    // The same feed is loaded twice, yet the listener gets one "14.0", since an event is sent when
    // the floor changes and not at each load.
    delegate.updaterDidFinishLoadingAppcast({item("125", "14.0")});  // installed build 120
    delegate.updaterDidFinishLoadingAppcast({item("125", "14.0")});
    rig.sched.runPending();
    EXPECT_EQ(early.events, (std::vector<CodecValue>{CodecValue(), CodecValue("14.0")}));

    // The system was updated: the same feed now says the item can be installed.
    delegate.updaterDidFinishLoadingAppcast({item("125", "14.0", true)});
    delegate.updaterDidFinishLoadingAppcast({item("1.2.3", "14.0")});  // cannot be judged
    rig.sched.runPending();
    // The null event withdraws the floor because the system now meets 14.0. The feed with version
    // 1.2.3 adds no event: it leaves the floor as it was.
    EXPECT_EQ(early.events, (std::vector<CodecValue>{CodecValue(), CodecValue("14.0"), CodecValue()}));

    early.sub.cancel();
    rig.sched.runPending();
    // The floor changes while nobody listens. It is kept all the same, so the late listener starts
    // with 13.5 and does not get the earlier values replayed.
    delegate.updaterDidFinishLoadingAppcast({item("125", "13.5")});
    Listener late;
    late.listen(rig.mainEngine().channels().app(), shell_channels::kUpdateFloor);
    rig.sched.runPending();
    EXPECT_EQ(late.events, std::vector<CodecValue>{CodecValue("13.5")});
    EXPECT_EQ(main.updateFloor(), QString("13.5"));
}

TEST(UpdateChecks, OnlyRealFailuresAreReported) {
    ShellRig rig;
    std::vector<UpdateErrorReport> reports;
    // The shell is built by hand from the rig's services because the error hook has to be replaced
    // before the services are moved into it. reports is declared before the shell, so it outlives
    // the hook that refers to it.
    auto services = rig.services();
    services.captureUpdateError = [&](const UpdateErrorReport& r) { reports.push_back(r); };
    ShellApplication shell(std::move(services), {});
    shell.launch();
    AppDelegate& d = shell.delegate();
    // A cycle without an error, one that found no update and one that was cancelled are normal
    // endings and reach no report.
    d.updaterDidFinishUpdateCycle(0, std::nullopt);
    d.updaterDidFinishUpdateCycle(0, UpdateError{kUpdateErrorDomain, kUpdateErrorNoUpdate, "none"});
    d.updaterDidFinishUpdateCycle(1, UpdateError{kUpdateErrorDomain, kUpdateErrorCancelled, "cancelled"});
    EXPECT_TRUE(reports.empty());
    d.updaterDidFinishUpdateCycle(1, UpdateError{kUpdateErrorDomain, kUpdateErrorNetwork, "host unreachable"});
    // This has the same code as the silent "no update" ending but another domain. Domain and code
    // have to match together for an error to be ignored, so it is reported.
    d.updaterDidFinishUpdateCycle(0, UpdateError{"other.domain", kUpdateErrorNoUpdate, "odd"});
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].code, kUpdateErrorNetwork);
    EXPECT_EQ(reports[0].description, "host unreachable");
    EXPECT_EQ(reports[0].tags.at("logger"), "sparkle");
    // The tag carries the first argument of the finished cycle as text: 1 for the network failure,
    // 0 for the one after it.
    EXPECT_EQ(reports[0].tags.at("sparkle.update_check"), "1");
    EXPECT_EQ(reports[1].domain, "other.domain");
    EXPECT_EQ(reports[1].tags.at("sparkle.update_check"), "0");
}

TEST(UpdateChecks, CheckForUpdatesGoesAfterTheAboutItemOrFirst) {
    auto titles = [](const std::vector<MenuItem>& m) {
        std::vector<QString> out;
        for (const auto& i : m) out.push_back(i.title);
        return out;
    };
    const MenuItem check{QString::fromUtf8(kCheckForUpdatesTitle), "checkForUpdates", {}, {}};
    std::vector<MenuItem> noAbout{{"Settings", "settings", {}, {}}, {"Quit", "terminate", {}, {}}};
    // With no About item the entry goes to the front. With one it goes directly behind it, at
    // index 1 in the second menu.
    insertCheckForUpdatesItem(noAbout, check);
    EXPECT_EQ(titles(noAbout), (std::vector<QString>{"Check for Updates…", "Settings", "Quit"}));
    std::vector<MenuItem> aboutFirst{{"About Lintra", kAboutAction, {}, {}}, {"Quit", "terminate", {}, {}}};
    insertCheckForUpdatesItem(aboutFirst, check);
    EXPECT_EQ(titles(aboutFirst), (std::vector<QString>{"About Lintra", "Check for Updates…", "Quit"}));

    // The launch puts it into the application menu; without a menu bar nothing is added.
    ShellRig rig;
    // The menu is shared, so the test can still read it after the services have been moved into
    // the shell.
    auto menu = std::make_shared<MainMenu>();
    menu->items.push_back(MenuItem{"Lintra", "", {}, {{"About Lintra", kAboutAction, {}, {}}}});
    auto services = rig.services();
    services.mainMenu = menu;
    ShellApplication shell(std::move(services), {});
    shell.launch();
    EXPECT_EQ(titles(menu->items.front().submenu), (std::vector<QString>{"About Lintra", "Check for Updates…"}));
    EXPECT_TRUE(shell.delegate().updaterController().started());
}
