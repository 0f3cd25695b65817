#pragma once
// Which interpreting personas exist and how to show them: the gateway's list, kept for a day,
// with a built-in table whenever the gateway gives nothing usable. Consumers filter by grant.

#include "app/infrastructure/gateway/config/vexa_backend_config.h"
#include "app/infrastructure/gateway/http/http_client.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lintra {

struct PersonaMeta {
    QString displayName;
    QString description;
};
// The built-in rows in their order; none for an id the table lacks.
const std::vector<std::pair<QString, PersonaMeta>>& builtInPersonas();
std::optional<PersonaMeta> builtInPersona(const QString& id);

QString humanizePersonaId(const QString& id);

struct PersonaListEntry {
    QString id;
    std::optional<QString> displayName;
    std::optional<QString> description;

    QString label() const;
    std::optional<QString> info() const;
    bool operator==(const PersonaListEntry&) const = default;
};

// One entry per built-in row, in table order.
const std::vector<PersonaListEntry>& defaultPersonas();

class PersonaListService {
public:
    static constexpr std::int64_t kCacheUs = 86'400'000'000;
    static constexpr std::int64_t kTimeoutMs = 5'000;

    explicit PersonaListService(Container& c);
    ~PersonaListService();

    // Never fails: every failure ends in the built-in list.
    QCoro::Task<std::vector<PersonaListEntry>> load(VexaBackendConfig config);

private:
    struct CacheEntry {
        std::vector<PersonaListEntry> list;
        std::int64_t atUs;
    };
    std::vector<PersonaListEntry> keep(std::vector<PersonaListEntry> list, std::int64_t nowUs);

    Container& c_;
    std::unique_ptr<HttpClient> http_;
    AppLogger log_;
    std::optional<CacheEntry> cache_;
};

// The service of the selected gateway: a new gateway gets a new service, without the old cache.
class PersonaListServiceHolder : public HolderSignals {
public:
    explicit PersonaListServiceHolder(Container& c);
    std::shared_ptr<PersonaListService> service() const { return service_; }

private:
    std::shared_ptr<PersonaListService> service_;
    Subscription environment_;
};
extern const Provider<PersonaListServiceHolder> personaListServiceProvider;

// The list the screens read: none while the first load runs. Loaded again when the gateway
// configuration or the service changes.
class PersonaListNotifier : public StateHolder<std::optional<std::vector<PersonaListEntry>>> {
public:
    explicit PersonaListNotifier(Container& c);
    ~PersonaListNotifier() override;
    void reload();

private:
    Container& c_;
    int generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Subscription config_;
    QMetaObject::Connection service_;
};
extern const Provider<PersonaListNotifier> personaListProvider;

}  // namespace lintra
