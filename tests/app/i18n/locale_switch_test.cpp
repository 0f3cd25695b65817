// Every locale table with a data file, reached the way screens reach it: an engine's locale settings
// switched to the locale. Each shared key answers the data file's text, every other key the English
// one, and the texts that a locale's rules spell out come out exactly through the real lookup.
#include "app/i18n/locale_settings.h"
#include "app/i18n/text_table.h"
#include "tests/app/i18n/qt_print.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>
#include <vector>

namespace {

using lintra::AppLocale;
using lintra::FlatValue;
using lintra::TextFunction;
namespace detail = lintra::i18n_detail;

// Gives the file's top-level object. A file that cannot be opened is recorded as a failure;
// content that does not parse, or is not an object, gives an empty object without one.
QJsonObject readJson(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Compares the whole tag, case included, and gives nullopt when no locale has it.
std::optional<AppLocale> localeWithTag(const QString& tag) {
    for (AppLocale l : AppLocale::values()) {
        if (l.languageTag() == tag) return l;
    }
    return std::nullopt;
}

// A data-file template as the table must answer it: build values filled in, each parameter "<name>".
QString expectedText(QString text, const detail::KeyInfo& k) {
    // The build values are filled in first, from the macros of the test build; what then remains
    // in braces are the parameters.
    text.replace(QLatin1String("{@passSiteHost}"), QStringLiteral(LINTRA_TEST_PASS_SITE_HOST));
    text.replace(QLatin1String("{@supportContact}"), QStringLiteral(LINTRA_TEST_SUPPORT_CONTACT));
    text.replace(QLatin1String("{@privacyPolicyUrl}"), QStringLiteral(LINTRA_TEST_PRIVACY_POLICY_URL));
    for (const auto& p : k.parameters()) {
        const QString name = QString::fromUtf16(p.name);
        // For a parameter named version, "{version}" becomes "<version>", which is what answered()
        // gets by passing "<version>" as that argument. The two sides can then be compared as
        // plain text.
        text.replace('{' + name + '}', '<' + name + '>');
    }
    return text;
}

// What the lookup answers for a key: its text, or its function called with each parameter "<name>".
QString answered(const FlatValue& v, const detail::KeyInfo& k) {
    // A key without parameters answers its text directly and needs no arguments.
    if (const auto* s = std::get_if<QString>(&v)) return *s;
    if (const auto* f = std::get_if<TextFunction>(&v)) {
        std::vector<lintra::NamedTextArg> args;
        for (const auto& p : k.parameters()) {
            const QString name = QString::fromUtf16(p.name);
            args.push_back({name, '<' + name + '>'});
        }
        return (*f)(args);
    }
    // Reached when the lookup gave neither a text nor a function, that is, when it does not know
    // the key.
    ADD_FAILURE() << "no value for " << k.nameView().toString().toStdString();
    return {};
}

// No provider is overridden, so the tables are the application's own. The container is built on
// the scheduler and must be destroyed before it, hence the order.
struct Engine {
    lintra::test::FakeScheduler scheduler;
    lintra::Container container{scheduler};
};

// The rules folder decides which locales are checked: the file name gives the language tag, and
// the data folder must hold a file of the same name.
TEST(LocaleTables, EachAnswersItsDataThroughTheEngine) {
    const QDir rulesDir(QStringLiteral(LINTRA_TEST_I18N_RULES));
    const QDir dataDir(QStringLiteral(LINTRA_TEST_I18N_DATA));
    const auto english = AppLocale::en.buildSync();
    for (const QString& file : rulesDir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        // Cuts off the five characters of ".json", so "de.json" gives "de".
        const QString tag = file.chopped(5);
        SCOPED_TRACE(tag.toStdString());
        const std::optional<AppLocale> locale = localeWithTag(tag);
        // A failed ASSERT leaves the whole test, so the files after this one are not checked then.
        ASSERT_TRUE(locale) << "no interface locale has the tag";
        const QJsonObject texts = readJson(dataDir.filePath(file)).value(QLatin1String("texts")).toObject();
        ASSERT_FALSE(texts.isEmpty());

        // A new engine for each file, so that no locale is left over from the round before.
        Engine engine;
        lintra::LocaleSettings& settings = lintra::localeSettings(engine.container);
        ASSERT_EQ(settings.setLocaleSync(*locale), *locale);
        const lintra::Translations& t = lintra::t(engine.container);
        ASSERT_EQ(t.locale(), *locale);

        for (const auto& k : detail::keys()) {
            const QString key = k.nameView().toString();
            const QString got = answered(t[k.nameView()], k);
            // A shared key missing from the data file reads as an empty text here, so a table that
            // answers anything else for it fails.
            if (k.shared) {
                EXPECT_EQ(got, expectedText(texts.value(key).toString(), k)) << key.toStdString();
            } else {
                // The English side goes through answered() as well, so parameterised texts are
                // compared with the same "<name>" arguments.
                EXPECT_EQ(got, answered((*english)[k.nameView()], k)) << key.toStdString() << " must stay English";
            }
        }

        const QJsonArray examples = readJson(rulesDir.filePath(file)).value(QLatin1String("examples")).toArray();
        for (const auto& e : examples) {
            const QJsonObject example = e.toObject();
            const QString key = example.value(QLatin1String("key")).toString();
            const QString want = example.value(QLatin1String("text")).toString();
            const FlatValue v = t[key];
            if (const auto* f = std::get_if<TextFunction>(&v)) {
                std::vector<lintra::NamedTextArg> args;
                const QJsonObject given = example.value(QLatin1String("args")).toObject();
                // Argument values are read as strings: a JSON number would arrive as an empty
                // text.
                for (auto it = given.begin(); it != given.end(); ++it) args.push_back({it.key(), it.value().toString()});
                EXPECT_EQ((*f)(args), want) << key.toStdString();
            } else {
                // Checked before std::get, so that a key with no value fails with its name instead
                // of throwing.
                ASSERT_TRUE(std::holds_alternative<QString>(v)) << key.toStdString();
                EXPECT_EQ(std::get<QString>(v), want) << key.toStdString();
            }
        }
    }
}

}  // namespace
