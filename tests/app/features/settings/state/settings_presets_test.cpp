/*
 * Checks that presets and the bank that stores them can be read leniently, applied to a record,
 * matched against it and saved, and that values derived from the settings follow the record.
 * Applying and matching are plain functions from one Settings value to another, so those tests
 * need no engine. The bank, the holder, the slices and the interface locale run in a
 * SettingsEngine, where a task only makes progress once the scheduler runs. Provider overrides
 * come before the first read, because that read creates the provider.
 */
#include "app/features/settings/state/input_options.h"
#include "app/features/settings/state/settings_presets.h"
#include "app/features/settings/state/settings_slices.h"
#include "tests/support/settings_state_support.h"

using namespace lintra;
using namespace lintra::test;
using Json = nlohmann::ordered_json;

namespace {

[[maybe_unused]] ::testing::Environment* const qtApp = ::testing::AddGlobalTestEnvironment(new QtApp);

// Sets just a few fields, so that the tests can tell what a preset changes from what it leaves
// alone. The first column carries flip and a threshold of 900, the second a language only, and the
// third an empty language with rotate. The size factor is 1.5.
SettingsPreset threeColumns() {
    QList<DisplayPresetColumn> cols;
    cols << DisplayPresetColumn{QStringLiteral("ko"), true, std::nullopt, std::nullopt, 900.0, std::nullopt, std::nullopt, std::nullopt};
    cols << DisplayPresetColumn{QStringLiteral("th")};
    cols << DisplayPresetColumn{QString(), std::nullopt, true};
    return SettingsPreset::columns(cols, QStringLiteral("Three"), 1.5);
}

TEST(Presets, ADisplayPresetKeepsChannelsAndRetiresTheRest) {
    Settings s = withLiveColumns(5);
    s.allColumns[4].name = QStringLiteral("fifth");
    // A column that was retired before the preset is applied. Its id, 9, makes it easy to find,
    // and it has to stay behind the newly retired ones.
    ColumnSetting old = ColumnSetting::withLanguage(9, QStringLiteral("ru"));
    old.retired = true;
    s.allColumns << old;
    const SettingsPreset preset = threeColumns();
    // Five live columns meet a preset of three. Columns 1 to 3 take its values and keep their
    // channels; columns 4 and 5 are retired with their data and stand ahead of column 9.
    const Settings out = applyDisplayPreset(s, preset, 2);
    const ColumnSettingsList live = out.columnSettings();
    ASSERT_EQ(live.size(), 3);
    EXPECT_EQ(live[0].language, "ko");
    EXPECT_TRUE(live[0].flip);
    EXPECT_EQ(live[0].speechDetectThreshold, 900);
    EXPECT_EQ(live[0].channel, 1);
    EXPECT_EQ(live[2].language, "") << "the language always becomes the preset's";
    EXPECT_TRUE(live[2].rotate);
    const ColumnSettingsList hidden = out.hiddenColumns();
    ASSERT_EQ(hidden.size(), 3);
    EXPECT_EQ(hidden[0].id, 4);
    EXPECT_EQ(hidden[1].name, "fifth");
    EXPECT_EQ(hidden[2].id, 9) << "the columns that were retired already come last";
    EXPECT_EQ(out.uiSizeScaler, 1.5);
    EXPECT_EQ(out.activeDisplayPresetId, preset.id);
    EXPECT_TRUE(isDisplayPresetMatched(out, preset));
    EXPECT_FALSE(isDisplayPresetMatched(s, preset));
}

TEST(Presets, ADisplayPresetRevivesThenCreatesColumns) {
    Settings s = withLiveColumns(1);
    // The retired column carries a channel of 7 and a display number of 4, to show which of its
    // values survive. Its id does; its channel does not.
    ColumnSetting retired = ColumnSetting::withLanguage(2, QStringLiteral("ru"));
    retired.retired = true;
    retired.displayN = 4;
    retired.channel = 7;
    s.allColumns << retired;
    s.nextColN = 10;
    s.micActivationMode = QStringLiteral("talk/mute");
    // One live column has to become three on a device with four channels. Column 1 keeps channel
    // 1, retired column 2 returns on channel 2, and the third is new: it takes id 10 from
    // nextColN, display number 5 after the highest 4, and channel 3.
    const Settings out = applyDisplayPreset(s, threeColumns(), 4);
    const ColumnSettingsList live = out.columnSettings();
    ASSERT_EQ(live.size(), 3);
    EXPECT_EQ(live[1].id, 2);
    EXPECT_EQ(live[1].channel, 2) << "a revived column takes the next free channel";
    EXPECT_EQ(live[2].id, 10);
    EXPECT_EQ(live[2].displayN, 5);
    EXPECT_EQ(live[2].channel, 3);
    EXPECT_TRUE(live[2].audioOnly);
    EXPECT_EQ(live[2].gapDetection, 1.5);
    EXPECT_EQ(out.nextColN, 11);
    EXPECT_TRUE(out.hiddenColumns().isEmpty());

    struct Case {
        int deviceChannels;
        const char* mode;
        int expected;
    };
    // In this mode the columns share a microphone, so on a device with one channel both added
    // columns get channel 1. With no channels they get -1.
    for (const Case& c : {Case{1, "pushToTalk", 1}, Case{0, "pushToTalk", -1}}) {
        Settings one = withLiveColumns(1);
        one.micActivationMode = QString::fromLatin1(c.mode);
        const Settings grown = applyDisplayPreset(one, threeColumns(), c.deviceChannels);
        for (int i = 1; i < 3; ++i) EXPECT_EQ(grown.columnSettings()[i].channel, c.expected) << c.mode;
    }
}

TEST(Presets, AudioMappingsAndMatching) {
    Settings s = withLiveColumns(3);
    s.allColumns[2].sourceDeviceId = QStringLiteral("keep");
    // Two channels for three columns: the first two swap to 2 and 1, and the third, which the
    // preset does not cover, loses its channel but keeps its source device.
    const SettingsPreset twoChannels = SettingsPreset::audio({2, 1}, {QString(), QString()}, std::nullopt);
    const Settings out = applyAudioPreset(s, twoChannels);
    EXPECT_EQ(out.columnSettings()[0].channel, 2);
    EXPECT_EQ(out.columnSettings()[2].channel, -1);
    EXPECT_EQ(out.columnSettings()[2].sourceDeviceId, "keep");
    EXPECT_EQ(out.activeAudioPresetId, twoChannels.id);
    EXPECT_FALSE(isAudioPresetMatched(out, twoChannels)) << "three columns against two channels";

    // Built from the record itself, so it lists three channels and matches, where the two-channel
    // preset above did not.
    const SettingsPreset saved = buildSlotPreset(PresetGroup::audioMapping, out, std::nullopt);
    EXPECT_TRUE(isAudioPresetMatched(out, saved));
    const SettingsPreset channelsOnly = SettingsPreset::audio({2, 1, -1}, {QString(), QString(), QString()}, std::nullopt);
    EXPECT_TRUE(isAudioPresetMatched(out, channelsOnly)) << "empty device entries compare channels only";

    const SettingsPreset display = buildSlotPreset(PresetGroup::columnsLanguages, s, QStringLiteral("n"));
    EXPECT_TRUE(isDisplayPresetMatched(s, display));
    Settings changed = s;
    // One differing flag is enough to break the match, as a preset built from a record holds that
    // column's flags.
    changed.allColumns[1].flip = true;
    EXPECT_FALSE(isDisplayPresetMatched(changed, display));
}

TEST(Presets, LenientReadingOfPresetsAndBanks) {
    // Nearly each value has the wrong type. Numbers in text are read, so "3" gives 3; 2.9 is cut
    // to 2; what cannot be read as a channel becomes -1 and keeps its place, so later channels do
    // not shift to other columns. A number as name counts as no name, and "yes" as no flip.
    const SettingsPreset p = SettingsPreset::fromJson(Json::parse(
        R"({"id": 7, "group": "audioMapping", "payload": {"channels": [1, 2.9, "3", "x", null], "devices": ["a", null, 4],
            "uiSizeScaler": "2.5", "columns": [5, {"language": 3, "flip": "yes", "gapDetection": 2}]}, "name": 5})"));
    EXPECT_EQ(p.id, "7");
    EXPECT_EQ(p.group, PresetGroup::audioMapping);
    EXPECT_FALSE(p.name);
    EXPECT_EQ(p.audioChannels(), (QList<int>{1, 2, 3, -1, -1}));
    EXPECT_EQ(p.audioDevices(), (QStringList{"a", "", "4"}));
    EXPECT_EQ(p.uiSizeScaler(), 2.5);
    const auto cols = p.displayColumns();
    ASSERT_EQ(cols.size(), 2);
    EXPECT_EQ(cols[0], DisplayPresetColumn{});
    EXPECT_EQ(cols[1].language, "3");
    EXPECT_FALSE(cols[1].flip);
    EXPECT_EQ(cols[1].gapDetection, std::optional<double>(2.0));
    // An unknown group and a missing id still give a usable preset, with an id made up for it.
    EXPECT_FALSE(SettingsPreset::fromJson(Json::parse(R"({"group": "nope"})")).id.isEmpty());
    EXPECT_FALSE(SettingsPreset::columns({}, std::nullopt, 1.0).toJson().contains("name"));

    Json five = Json::object();
    // Five entries for a group that has slots 0 to 3. Null leaves a slot empty, an empty object or
    // a bare 3 fills it with an empty preset, and the fifth entry has no slot to go to.
    five["audioMapping"] = Json::array({Json(), Json::object(), 3, Json(), Json::object()});
    const PresetBank bank = PresetBank::fromJson(five);
    EXPECT_FALSE(bank.slot(PresetGroup::audioMapping, 0));
    EXPECT_TRUE(bank.slot(PresetGroup::audioMapping, 2)) << "an entry that is not an object reads as an empty preset";
    EXPECT_FALSE(bank.slot(PresetGroup::audioMapping, 3));
    // The group comes from the entry, not from the key it was listed under, and an entry without
    // one falls back to columnsLanguages.
    EXPECT_EQ(bank.slot(PresetGroup::audioMapping, 2)->group, PresetGroup::columnsLanguages);
    for (int bad : {-1, 4}) {
        EXPECT_FALSE(bank.slot(PresetGroup::audioMapping, bad));
        // Writing to a slot outside the range returns an equal bank, so the index is not clamped
        // to a neighbouring slot.
        EXPECT_EQ(bank.withSlot(PresetGroup::audioMapping, bad, threeColumns()), bank);
    }
}

TEST(Presets, SlotsSurviveARestartAndABrokenFileIsSetAside) {
    SettingsEngine e;
    const QString file = e.support.path() + QStringLiteral("/g3/settings_presets.json");
    {
        auto& bank = e.c.read(settingsPresetProvider);
        // Both saves are started before the scheduler runs, so they overlap with the first load.
        // Each must add its slot without dropping the other's.
        spawn(e.sched, bank.saveSlot(PresetGroup::columnsLanguages, 1, QStringLiteral("Two"), withLiveColumns(2)));
        spawn(e.sched, bank.saveSlot(PresetGroup::audioMapping, 3, std::nullopt, withLiveColumns(3)));
        e.sched.runPending();
        ASSERT_TRUE(bank.state().slot(PresetGroup::columnsLanguages, 1));
    }
    SettingsEngine restarted;
    // The new engine has its own folder, and QFile::copy does not create missing directories. The
    // copy must be in place before the provider is read, because that read starts the load.
    QDir().mkpath(restarted.support.path() + QStringLiteral("/g3"));
    QFile::copy(file, restarted.support.path() + QStringLiteral("/g3/settings_presets.json"));
    auto& bank = restarted.c.read(settingsPresetProvider);
    restarted.sched.runPending();
    ASSERT_TRUE(bank.state().slot(PresetGroup::columnsLanguages, 1));
    EXPECT_EQ(bank.state().slot(PresetGroup::columnsLanguages, 1)->name, std::optional<QString>("Two"));
    EXPECT_EQ(bank.state().slot(PresetGroup::audioMapping, 3)->audioChannels(), (QList<int>{1, 2, 3}));
    EXPECT_TRUE(isDisplayPresetMatched(withLiveColumns(2), *bank.state().slot(PresetGroup::columnsLanguages, 1)));

    SettingsEngine broken;
    const QString path = broken.support.path() + QStringLiteral("/g3/settings_presets.json");
    QDir().mkpath(broken.support.path() + QStringLiteral("/g3"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The text stops in the middle of a value, as after an interrupted write, so it cannot be
        // parsed.
        f.write("{\"columnsLanguages\": [nul");
    }
    auto& empty = broken.c.read(settingsPresetProvider);
    broken.sched.runPending();
    EXPECT_EQ(empty.state(), PresetBank::empty());
    // The unreadable file is kept under a new name, so the next save does not overwrite what could
    // still be recovered from it.
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".broken")));
    EXPECT_TRUE(broken.find(QStringLiteral("settings presets incompatible; moved to ") + path + QStringLiteral(".broken")));
}

// A repository whose load takes virtual time, to show that an early save waits for it.
class SlowPresets final : public SettingsPresetRepository {
public:
    SlowPresets(Scheduler& s, PresetBank onDisk) : s_(s), disk(std::move(onDisk)) {}
    QCoro::Task<PresetBank> load() override {
        co_await sleepFor(s_, 100);
        co_return PresetBank(disk);  // a copy: GCC 12 moves from a returned member
    }
    QCoro::Task<> save(PresetBank bank) override {
        disk = std::move(bank);
        // Nothing is awaited here, but this statement is what makes the function a coroutine and
        // lets it return a task.
        co_return;
    }
    Scheduler& s_;
    PresetBank disk;
};

TEST(Presets, ASaveBeforeTheLoadEndsKeepsTheOtherSlots) {
    SettingsEngine e;
    const PresetBank onDisk = PresetBank::empty().withSlot(PresetGroup::columnsLanguages, 0, threeColumns());
    SlowPresets* repo = nullptr;
    e.c.overrideWith(settingsPresetRepositoryProvider, [&](Container& c) -> std::unique_ptr<SettingsPresetRepository> {
        auto r = std::make_unique<SlowPresets>(c.scheduler(), onDisk);
        // The container owns the repository. This borrowed pointer lets the test look at the
        // stored bank and is valid as long as the engine's container keeps the provider.
        repo = r.get();
        return r;
    });
    auto& bank = e.c.read(settingsPresetProvider);
    // Asked for at 0 ms, while the load takes until 100 ms. Writing at once would store a bank
    // with slot 2 alone and wipe out slot 0, so the save has to wait and add its slot to the
    // loaded bank.
    spawn(e.sched, bank.saveSlot(PresetGroup::columnsLanguages, 2, std::nullopt, withLiveColumns(2)));
    e.sched.advance(200);
    EXPECT_TRUE(repo->disk.slot(PresetGroup::columnsLanguages, 0)) << "the stored slot is not lost";
    EXPECT_TRUE(repo->disk.slot(PresetGroup::columnsLanguages, 2));
    EXPECT_EQ(bank.state(), repo->disk);
}

TEST(Presets, TheHolderAppliesAPresetAndReconcilesOnlyForAudio) {
    SettingsEngine e;
    e.writeFile(withLiveColumns(2));
    SettingProvider& h = e.started();
    spawn(e.sched, h.applyPreset(threeColumns()));
    e.sched.runPending();
    EXPECT_EQ(h.state().columnSettings().size(), 3);
    // A display preset changes only the record. The audio preset below changes which input each
    // column hears, so the port has to be reconciled exactly once.
    EXPECT_TRUE(e.audio->calls.empty());
    spawn(e.sched, h.applyPreset(SettingsPreset::audio({2, 2, 2}, {}, std::nullopt)));
    e.sched.runPending();
    EXPECT_EQ(e.audio->calls, std::vector<std::string>{"reconcile"});
    EXPECT_EQ(h.state().columnSettings()[1].channel, 2);
}

TEST(SettingsSlices, EachRecomputesOnlyForItsPart) {
    SettingsEngine e;
    SettingProvider& h = e.started();
    auto& ai = e.c.read(settingsAiProvider);
    int aiChanges = 0;
    auto sub = ai.listen([&](const SettingsAi&, const SettingsAi&) { ++aiChanges; });
    // Changes the record in a field outside this slice, so its listener must stay quiet. Being
    // told of each commit would make whatever depends on the slice recompute for nothing.
    h.setMicrophoneMode(MicrophoneMode::perColumn);
    EXPECT_EQ(aiChanges, 0);
    h.setRoomPersona(QStringLiteral("guide"));
    EXPECT_EQ(aiChanges, 1);
    EXPECT_EQ(ai.state().personaId, "guide");

    Settings three = withLiveColumns(3);
    // Retires the middle column, so the live list has to skip it and keep the ids 1 and 3 in
    // order.
    three.allColumns[1].retired = true;
    h.applyExternalSettings(three);
    const ColumnSettingsList live = e.c.read(columnsProvider).state();
    ASSERT_EQ(live.size(), 2);
    EXPECT_EQ(live[0].id, 1);
    EXPECT_EQ(live[1].id, 3);
}

TEST(SettingsSlices, InterfaceLocaleFromTheSettingOrThePlatform) {
    struct Case {
        const char* stored;
        const char* platform;
        const char* expected;
    };
    // An empty setting follows the platform, whose underscore becomes a hyphen. A stored tag wins
    // over the platform and is normalised: ja-romaji becomes ja-Latn, and zh-cn gets its capitals.
    // A platform language without a match ends at en.
    const Case cases[] = {
        {"", "pt_BR", "pt-BR"}, {"ja-romaji", "de_DE", "ja-Latn"}, {"zh-cn", "en_US", "zh-CN"}, {"", "tlh_XX", "en"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UiLocaleHolder::effectiveTag(QString::fromLatin1(c.stored), PlatformLocale::fromTag(QString::fromLatin1(c.platform))),
                  QString::fromLatin1(c.expected))
            << c.stored << " / " << c.platform;
    }
    SettingsEngine e;
    // The platform locale is fixed through a callback, so the result does not depend on the
    // machine that runs the test.
    e.c.overrideWith(uiLocaleProvider, [](Container& c) {
        return std::make_unique<UiLocaleHolder>(c, [] { return PlatformLocale::fromTag(u"pt_BR"); });
    });
    SettingProvider& h = e.started();
    auto& locale = e.c.read(uiLocaleProvider);
    EXPECT_EQ(locale.state(), "pt-BR");
    h.setUiLocale(QStringLiteral("ja-romaji"));
    EXPECT_EQ(locale.state(), "ja-Latn");
}

TEST(InputOptions, SpecialEntriesThenDevicesByLabel) {
    // Chosen to cover the special cases: an application source with two channels, a device without
    // channels, and one whose third field differs from its label.
    const QList<InputDevice> devices{{QStringLiteral("appcap:zz"), QStringLiteral("Browser"), QString(), 2},
                                     {QStringLiteral("none"), QStringLiteral("Silent"), QString(), 0},
                                     {QStringLiteral("ABC"), QStringLiteral("zeta"), QStringLiteral("Audio In"), 2}};
    const auto options = buildInputOptions(
        devices, [](const QString& l, int c) { return l + u'/' + QString::number(c); }, QStringLiteral("None"),
        QStringLiteral("Add"));
    // The application source gives a single entry despite its two channels, and the device without
    // channels gives none. ABC is listed and sorted as "Audio In", which puts it before Browser;
    // by its label "zeta" it would come last.
    const QList<InputSelectionOption> expected{{-1, kAddAppCaptureDeviceId, QStringLiteral("Add")},
                                               {-1, QString(), QStringLiteral("None")},
                                               {1, QStringLiteral("ABC"), QStringLiteral("Audio In/1")},
                                               {2, QStringLiteral("ABC"), QStringLiteral("Audio In/2")},
                                               {1, QStringLiteral("appcap:zz"), QStringLiteral("Browser/1")}};
    EXPECT_EQ(options, expected);
    EXPECT_TRUE(isAddAppCaptureOption(options[0]));
    // The key joins the device id and the channel, so two channels of one device stay distinct.
    EXPECT_EQ(inputOptionKey({2, QStringLiteral("coreaudio-uid:ABC"), {}}), "coreaudio-uid:ABC#2");
    // Five entries become three: without a label for adding there is no such entry, and the final
    // false removes one more.
    EXPECT_EQ(buildInputOptions(devices, [](const QString&, int) { return QString(); }, QStringLiteral("None"),
                                std::nullopt, false)
                  .size(),
              3);
}

}  // namespace
