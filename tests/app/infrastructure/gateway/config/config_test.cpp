/*
 * Checks how the gateway settings are built from a provisioning record and an address, which
 * addresses may carry credentials, and how requests are stamped with the build. The earlier tests
 * work on plain values or a bare map store. The last one puts the same kind of record behind a
 * Container and follows gateway changes through the notifier. Order matters there: the store is
 * overridden before the notifier is first read, and the record is broken only after the first
 * change has been checked.
 */
#include "app/infrastructure/gateway/config/client_stamp.h"
#include "app/infrastructure/gateway/config/vexa_backend_config.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "tests/support/fake_scheduler.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace lintra;

namespace {

// Builds the map that the tests store under "vexa_backend". QVariantMap::insert replaces, so of
// two fields with the same key the later one wins.
QVariantMap backend(std::initializer_list<std::pair<const char*, QVariant>> fields) {
    QVariantMap m;
    for (const auto& [k, v] : fields) m.insert(QString::fromLatin1(k), v);
    return m;
}

TEST(VexaBackendConfigTest, TrailingSlashesAreDropped) {
    // A whole run of trailing slashes goes, not just one, while a path such as /base stays. The
    // empty address must come back empty, so the trimming has to cope with having no last
    // character.
    const std::vector<std::pair<QString, QString>> cases = {
        {"https://gw.example.com/", "https://gw.example.com"},
        {"https://gw.example.com//", "https://gw.example.com"},
        {"https://gw.example.com", "https://gw.example.com"},
        {"https://gw.example.com/base/", "https://gw.example.com/base"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        VexaBackendConfig c;
        c.baseUrl = in;
        EXPECT_EQ(c.normalizedBaseUrl(), out) << in.toStdString();
    }
}

TEST(VexaBackendConfigTest, ReadsThePassMaterialOfTheProvisioningRecord) {
    MapProvisioningStore store;
    // With no record in the store the result is a config holding only the address. A missing
    // record is not an error, unlike the malformed ones below.
    EXPECT_EQ(VexaBackendConfig::fromProvisioning(store, "https://a"), (VexaBackendConfig{"https://a"}));
    // "unrelated" holds a number on purpose: only the keys the config reads are type-checked, so a
    // foreign key of another type must not make the read throw.
    store.set("vexa_backend", backend({{"pass_id", "p"}, {"redeem_secret", "s"}, {"username", "Ann"},
                                       {"pass_name", "Desk"}, {"unrelated", 5}}));
    const VexaBackendConfig c = VexaBackendConfig::fromProvisioning(store, "https://a/");
    EXPECT_EQ(c.passId, QStringLiteral("p"));
    EXPECT_EQ(c.redeemSecret, QStringLiteral("s"));
    EXPECT_EQ(c.username, QStringLiteral("Ann"));
    EXPECT_EQ(c.passName, QStringLiteral("Desk"));
    EXPECT_EQ(c.accessJwt, QString());
    EXPECT_TRUE(c.hasQrRedeemMaterial());
    // Pass id and key are enough here, although accessJwt is empty.
    EXPECT_TRUE(c.canAttemptAuthenticatedRequest());

    // A record that is present but is not a map throws instead of counting as absent, whether it
    // is a number, a string or a list.
    for (const QVariant& bad : {QVariant(42), QVariant(QStringLiteral("text")), QVariant(QVariantList{1})}) {
        store.set("vexa_backend", bad);
        EXPECT_THROW(VexaBackendConfig::fromProvisioning(store, "https://a"), ProvisioningTypeError);
    }
    // The type check reaches inside the map too: a numeric pass_id is refused, not turned into the
    // string "12".
    store.set("vexa_backend", backend({{"pass_id", 12}}));
    EXPECT_THROW(VexaBackendConfig::fromProvisioning(store, "https://a"), ProvisioningTypeError);
}

TEST(VexaBackendConfigTest, WhatTheMaterialAllows) {
    struct Case {
        const char* name;
        VexaBackendConfig c;
        bool qr, complete, canAttempt;
    };
    // Read together, the rows give three rules. QR redeeming needs both pass id and key and
    // ignores the address; completeness depends on the address alone; an authenticated request
    // needs the address plus either the QR material or the static token. So row four has QR
    // material and a token, yet may not attempt anything because its address is empty.
    const std::vector<Case> cases = {
        {"pass and key", {"https://a", "p", "s"}, true, true, true},
        {"empty key", {"https://a", "p", ""}, false, true, false},
        {"empty key, static token", {"https://a", "p", "", {}, {}, "jwt"}, false, true, true},
        {"static token without an address", {"", "p", "s", {}, {}, "jwt"}, true, false, false},
        {"nothing", {"https://a"}, false, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.c.hasQrRedeemMaterial(), c.qr) << c.name;
        EXPECT_EQ(c.c.isComplete(), c.complete) << c.name;
        EXPECT_EQ(c.c.canAttemptAuthenticatedRequest(), c.canAttempt) << c.name;
    }
}

TEST(CredentialTransportTest, OnlyTlsOrThisMachineMayCarryCredentials) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"https://gw.example.com", true},   {"wss://gw.example.com", true},   {"http://127.0.0.1:8080", true},
        {"http://127.8.9.10", true},        {"http://localhost:9000/", true}, {"ws://[::1]:9000", true},
        {"http://gw.example.com", false},   {"ws://gw.example.com", false},   {"http://10.0.0.5", false},
        {"ftp://gw.example.com", false},    {"http://localhost.evil.com", false}, {"", false},
        {"not a url", false},
    };
    // The function returns a reason for refusing, so an empty optional means the address is
    // allowed.
    for (const auto& [url, allowed] : cases) {
        EXPECT_EQ(!credentialTransportRefusal(QString::fromLatin1(url)).has_value(), allowed) << url;
    }
    // The refusal repeats the address it was given, and this compares the whole sentence, so
    // rewording it breaks the test.
    EXPECT_EQ(*credentialTransportRefusal("http://gw.example.com"),
              "gateway address must use https unless it is a loopback address (got http://gw.example.com)");
}

TEST(ClientStampTest, EveryRequestNamesTheBuildAndThePlatform) {
    const QString stamp = clientStamp();
    EXPECT_EQ(stamp, "dornwick.lintra@" + BuildConfig::version() + "+" + BuildConfig::buildNumber());
    // Beyond the exact text above, this demands that neither the version nor the build number is
    // empty or contains '@', '+' or white space; otherwise the stamp could not be split back into
    // its parts.
    static const QRegularExpression shape(QStringLiteral("^dornwick\\.lintra@[^@+\\s]+\\+[^@+\\s]+$"));
    EXPECT_TRUE(shape.match(stamp).hasMatch());
    const auto headers = clientStampHeaders();
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0].first, "X-VEXA-Client");
    EXPECT_EQ(headers[0].second, "macos " + stamp.toUtf8());
}

TEST(VexaBackendConfigNotifierTest, RebuildsWhenTheGatewayChangesAndReportsABrokenRecord) {
    test::FakeScheduler sched;
    Container c(sched);
    // The override goes in before anything reads the notifier, so the first config is already
    // built from this record.
    c.overrideWith(provisioningProvider, [](Container&) {
        auto s = std::make_unique<MapProvisioningStore>();
        s->set("vexa_backend", backend({{"pass_id", "p"}, {"redeem_secret", "s"}}));
        return s;
    });
    auto& holder = c.read(vexaBackendConfigProvider);
    EXPECT_EQ(holder.config().baseUrl, BuildConfig::gatewayBaseUrl());
    EXPECT_EQ(holder.config().passId, QStringLiteral("p"));
    int changes = 0;
    auto sub = holder.listen([&](const VexaBackendConfigState&, const VexaBackendConfigState&) { ++changes; });
    // Selecting a gateway must notify exactly once and swap the address, while the pass data from
    // the record carries over.
    c.read(gatewayEnvironmentProvider).select({"other", "https://other.example.com/"});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(holder.config().normalizedBaseUrl(), "https://other.example.com");
    EXPECT_EQ(holder.config().passId, QStringLiteral("p"));

    // The record is read again on the next change, not watched.
    static_cast<MapProvisioningStore&>(c.read(provisioningProvider)).set("vexa_backend", 3);
    EXPECT_EQ(holder.config().passId, QStringLiteral("p"));
    // Going back to the default gateway is the change that triggers the new read, which now meets
    // the number 3. From then on config() throws rather than handing out the previous config, and
    // state() keeps the error text.
    c.read(gatewayEnvironmentProvider).reset();
    EXPECT_THROW(holder.config(), ProvisioningTypeError);
    EXPECT_TRUE(holder.state().error->contains("not a map"));
}

}  // namespace
