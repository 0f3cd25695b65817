/*
 * Checks how a device gets its display name: cleaning a label, joining vendor and model, probing
 * the system under a time limit, and picking the first usable candidate. The pure functions are
 * tested on tables. The fixture adds a fake scheduler, a container and a log listener, so that
 * time-outs run without real waiting and warnings can be compared. The last tests go through
 * resolveDeviceName with a fake source, then read real files from a temporary directory with the
 * Linux source.
 */
#include "app/infrastructure/gateway/config/device_description.h"
#include "app/infrastructure/gateway/config/device_platform_info.h"
#include "platform/toolkit/async.h"
#include "tests/support/fake_gateway/event_pump.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lintra;
using namespace lintra::test;

namespace {

TEST(SanitizeDeviceLabelTest, CleansWhatUsersAndSystemsTypeIn) {
    const QString zwj = QString(QChar(0x200D));
    const QString ideographic = QString(QChar(0x3000));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // one code point, two UTF-16 units
    // Runs of tabs, line breaks and spaces become one space and the ends are trimmed; the joiner
    // vanishes without leaving a space, the control character 0x07 turns into one, and ideographic
    // spaces stay as typed. The limit of 60 counts code points: 59 letters plus the emoji are 60
    // code points but 61 UTF-16 units, and are kept whole. Trimming also follows the cut: 59
    // letters, a space and "y" are cut after the space, which then goes, leaving 59.
    const std::vector<std::pair<QString, QString>> cases = {
        {"\t\n \r", ""},
        {"  Front\tdesk\n\nPC  ", "Front desk PC"},
        {"Front" + zwj + "desk", "Frontdesk"},
        {QString("a") + QChar(0x0007) + "b", "a b"},
        {"a" + ideographic + ideographic + "b", "a" + ideographic + ideographic + "b"},
        {QString(70, 'x'), QString(60, 'x')},
        {QString(59, 'x') + " y", QString(59, 'x')},
        {QString(59, 'x') + emoji + "zz", QString(59, 'x') + emoji},
        {QString(60, 'x'), QString(60, 'x')},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(sanitizeDeviceLabel(in), out) << in.toStdString();
}

TEST(BrandedDeviceNameTest, PutsTheVendorInFrontOnce) {
    struct Case {
        const char* model;
        const char* id;
        const char* brand;
        std::optional<QString> out;
    };
    // The brand is left out when the model already starts with it, compared without regard to
    // case. An "unknown" model gives way to the id, again in any case and with blanks around it.
    // If the id is blank too there is no name at all, since a brand alone does not name a device;
    // a model without a brand stands by itself.
    const std::vector<Case> cases = {
        {"ThinkPad X1 Carbon", "20XW", "LENOVO", "LENOVO ThinkPad X1 Carbon"},
        {"lenovo ThinkPad", "20XW", "LENOVO", "lenovo ThinkPad"},
        {"Unknown Model", "20XW", "LENOVO", "LENOVO 20XW"},
        {"  UNKNOWN DEVICE ", "  ", "LENOVO", std::nullopt},
        {"", "XPS-13", "Dell Inc.", "Dell Inc. XPS-13"},
        {"MacBook Pro", "Mac15,3", "Apple", "Apple MacBook Pro"},
        {"Apple MacBook Pro", "", "Apple", "Apple MacBook Pro"},
        {"Desktop", "", "", "Desktop"},
    };
    for (const auto& c : cases) EXPECT_EQ(brandedDeviceName(c.model, c.id, c.brand), c.out) << c.model;
}

class DeviceNameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        runTask(appLog(c).init("names", LogLevel::trace, {}, logDir.path()), &sched);
        // Keeps the message of every record from this logger whatever its level, so an empty list
        // means that nothing at all was logged under that name.
        appLog(c).subscribe([this](const LogRecord& r) {
            if (r.loggerName == "device_name") warnings.push_back(r.message);
        });
    }
    FakeScheduler sched;
    Container c{sched};
    QTemporaryDir logDir;
    std::vector<QString> warnings;
};

TEST_F(DeviceNameTest, TheFirstNonEmptyCandidateOrAnInstallStamp) {
    const AppLogger log = appLog(c).get("device_name");
    const QTimeZone utc = QTimeZone::utc();
    // The arguments run from weakest to strongest: install time, model, host name, then the name
    // the user gave. Here the user's name is cleaned to nothing, so the host name wins.
    EXPECT_EQ(deviceNameFrom(1, "Model", "Host", "\t\n", log, utc), "Host");
    EXPECT_EQ(deviceNameFrom(1, "Model", std::nullopt, std::nullopt, log, utc), "Model");
    EXPECT_EQ(deviceNameFrom(1, "Model", "Host", " Mine ", log, utc), "Mine");
    EXPECT_TRUE(warnings.empty());
    // 1,700,000,000,000 ms after the epoch is 2023-11-14 22:13:20 UTC. The zone is passed in so
    // that the expected stamp does not depend on the machine running the test. Falling back to a
    // real install time is normal and logs nothing.
    EXPECT_EQ(deviceNameFrom(1'700'000'000'000, std::nullopt, "", "", log, utc), "Lintra_20231114_221320");
    EXPECT_TRUE(warnings.empty());
    // An install time of 0 counts as never written: the name is still produced, from the epoch,
    // but this time with a warning.
    EXPECT_EQ(deviceNameFrom(0, std::nullopt, std::nullopt, std::nullopt, log, utc), "Lintra_19700101_000000");
    EXPECT_EQ(warnings, (std::vector<QString>{"device name fell back to an install stamp that was never written"}));
}

TEST_F(DeviceNameTest, AHangingProbeYieldsNothingAfterTwoSecondsWithoutHoldingUpTheOther) {
    // An awaitable that suspends its coroutine and drops the handle, so nothing can ever resume
    // it. Only the probe's own time limit can end the wait.
    struct Never {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<>) const noexcept {}
        void await_resume() const noexcept {}
    };
    const AppLogger log = appLog(c).get("device_name");
    auto hanging = startTask(probeOrNull(sched, log, "os_name", []() -> QCoro::Task<std::optional<QString>> {
        Never never;
        co_await never;
        co_return std::nullopt;
    }));
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
    // exception is therefore stored in the task and surfaces when that is awaited, not when the
    // lambda is called.
    auto failing = startTask(probeOrNull(sched, log, "model_name", []() -> QCoro::Task<std::optional<QString>> {
        throw std::runtime_error("no DMI");
        co_return std::nullopt;
    }));
    auto quick = startTask(probeOrNull(sched, log, "model_name", [this]() -> QCoro::Task<std::optional<QString>> {
        co_await sleepFor(sched, 10);
        co_return QStringLiteral("Quick");
    }));
    sched.advance(10);
    EXPECT_TRUE(quick.finished());
    EXPECT_EQ(quick.get(), QStringLiteral("Quick"));
    EXPECT_EQ(failing.get(), std::nullopt);
    EXPECT_FALSE(hanging.finished());
    // Together with the 10 ms above this makes 2000 ms, the probe's limit. The quick probe had its
    // answer at 10 ms, so the probes do not wait for one another.
    sched.advance(1990);
    ASSERT_TRUE(hanging.finished());
    EXPECT_EQ(hanging.get(), std::nullopt);
    // The failure is logged before the time-out because it happens at once, although its probe was
    // started second. The quick probe logs nothing.
    EXPECT_EQ(warnings, (std::vector<QString>{"device probe failed: model_name", "device probe timed out: os_name"}));
}

class FakeInfo final : public DeviceInfoSource {
public:
    PlatformDeviceFacts facts;
    std::optional<QString> name;
    int reads = 0;
    bool fail = false;
    QCoro::Task<PlatformDeviceFacts> deviceFacts() override {
        // Counted before the failure is thrown, so failed reads show up in the count too.
        ++reads;
        if (fail) throw std::runtime_error("firmware table unreadable");
        PlatformDeviceFacts copy = facts;
        co_return copy;
    }
    QCoro::Task<std::optional<QString>> computerName() override {
        std::optional<QString> copy = name;
        co_return copy;
    }
};

TEST_F(DeviceNameTest, ResolvesFromTheProbesAndReadsTheModelOncePerEngine) {
    auto* info = new FakeInfo;
    info->facts = {"Framework", "Laptop 13", "FRANBMCP"};
    info->name = QStringLiteral("  studio-pc ");
    // The unique_ptr takes over the object, so this factory may run only once; the raw pointer
    // stays with the test just to change what the fake reports.
    c.overrideWith(deviceInfoSourceProvider, [info](Container&) { return std::unique_ptr<DeviceInfoSource>(info); });
    EXPECT_EQ(runTask(resolveDeviceName(c, 1, std::nullopt), &sched), "studio-pc");
    EXPECT_EQ(runTask(resolveDeviceName(c, 1, QStringLiteral("Stage left")), &sched), "Stage left");
    // The computer name is asked for afresh on each call, so clearing it takes effect at once and
    // the model steps in.
    info->name.reset();
    EXPECT_EQ(runTask(resolveDeviceName(c, 1, std::nullopt), &sched), "Framework Laptop 13");
    EXPECT_EQ(runTask(deviceModelName(c), &sched), QStringLiteral("Framework Laptop 13"));
    // Resolving and asking for the model directly share one stored read of the facts.
    EXPECT_EQ(info->reads, 1);
}

TEST_F(DeviceNameTest, AFailedModelReadStaysFailed) {
    auto* info = new FakeInfo;
    info->fail = true;
    c.overrideWith(deviceInfoSourceProvider, [info](Container&) { return std::unique_ptr<DeviceInfoSource>(info); });
    EXPECT_THROW(runTask(deviceModelName(c), &sched), std::runtime_error);
    // The source would answer now, but the stored failure is thrown again and the source is not
    // asked a second time.
    info->fail = false;
    EXPECT_THROW(runTask(deviceModelName(c), &sched), std::runtime_error);
    EXPECT_EQ(info->reads, 1);
    // A failed model read must not fail the naming, which goes on to the install stamp. Only the
    // prefix is compared, as no time zone is passed here.
    EXPECT_EQ(runTask(resolveDeviceName(c, 1, std::nullopt), &sched).left(7), "Lintra_");
}

TEST(LinuxDeviceInfoTest, ReadsTheFirmwareTableAndThePrettyHostName) {
    ensureQtApp();
    QTemporaryDir dir;
    const auto put = [&](const QString& name, const QByteArray& text) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    put("sys_vendor", "LENOVO\n");
    put("product_name", "ThinkPad X1 Carbon Gen 9\n");
    // A firmware placeholder, not a real id: it has to be skipped so that board_name supplies the
    // id expected below.
    put("product_sku", "To Be Filled By O.E.M.\n");
    put("board_name", "20XWCTO1WW\n");
    // The file holds PRETTY_HOSTNAME="Ann's \"Laptop\"", so the reader must pick the right key,
    // strip the outer quotes and undo the escaped inner ones.
    put("machine-info", "ICON_NAME=computer-laptop\nPRETTY_HOSTNAME=\"Ann's \\\"Laptop\\\"\"\n");
    LinuxDeviceInfoSource::Paths paths;
    paths.dmiDir = dir.path();
    paths.machineInfoFile = dir.filePath("machine-info");
    paths.hostName = [] { return QStringLiteral("localhost"); };
    LinuxDeviceInfoSource source(paths);
    const PlatformDeviceFacts facts = runTask(source.deviceFacts());
    EXPECT_EQ(facts, (PlatformDeviceFacts{"LENOVO", "ThinkPad X1 Carbon Gen 9", "20XWCTO1WW"}));
    EXPECT_EQ(runTask(source.computerName()), QStringLiteral("Ann's \"Laptop\""));

    // Without a pretty name the host name serves, unless nobody chose it.
    paths.machineInfoFile = dir.filePath("missing");
    // The temporary source lives until the end of the full expression, so it outlasts the task
    // that runTask completes. "localhost" counts as a name nobody chose and yields nothing.
    EXPECT_EQ(runTask(LinuxDeviceInfoSource(paths).computerName()), std::nullopt);
    paths.hostName = [] { return QStringLiteral("stage-pc"); };
    EXPECT_EQ(runTask(LinuxDeviceInfoSource(paths).computerName()), QStringLiteral("stage-pc"));

    // A machine without a firmware table says nothing.
    paths.dmiDir = dir.filePath("none");
    EXPECT_EQ(runTask(LinuxDeviceInfoSource(paths).deviceFacts()), PlatformDeviceFacts{});
}

}  // namespace
