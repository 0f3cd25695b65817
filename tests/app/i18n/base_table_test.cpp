/*
 * Checks the English text table, and the other locale tables against it, by walking the key list
 * in detail::keys() and reading each text through the flat lookup, the typed tree, or both. A flat
 * lookup gives a FlatValue, which the helpers text() and function() unwrap into a plain text or a
 * callable template. Templates are filled with marks made from their own parameter names, so one
 * loop can test them without knowing what they say. The English table is built once and shared by
 * the tests. Fixed counts and key lists pin the data, so adding, moving or sharing a key means
 * updating several numbers together.
 */
#include "app/i18n/strings_en.h"
#include "app/i18n/strings_probe.h"
#include "app/i18n/text_table.h"
#include "tests/app/i18n/qt_print.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

using lintra::AppLocale;
using lintra::FlatValue;
using lintra::TextArgumentError;
using lintra::TextFunction;
using lintra::Translations;
namespace detail = lintra::i18n_detail;

// Built on first use and kept until the program ends, so references and pointers into it stay
// valid across tests. Tests must only read it, which the const return type enforces.
const Translations& english() {
    static const std::unique_ptr<Translations> table = AppLocale::en.buildSync();
    return *table;
}

// A value of another kind marks the test as failed but lets it go on with an empty text, so a loop
// over many keys can still report the rest.
QString text(const FlatValue& v) {
    if (const auto* s = std::get_if<QString>(&v)) return *s;
    ADD_FAILURE() << "not a text";
    return {};
}

// Unlike text(), this throws, because there is no harmless template to hand back. The exception
// ends the calling test, and GoogleTest reports it as a failure.
TextFunction function(const FlatValue& v) {
    if (const auto* f = std::get_if<TextFunction>(&v)) return *f;
    throw std::runtime_error("not a function");
}

QString keyName(const detail::KeyInfo& k) { return k.nameView().toString(); }

// Gives each parameter its own name in angle brackets as its value: a parameter hz gets "<hz>".
// The brackets keep a mark from being confused with the same word in the text around it, and let a
// built text show where each argument went.
std::vector<lintra::NamedTextArg> argsNamedAfterThemselves(const detail::KeyInfo& k) {
    std::vector<lintra::NamedTextArg> args;
    for (const auto& p : k.parameters()) {
        // No length is passed, so p.name has to end in a zero unit.
        const QString name = QString::fromUtf16(p.name);
        args.push_back({name, QStringLiteral("<%1>").arg(name)});
    }
    return args;
}

TEST(BaseTable, AnswersEveryKeyWithANonEmptyText) {
    // The total that the other counts add up to. It equals the sum of the namespace counts in the
    // KeyFile test, so a new key changes both places.
    ASSERT_EQ(detail::keys().size(), 591u);
    for (const auto& k : detail::keys()) {
        const FlatValue v = english()[k.nameView()];
        if (k.paramCount == 0) {
            EXPECT_FALSE(text(v).isEmpty()) << keyName(k).toStdString();
        } else {
            // Has to be an ASSERT: function() on the next line throws for any other kind, and the
            // message naming the key would be lost.
            ASSERT_TRUE(std::holds_alternative<TextFunction>(v)) << keyName(k).toStdString();
            const QString built = function(v)(argsNamedAfterThemselves(k));
            EXPECT_FALSE(built.isEmpty());
            for (const auto& p : k.parameters()) {
                // Exactly one hit catches both a template that forgets a parameter and one that
                // inserts it twice.
                EXPECT_EQ(built.count(QStringLiteral("<%1>").arg(QString::fromUtf16(p.name))), 1)
                    << keyName(k).toStdString() << " must insert each argument once";
            }
        }
    }
}

// Calls each template with one argument missing, one too many, one given twice, and the full set
// reversed. The first three must throw TextArgumentError, so a caller's mistake never passes as a
// half-filled text.
TEST(BaseTable, ParameterisedKeysTakeExactlyTheirNamedParameters) {
    int parameterised = 0;
    for (const auto& k : detail::keys()) {
        if (k.paramCount == 0) continue;
        ++parameterised;
        const TextFunction fn = function(english()[k.nameView()]);
        QStringList expected;
        for (const auto& p : k.parameters()) expected << QString::fromUtf16(p.name);
        // A list comparison, so the names must also come in the order the key declares them.
        EXPECT_EQ(fn.parameterNames(), expected);
        const auto all = argsNamedAfterThemselves(k);
        // Leaves out each argument in turn. For a template with one parameter the only round
        // passes an empty list, which must throw as well.
        for (std::size_t drop = 0; drop < all.size(); ++drop) {
            auto fewer = all;
            fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(drop));
            EXPECT_THROW(fn(fewer), TextArgumentError) << keyName(k).toStdString();
        }
        auto extra = all;
        extra.push_back({QStringLiteral("unexpected"), 1});
        EXPECT_THROW(fn(extra), TextArgumentError);
        auto twice = all;
        // front() is valid here because keys without parameters were skipped at the top of the
        // loop. Repeating a name is refused even though both values are the same.
        twice.push_back(all.front());
        EXPECT_THROW(fn(twice), TextArgumentError);
        // Tells something only for templates with two or more parameters; with one, the reversed
        // list is the same list.
        auto reversed = std::vector(all.rbegin(), all.rend());
        EXPECT_EQ(fn(reversed), fn(all)) << "arguments are taken by name, in any order";
    }
    // Equals the 44 shared and 7 English-only parameterised keys that the KeyFile test counts
    // separately.
    EXPECT_EQ(parameterised, 51);
}

// Compares the two ways to one text, then uses the set of keys read to prove that the typed
// accessors leave no gap. For a key with parameters, a probe must pass the same "<name>" marks as
// argsNamedAfterThemselves(), or the two texts differ.
TEST(BaseTable, TypedAccessorsAnswerWhatTheFlatLookupAnswers) {
    // Holds positions in detail::keys(). Being a set, it counts a key once even if two probes read
    // it.
    std::set<std::size_t> read;
    for (const auto& probe : lintra::i18n_probe::typedReads()) {
        const auto& k = detail::keys()[probe.key];
        read.insert(probe.key);
        const QString typed = probe.read(english());
        const FlatValue flat = english()[k.nameView()];
        if (k.paramCount == 0) {
            EXPECT_EQ(typed, text(flat)) << keyName(k).toStdString();
        } else {
            EXPECT_EQ(typed, function(flat)(argsNamedAfterThemselves(k))) << keyName(k).toStdString();
        }
    }
    std::size_t untyped = 0, languageNames = 0;
    for (std::size_t i = 0; i < detail::keys().size(); ++i) {
        const auto& k = detail::keys()[i];
        // Tested before k.typed, so language names are counted here whatever that flag says. They
        // are reached through the map from languages.name() and not through an accessor for each.
        if (keyName(k).startsWith("languages.name.")) {
            ++languageNames;
        } else if (!k.typed) {
            ++untyped;
            EXPECT_TRUE(keyName(k).startsWith("history.actionSheet.") || keyName(k).startsWith("settings.deviceInfo."));
        } else {
            EXPECT_TRUE(read.count(i)) << keyName(k).toStdString() << " has no typed accessor";
        }
    }
    // One key in history.actionSheet and six in settings.deviceInfo. These have no typed accessor
    // and are read by flat lookup alone.
    EXPECT_EQ(untyped, 7u);
    EXPECT_EQ(languageNames, 74u);
    // 510 keys: whatever is neither untyped nor a language name must have been read by a probe.
    EXPECT_EQ(read.size(), 591u - 7u - 74u);
}

TEST(BaseTable, LanguageNamesAreANewMapInTheFixedOrder) {
    const lintra::OrderedTextMap first = english().languages.name();
    const lintra::OrderedTextMap second = english().languages.name();
    ASSERT_EQ(first.size(), 74u);
    EXPECT_EQ(first, second);
    QStringList codes;
    for (const auto& [code, name] : first) {
        codes << code;
        // Ties each map entry to its flat key: the code "ar" must give the same name as
        // "languages.name.ar".
        EXPECT_EQ(text(english()[QStringLiteral("languages.name.") + code]), name);
    }
    // The order is part of the data and does not follow the alphabet: af comes after vi. Sorting
    // the key file would break this.
    EXPECT_EQ(codes.join(' '),
              "ar da de en fi fr ka km hi id it ja ja-kana ja-romaji ko ms nl ps ru si sl es-ES es-419 zh-cn zh-hk "
              "zh-tw th ur vi af am az bn bs ca cs cy el et fa fil gu he hr hu hy is kk kn lo lt lv mk ml mn mr mt "
              "my nb ne pa pl pt-br pt-pt ro sk sq sr-cyrl sv sw ta te tr uk");
    // Codes match by exact case, and the list itself mixes styles: es-ES has capitals while zh-cn
    // has none. So "es-es" finds nothing, and a bare "pt" is not widened to pt-br or pt-pt.
    EXPECT_EQ(first.value(u"es-ES"), "Spanish (Spain)");
    EXPECT_EQ(first.value(u"es-419"), "Spanish (Latin America)");
    EXPECT_EQ(first.value(u"ms"), "Malaysian");
    EXPECT_EQ(first.value(u"ja-kana"), "Japanese (Hiragana)");
    EXPECT_EQ(first.value(u"es-es"), std::nullopt);
    EXPECT_EQ(first.value(u"pt"), std::nullopt);
}

TEST(BaseTable, FlatLookupMatchesWholeKeysExactly) {
    // Each of these comes close to a key but must miss: the empty text, bare namespaces and
    // groups, a name running on past the key errors.network, changed capitals, and blanks at
    // either end. A miss is the monostate alternative, neither an empty text nor an exception.
    for (const char* miss : {"", "auth", "auth.section", "settings.row", "languages.name", "languages",
                             "settings.row.doesNotExist", "Settings.row.audioDevice", "settings.row.uiLanguage ",
                             " settings.row.uiLanguage", "settings.row.uilanguage", "languages.name.es-es",
                             "languages.name.zh", "errors.network.extra"}) {
        EXPECT_TRUE(std::holds_alternative<std::monostate>(english()[QString::fromUtf8(miss)])) << miss;
    }
    // These keys belong to the groups without typed accessors, so the flat lookup is the only way
    // to them. The number 48000 is written without digit grouping.
    EXPECT_EQ(text(english()[u"history.actionSheet.title"]), "Conversation");
    EXPECT_EQ(text(english()[u"settings.deviceInfo.sampleRate"]), "Sample Rate");
    EXPECT_EQ(function(english()[u"settings.deviceInfo.sampleRateValue"])({{"hz", 48000}}), "48000 Hz");
}

// Whatever locale tables the data holds: each answers exactly the shared keys itself, every other key
// in English, and its typed tree agrees with its flat lookup.
TEST(LocaleTables, CarryExactlyTheSharedKeys) {
    for (AppLocale locale : AppLocale::values()) {
        // The table is indexed by AppLocale::index(), and a null row means that the locale has no
        // texts. Such a locale is skipped before its table is built.
        const detail::TextEntry* own = detail::kLocaleEntries[locale.index()];
        if (!own) continue;  // no texts of its own yet: English throughout
        const auto table = locale.buildSync();
        for (std::size_t i = 0; i < detail::kKeyCount; ++i) {
            const auto& k = detail::keys()[i];
            const bool carried = own[i].present();
            // English must carry all keys, another locale exactly the shared ones. A translated
            // text for an unshared key fails this just as a missing shared one does.
            EXPECT_EQ(carried, locale == AppLocale::en || k.shared) << locale.name() << " " << keyName(k).toStdString();
            // Where a locale has no entry, the English row must have one at the same position, or
            // there would be nothing to fall back on.
            if (!carried) {
                const detail::TextEntry& english = detail::kLocaleEntries[AppLocale::en.index()][i];
                EXPECT_TRUE(english.present());
            }
        }
        for (const auto& probe : lintra::i18n_probe::typedReads()) {
            const auto& k = detail::keys()[probe.key];
            // Goes through every probed key, carried or not, so the typed tree and the flat lookup
            // must also fall back in the same way.
            const FlatValue flat = (*table)[k.nameView()];
            const QString expected = k.paramCount ? function(flat)(argsNamedAfterThemselves(k)) : text(flat);
            EXPECT_EQ(probe.read(*table), expected) << locale.name() << " " << keyName(k).toStdString();
        }
        for (const auto& [code, name] : table->languages.name()) {
            EXPECT_EQ(text((*table)[QStringLiteral("languages.name.") + code]), name) << locale.name();
        }
    }
}

// Texts that other parts of the program quote exactly.
TEST(BaseTable, QuotedTextsAreExact) {
    // Both sides are UTF-8 bytes, since several texts hold dashes, Japanese or other characters
    // outside ASCII. They are decoded in the loop below before being compared.
    const std::pair<const char*, const char*> cases[] = {
        {"settings.row.deviceName", "Device Name"},
        {"settings.deviceName.help", "Used in exported file names. Leave empty to use the name this device reports."},
        {"common.button.cancel", "Cancel"},
        {"settings.button.save", "Save"},
        {"settings.value.noCameraSelected", "NO CAMERA Selected"},
        {"settings.cameraLens.front", "Front Camera"},
        {"settings.cameraLens.back", "Back Camera"},
        {"settings.cameraLens.external", "External Camera"},
        {"contents.inputGate.noSpeech", "No Speech Detected"},
        {"contents.inputGate.noSignal", "No Sound From Microphone"},
        {"contents.speech.preparing", "Preparing voice…"},
        {"settings.cutControls.failed", "Recording could not be split. Try again."},
        {"settings.console.noActiveSources", "No active audio sources."},
        {"errors.network", "No network connection. Lintra will pick up where it left off once you are back online."},
        {"errors.waitUnderMinute", "under a minute"},
        {"errors.action.process", "request"},
        {"auth.hint.cameraPermissionDenied",
         "Camera access is off.\nAllow camera access to scan the QR code, or pick a QR image from files."},
        {"ui.featureGuide.sampleJapanese", "こんにちは！何かお手伝いできますか？"},
        {"ui.externalDisplay.windowTitle", "Lintra — External Display"},
        {"settings.dataExport.locationIos", "Files › On My iPhone › Lintra › Lintra_data"},
        {"auth.section.onboardingNoQrPrefix", "Contact your seller or "},
        {"auth.section.onboardingNoQrSuffix", " for assistance"},
    };
    for (const auto& [key, expected] : cases) EXPECT_EQ(text(english()[QString::fromUtf8(key)]), QString::fromUtf8(expected)) << key;
}

// Pins how argument values turn into text. Designated initialisers must follow the order in which
// the members are declared, so max is written before min although the text shows min first.
TEST(BaseTable, TypedTemplatesInsertTheirArguments) {
    const Translations& t = english();
    // Whole numbers appear as plain digits, with no grouping and with their sign kept.
    EXPECT_EQ(t.errors.waitMinutes({.minutes = 1500}), "about 1500 minutes");
    EXPECT_EQ(t.errors.waitHours({.hours = -2}), "about -2 hours");
    // This template writes both numbers with one decimal, so the whole number 2 becomes "2.0" and
    // 0 becomes "0.0". The similar rangeHint below takes ready-made texts and inserts them
    // unchanged.
    EXPECT_EQ(t.settings.hint.valueRange({.max = 2, .min = 0.5}), "0.5 - 2.0");
    EXPECT_EQ(t.settings.hint.valueRange({.max = 0.3, .min = -0.3}), "-0.3 - 0.3");
    EXPECT_EQ(t.settings.hint.valueRange({.max = 1, .min = 0}), "0.0 - 1.0");
    EXPECT_EQ(t.contents.valueDialog.rangeHint({.max = "10", .min = "1"}), "1 - 10");
    EXPECT_EQ(t.contents.inputGate.speechTooShort({.sec = "0.8"}), "Speech Too Short – <0.8 s");
    EXPECT_EQ(t.contents.inputGate.waitingForDevice({.name = u"Gerät"}), "Waiting for Gerät…");
    EXPECT_EQ(t.errors.identifier({.code = "E42"}), "⚠ E42");
    // One text can serve as the argument of another: process() gives "request", which lands inside
    // the sentence.
    EXPECT_EQ(t.errors.failed({.action = t.errors.action.process()}), "The request did not go through.");
    EXPECT_EQ(t.errors.msgHourlyWait({.limit = 20, .wait = t.errors.waitOneHour()}),
              "This pass has used all 20 of its hourly allowance. The next one is available in about an hour.");
    EXPECT_EQ(t.settings.value.versionWithPass({.build = "7", .pass = "P-1", .version = "1.2.0"}),
              "Version 1.2.0 (7) / P-1");
    EXPECT_EQ(t.settings.value.audioDeviceChannels({.channels = 2, .name = "USB"}), "USB (2 ch)");
    EXPECT_EQ(t.settings.dataExport.importedUnreadable({.imported = 3, .skipped = 1, .unreadable = 0}),
              "Imported 3 · skipped 1 already here · 0 could not be read");
    EXPECT_EQ(t.settings.dataExport.exportedJson({.count = 1000000, .name = "a.json"}),
              "Saved 1000000 conversations to a.json");
    EXPECT_EQ(t.settings.preset.slotLabel({.n = 2.5}), "PRESET 2.5");  // another kind: its own text form
    EXPECT_EQ(t.ui.deviceStatus.batteryChargingTooltip({.percent = 80}), "Battery: 80% (charging)");
    EXPECT_EQ(t.ui.deviceStatus.signalTooltip({.bars = 3}), "Signal: 3/4");
    EXPECT_EQ(t.ui.videoBackdrop.downloadTitle({.size = "12 MB"}), "Download Video file? (12 MB)");
    EXPECT_EQ(t.settings.developer.videoBackdropFpsTier({.fps = 120}), "120 Hz");
    EXPECT_EQ(t.settings.dataExport.storageCloud({.value = "iCloud Drive"}), "iCloud Drive");
    // The trailing underscore is needed because delete and export are C++ keywords; the key has
    // none.
    EXPECT_EQ(t.common.button.delete_(), "Delete");
    EXPECT_EQ(t.common.button.export_(), "Export");
}

// The formatting must sit in the template itself, not in the typed argument structs. Passed by
// name as 0.5 and 2, with min first this time, the values still come out as "0.5 - 2.0".
TEST(BaseTable, FlatFunctionsFormatLikeTheTypedMethods) {
    const Translations& t = english();
    const TextFunction range = function(t[u"settings.hint.valueRange"]);
    EXPECT_EQ(range({{"min", 0.5}, {"max", 2}}), "0.5 - 2.0");
    const TextFunction minutes = function(t[u"errors.waitMinutes"]);
    EXPECT_EQ(minutes({{"minutes", 1500}}), t.errors.waitMinutes({.minutes = 1500}));
    const TextFunction identifier = function(t[u"errors.identifier"]);
    EXPECT_EQ(identifier({{"code", "E42"}}), "⚠ E42");
}

TEST(BaseTable, AMethodCanBeKeptAsAFunctionValue) {
    const auto& errors = english().errors;
    // The bound function holds a pointer to errors, not a copy. That works because english() lives
    // as long as the program; bound to a table with a shorter life, the pointer would dangle.
    const std::function<QString(const lintra::strings::Errors::MsgDailyWaitArgs&)> daily =
        std::bind_front(&lintra::strings::Errors::msgDailyWait, &errors);
    EXPECT_EQ(daily({.limit = 5, .wait = "under a minute"}),
              "This pass has used all 5 of its daily allowance. The next one is available in under a minute.");
}

TEST(BaseTable, BuildValuesStandInTheirTexts) {
    // The macros come from the build and must expand to string literals, as QStringLiteral accepts
    // nothing else. The expected sentences below are put together from the same host value, so
    // they hold for whatever host the build sets.
    const QString host = QStringLiteral(LINTRA_TEST_PASS_SITE_HOST);
    EXPECT_EQ(english().errors.managePass(), host);
    EXPECT_EQ(english().errors.contactSupport(), QStringLiteral(LINTRA_TEST_SUPPORT_CONTACT));
    EXPECT_EQ(english().settings.vexaLocation.privacyPolicyUrl(), QStringLiteral(LINTRA_TEST_PRIVACY_POLICY_URL));
    EXPECT_EQ(english().auth.deviceManage.modalMessage(),
              "You've reached the device limit for this PASS. Manage your devices at " + host + ", then try again.");
    EXPECT_EQ(english().auth.deviceManage.openFailed(),
              "Couldn't open the browser — visit " + host + " to manage your devices.");
}

// The key file against the shape every locale table is built to: namespaces, groups and the shared set.
TEST(KeyFile, HasTheNamespacesGroupsAndSharedSet) {
    std::map<std::string, std::pair<int, int>> byGroup;  // base keys, shared keys
    std::map<std::string, std::pair<int, int>> byNamespace;
    std::vector<std::string> namespaceOrder, groupOrder;
    int shared = 0, sharedParameterised = 0;
    QStringList baseOnlyParameterised;
    for (const auto& k : detail::keys()) {
        const QStringList parts = keyName(k).split('.');
        const std::string ns = parts[0].toStdString();
        // Language keys form one group, and a key of two parts belongs to its namespace directly:
        // "errors.network" counts under "errors", "settings.row.deviceName" under "settings.row".
        const std::string group = ns == "languages" || parts.size() == 2 ? ns : ns + "." + parts[1].toStdString();
        // A name is added only when it differs from the one before. If a namespace's keys were
        // split into two runs, it would appear twice in the list and the order check would fail.
        if (namespaceOrder.empty() || namespaceOrder.back() != ns) namespaceOrder.push_back(ns);
        if (groupOrder.empty() || groupOrder.back() != group) groupOrder.push_back(group);
        byNamespace[ns].first++;
        byGroup[group].first++;
        if (k.shared) {
            ++shared;
            byNamespace[ns].second++;
            byGroup[group].second++;
            if (k.paramCount) ++sharedParameterised;
        } else if (k.paramCount) {
            baseOnlyParameterised << keyName(k);
        }
    }
    // 478 is also the sum of the second numbers in namespaceCounts below, as 591 is the sum of the
    // first ones.
    EXPECT_EQ(shared, 478);
    EXPECT_EQ(sharedParameterised, 44);
    EXPECT_EQ(baseOnlyParameterised.join(' '),
              "auth.banner.unsupportedMacOS errors.identifier settings.dataExport.storageCloud "
              "settings.dataExport.locationPath settings.status.sentryTestSent "
              "settings.developer.videoBackdropFpsNative settings.developer.videoBackdropFpsTier");
    const std::vector<std::string> namespaces{"auth",     "common",   "contents", "errors", "history",
                                              "languages", "settings", "sidemenu", "ui",     "welcome"};
    EXPECT_EQ(namespaceOrder, namespaces) << "each namespace's keys stand together, in this order";
    // Each pair holds all keys of the namespace, then how many of them are shared.
    const std::map<std::string, std::pair<int, int>> namespaceCounts{
        {"auth", {47, 41}},      {"common", {12, 12}},       {"contents", {61, 55}}, {"errors", {34, 31}},
        {"history", {3, 3}},     {"languages", {74, 74}},  {"settings", {264, 169}}, {"sidemenu", {11, 10}},
        {"ui", {82, 80}},        {"welcome", {3, 3}}};
    EXPECT_EQ(byNamespace, namespaceCounts);
    // A vector, not a map, because it also states the order in which the groups must stand in the
    // key file.
    const std::vector<std::pair<std::string, std::pair<int, int>>> groups{
        {"auth.section", {4, 4}}, {"auth.hint", {2, 2}}, {"auth.button", {7, 7}}, {"auth.status", {14, 12}},
        {"auth.banner", {8, 4}}, {"auth.deviceManage", {5, 5}}, {"auth.deviceReset", {7, 7}},
        {"common.button", {5, 5}}, {"common.dropdown", {3, 3}}, {"common.fileDialog", {4, 4}},
        {"contents.messageInput", {1, 1}}, {"contents.languageFilter", {2, 2}}, {"contents.detectionLevel", {1, 1}},
        {"contents.section", {4, 3}}, {"contents.label", {17, 13}}, {"contents.removeColumn", {2, 2}},
        {"contents.deleteMessage", {2, 2}}, {"contents.button", {1, 1}}, {"contents.unit", {2, 2}},
        {"contents.db", {1, 1}}, {"contents.valueDialog", {2, 2}}, {"contents.vexa", {2, 2}},
        {"contents.inputGate", {12, 11}}, {"contents.speech", {12, 12}},
        {"errors", {30, 27}}, {"errors.action", {4, 4}},
        {"history", {1, 1}}, {"history.actionSheet", {1, 1}}, {"history.hint", {1, 1}},
        {"languages", {74, 74}},
        {"settings.labelStyle", {5, 5}}, {"settings.micMode", {3, 3}}, {"settings.palette", {6, 6}},
        {"settings.cameraLens", {3, 3}}, {"settings.section", {16, 10}}, {"settings.preset", {10, 10}},
        {"settings.row", {61, 35}}, {"settings.eventLog", {1, 0}}, {"settings.console", {5, 0}},
        {"settings.deviceInfo", {6, 6}}, {"settings.dialog", {7, 5}}, {"settings.button", {6, 5}},
        {"settings.dataExport", {33, 29}}, {"settings.hint", {2, 2}}, {"settings.value", {25, 25}},
        {"settings.status", {4, 2}}, {"settings.developer", {31, 2}}, {"settings.languageMenu", {5, 5}},
        {"settings.deviceName", {1, 1}}, {"settings.cutControls", {19, 1}}, {"settings.vexaLocation", {15, 14}},
        {"sidemenu.toast", {2, 2}}, {"sidemenu.button", {6, 5}}, {"sidemenu.tooltip", {3, 3}},
        {"ui.videoBackdrop", {3, 3}}, {"ui.netStatus", {12, 12}}, {"ui.deviceStatus", {3, 3}},
        {"ui.focus", {2, 2}}, {"ui.externalDisplay", {4, 4}}, {"ui.column", {5, 5}}, {"ui.onboarding", {14, 14}},
        {"ui.featureGuide", {15, 13}}, {"ui.onboardingGuide", {21, 21}}, {"ui.rotate", {1, 1}},
        {"ui.teach", {2, 2}}, {"welcome.mic", {3, 3}}};
    std::vector<std::string> expectedOrder;
    for (const auto& [g, counts] : groups) {
        expectedOrder.push_back(g);
        // A group absent from the key file gets a new {0, 0} entry here and so fails the
        // comparison. The opposite case, a group in the file but not in this list, shows up only
        // in the order check below.
        EXPECT_EQ(byGroup[g], counts) << g;
    }
    // The direct keys of errors and history stand before their groups.
    EXPECT_EQ(groupOrder, expectedOrder);
}

// Traits of the English texts that every locale table is compared with.
TEST(BaseTable, EnglishTextsKeepTheirTypographicTraits) {
    std::map<std::string, QStringList> found;
    for (const auto& k : detail::keys()) {
        const FlatValue v = english()[k.nameView()];
        // Templates are judged with their "<name>" marks filled in, so a trait found here comes
        // from the text around the arguments.
        const QString s = k.paramCount ? function(v)(argsNamedAfterThemselves(k)) : text(v);
        const QString key = keyName(k);
        // The name's small letters would hide a text that is otherwise all capitals, so it is
        // taken out first: "ABOUT Lintra" would be judged as "ABOUT ".
        QString withoutName = s;
        withoutName.remove(QStringLiteral("Lintra"));
        // Equal to its own upper case is not enough, since a text of digits or signs passes that
        // too; at least one letter from A to Z must be there. Templates stay out because the names
        // in their marks have small letters.
        if (k.shared && k.paramCount == 0 && !key.startsWith("languages.") && withoutName == withoutName.toUpper() &&
            withoutName.contains(QRegularExpression("[A-Z]"))) {
            found["capitals"] << key;
        }
        // The word boundaries keep longer words such as "PASSED" from counting.
        if (k.shared && s.contains(QRegularExpression("\\bPASS\\b"))) found["PASS"] << key;
        if (s.contains(QStringLiteral("..."))) found["three stops"] << key;
        if (s.contains(QChar(0x22EF))) found["midline ellipsis"] << key;
        if (s.contains(QChar(0x2013))) found["en dash"] << key;
        if (s.contains(u'\n')) found["line break"] << key;
        if (k.shared && s.contains(u'&')) found["ampersand"] << key;
        if (s.contains(u'"') || s.contains(QChar(0x201C))) found["quotation marks"] << key;
    }
    // The lists are in key file order, so moving a key changes them as well. A trait that no text
    // shows reads as an empty list, because found[] creates the entry on access.
    EXPECT_EQ(found["capitals"].join(' '),
              "auth.section.scanTitle contents.section.userInterface contents.label.microphone "
              "contents.removeColumn.armed contents.button.ok settings.preset.saveTitle settings.preset.delete "
              "settings.preset.slotEmpty settings.button.ok settings.languageMenu.selectAll "
              "settings.languageMenu.selectNone sidemenu.toast.undo sidemenu.button.about ui.onboarding.getYourLintra "
              "ui.onboardingGuide.doNotShowFuture");
    EXPECT_EQ(found["PASS"].join(' '),
              "auth.banner.authFailed auth.banner.passLapsed auth.deviceManage.modalMessage errors.authStale "
              "errors.configIncomplete settings.dialog.tellVexaBody");
    EXPECT_EQ(found["three stops"].join(' '), "contents.messageInput.hint history.hint.search settings.value.versionPending");
    EXPECT_EQ(found["midline ellipsis"].join(' '), "ui.featureGuide.readDesktop");
    EXPECT_EQ(found["en dash"].join(' '), "contents.inputGate.speechTooShort");
    EXPECT_EQ(found["line break"].join(' '), "auth.hint.cameraPermissionDenied auth.hint.scannerUnavailable ui.onboarding.signInHint");
    EXPECT_EQ(found["ampersand"].size(), 9);
    EXPECT_EQ(found["quotation marks"].size(), 0);

    int emDash = 0;
    for (const auto& k : detail::keys()) {
        // The dash needs a blank on both sides, so a text that ends in " —" is not counted; that
        // one is checked on its own below.
        if (k.paramCount == 0 && text(english()[k.nameView()]).contains(QStringLiteral(" — "))) ++emDash;
    }
    EXPECT_EQ(emDash, 15) << "plain texts with a spaced em dash inside; errors.personaNotAllowed ends in one";
    EXPECT_TRUE(english().errors.personaNotAllowed().endsWith(QStringLiteral(" —")));

    // These must end in the single character U+2026. Three typed stops look much the same but fall
    // under the "three stops" trait above.
    for (const char* key : {"auth.status.verifyingKit", "contents.vexa.thinking", "contents.vexa.searching",
                            "contents.speech.preparing", "settings.row.captureAppAudio", "ui.netStatus.reconnecting",
                            "ui.netStatus.stateProbing"}) {
        EXPECT_TRUE(text(english()[QString::fromUtf8(key)]).endsWith(QChar(0x2026))) << key;
    }
    // Texts completed by the screen with a blank and an address end without a blank.
    for (const char* key : {"auth.banner.passLapsed", "errors.personaNotAllowed", "errors.actionNotAllowed",
                            "errors.passExpired", "errors.passSuspended", "errors.passLapsed", "errors.deviceCap",
                            "errors.msgTotal"}) {
        // An unknown key cannot slip through: text() would return an empty text, which has no
        // blank at its end, but it records a failure of its own.
        EXPECT_FALSE(text(english()[QString::fromUtf8(key)]).endsWith(u' ')) << key;
    }
}

}  // namespace
