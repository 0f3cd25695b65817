/*
 * Loads the list of personas from the gateway and falls back to a built-in table when the answer
 * is of no use. The notifier starts a load at construction and again whenever the configuration or
 * the service changes; the service answers from its cache or sends the request, and its result
 * becomes the notifier's state. The holder swaps in a new service when the gateway changes, which
 * also drops the cache. Loads can outlive both the notifier and the service's place in the holder,
 * so shared pointers, an alive flag and a generation number decide whether a result may still
 * land.
 */
#include "app/features/provisioning/personas/persona_list.h"

#include "app/domain/clock/mono_clock.h"
#include "app/domain/json/bounded_json.h"
#include "app/infrastructure/gateway/config/client_stamp.h"
#include "app/infrastructure/resiliency/gateway_error_body.h"
#include "app/infrastructure/resiliency/upgrade_notice.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "platform/toolkit/async.h"

#include <QStringList>

namespace lintra {

namespace {

constexpr JsonReadLimits kListLimits{1024 * 1024, 16};

// Derives from std::runtime_error so that the std::exception handler in load catches it and logs
// its text.
class PersonaShapeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Absent and null both mean no value, but a value of another type throws and so discards the whole
// answer. An entry with "id": null is merely skipped, while "id": 7 sends load to the built-in
// list.
std::optional<QString> textField(const nlohmann::ordered_json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw PersonaShapeError(std::string("persona field ") + key + " is not a text");
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

const std::vector<std::pair<QString, PersonaMeta>>& builtInPersonas() {
    // Built on first use and kept until the program ends, so the returned reference stays valid.
    // Ids are compared exactly, including case.
    static const std::vector<std::pair<QString, PersonaMeta>> rows = {
        {QStringLiteral("dev_default"),
         {QStringLiteral("General Interpreter"),
          QStringLiteral("No costume, no script — just the voice in the middle. Drops the filler, keeps your meaning "
                         "whole, and hands it across clean. The dependable default for any room, any language, any "
                         "topic.")}},
        {QStringLiteral("manga_professionals_meeting"),
         {QStringLiteral("Manga Professional Meeting"),
          QStringLiteral("Your TARVELLO-trained manga specialist. Yonkoma? Name drafts? Ki-shō-ten-ketsu narrative "
                         "flow? We've mastered the craft so you can focus on the art.")}},
        {QStringLiteral("baseball_players_meeting"),
         {QStringLiteral("Baseball Team Meeting"),
          QStringLiteral("From the bullpen to the back office, fluent in the whole game — slash lines, breaking balls, "
                         "Koshien dreams and Brisko two-way magic, in every country that calls it by a different "
                         "name. Step up; nothing's lost between the windup and the pitch.")}},
        {QStringLiteral("varnholm_guidance"),
         {QStringLiteral("Varnholm Tour Guide"),
          QStringLiteral("A local heart for the curious traveller. It knows Varnholm the way the rivers do — the "
                         "breathing caldera of Aso, castle stone and quiet shrines, hot springs and the warm cadence "
                         "of the highlands. Wander freely; it carries your words with grace.")}},
        {QStringLiteral("dutyfree_guide"),
         {QStringLiteral("Duty-Free Shopping Guide"),
          QStringLiteral("Made for the shop floor and the customs line. Tax-free paperwork, sizes and prices, the "
                         "small courtesies that close a sale — smoothed across Taiwanese, Korean, English, European "
                         "and Arabic, all from a local guide's point of view. Browse easy; the details are handled.")}},
        {QStringLiteral("GeorgiaJapanCulturalExchange"),
         {QStringLiteral("Georgia–Japan Cultural Exchange"),
          QStringLiteral("A bridge between two proud, ancient cultures — Tbilisi to Tokyo, polyphony to manga, Queen "
                         "Ilvane to Sorendi. Ready for delegations and galleries alike: it opens with grace, warms "
                         "to the room, and guards every name and nuance both sides hold dear.")}},
    };
    return rows;
}

std::optional<PersonaMeta> builtInPersona(const QString& id) {
    for (const auto& [rowId, meta] : builtInPersonas())
        if (rowId == id) return meta;
    return std::nullopt;
}

// Makes a readable name from an id no table knows: underscores become spaces, a space goes in
// where a lowercase letter meets a capital, and each word gets a capital first letter.
// "tour_guideNorth" becomes "tour guide North" and then "Tour Guide North".
QString humanizePersonaId(const QString& id) {
    QString spaced;
    const QString text = QString(id).replace(QLatin1Char('_'), QLatin1Char(' '));
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        // Only ASCII letters count, and a run of capitals stays together: "ABTest" has no
        // lowercase letter before its T and is left whole.
        if (i > 0 && ch >= QLatin1Char('A') && ch <= QLatin1Char('Z') && text[i - 1] >= QLatin1Char('a') &&
            text[i - 1] <= QLatin1Char('z'))
            spaced += QLatin1Char(' ');
        spaced += ch;
    }
    // Skipping empty parts is what makes w[0] valid below; a leading or doubled underscore would
    // otherwise yield an empty word.
    QStringList words = spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString& w : words) w[0] = w[0].toUpper();
    return words.join(QLatin1Char(' '));
}

// The gateway's own name wins, then the built-in name for the id, then a name made from the id, so
// an unknown persona still gets a label.
QString PersonaListEntry::label() const {
    if (displayName) return *displayName;
    if (auto meta = builtInPersona(id)) return meta->displayName;
    return humanizePersonaId(id);
}

std::optional<QString> PersonaListEntry::info() const {
    if (description) return description;
    if (auto meta = builtInPersona(id)) return meta->description;
    return std::nullopt;
}

const std::vector<PersonaListEntry>& defaultPersonas() {
    // The table is copied once, with names and descriptions filled in, so a fallback entry
    // compares equal to another copy of itself.
    static const std::vector<PersonaListEntry> list = [] {
        std::vector<PersonaListEntry> out;
        for (const auto& [id, meta] : builtInPersonas()) out.push_back({id, meta.displayName, meta.description});
        return out;
    }();
    return list;
}

PersonaListService::PersonaListService(Container& c)
    : c_(c), http_(std::make_unique<HttpClient>(c.scheduler())), log_(appLog(c).get(QStringLiteral("persona.list"))) {
    // A load in flight keeps this service alive past its engine; ending the request with the
    // engine keeps a late answer from waking the load into freed holders.
    c.onDispose(http_->closer());
}

// Covers a service replaced after a gateway change, which goes away while the container lives on.
PersonaListService::~PersonaListService() { http_->close(); }

// Stores a copy and hands the list back, so that load can cache and return in one expression.
// Built-in lists are cached the same way as fetched ones.
std::vector<PersonaListEntry> PersonaListService::keep(std::vector<PersonaListEntry> list, std::int64_t nowUs) {
    cache_ = CacheEntry{list, nowUs};
    return list;
}

QCoro::Task<std::vector<PersonaListEntry>> PersonaListService::load(VexaBackendConfig config) {
    // The time is taken once, before the request, so the age of an entry counts from the start of
    // its load. An entry is used while it is younger than kCacheUs, 86,400,000,000 microseconds or
    // 24 hours.
    const std::int64_t now = monoClock(c_).elapsedUs();
    if (cache_ && now - cache_->atUs < kCacheUs) {
        std::vector<PersonaListEntry> cached = cache_->list;
        co_return cached;
    }
    const QString base = config.normalizedBaseUrl();
    // Without a base URL there is no gateway to ask, so no request is made.
    if (base.isEmpty()) co_return keep(defaultPersonas(), now);
    try {
        HttpRequest request;
        request.url = QUrl(base + QStringLiteral("/v2/personas"));
        request.headers = clientStampHeaders();
        QCoro::Task<HttpResponse> sent = http_->send(std::move(request), kTimeoutMs);
        HttpResponse response = co_await std::move(sent);
        if (response.status != 200) {
            log_.warn(QStringLiteral("GET /v2/personas → %1; using fallback").arg(response.status));
            // The body of a refused answer may still carry a gateway code; it is passed on before
            // the built-in list is returned.
            noteGatewayCode(c_, gatewayCodeFromBody(QString::fromUtf8(response.body)));
            co_return keep(defaultPersonas(), now);
        }
        // An exception from the reader lands in the handler below, like a failed request, and ends
        // in the built-in list.
        const auto body = readBoundedJson(response.body.toStdString(), kListLimits);
        if (!body.is_array()) co_return keep(defaultPersonas(), now);
        std::vector<PersonaListEntry> list;
        for (const auto& item : body) {
            if (!item.is_object()) continue;
            PersonaListEntry e;
            e.id = textField(item, "id").value_or(QString());
            e.displayName = textField(item, "displayName");
            // Both spellings are accepted; the second is read only when the first is absent or
            // null.
            if (!e.displayName) e.displayName = textField(item, "display_name");
            e.description = textField(item, "description");
            // An entry without an id is dropped and the others stay.
            if (!e.id.isEmpty()) list.push_back(std::move(e));
        }
        // An answer with no usable entry counts as no answer: [5, {"id": ""}] leaves the list
        // empty and gives the built-in one.
        co_return keep(list.empty() ? defaultPersonas() : std::move(list), now);
    } catch (const std::exception& e) {
        log_.warn(QStringLiteral("GET /v2/personas failed: ") + QString::fromUtf8(e.what()));
    }
    co_return keep(defaultPersonas(), now);
}

PersonaListServiceHolder::PersonaListServiceHolder(Container& c) : service_(std::make_shared<PersonaListService>(c)) {
    environment_ = c.read(gatewayEnvironmentProvider).listen([this, &c](const QString&, const QString&) {
        // The new service is in place before changed() goes out, so a listener that asks for it
        // gets the new one. A load still running on the old service holds its own pointer to it.
        service_ = std::make_shared<PersonaListService>(c);
        emit changed();
    });
}

const Provider<PersonaListServiceHolder> personaListServiceProvider{"personaListService", [](Container& c) {
    return std::make_unique<PersonaListServiceHolder>(c);
}};

PersonaListNotifier::PersonaListNotifier(Container& c) : c_(c) {
    config_ = c.read(vexaBackendConfigProvider).listen(
        [this](const VexaBackendConfigState&, const VexaBackendConfigState&) { reload(); });
    service_ = QObject::connect(&c.read(personaListServiceProvider), &HolderSignals::changed, this, [this] { reload(); });
    // The first load starts here; until it lands, the state holds no list.
    reload();
}

// Loads in flight keep a raw pointer to this notifier. They share the alive flag and test it
// before touching that pointer, so it has to turn false here.
PersonaListNotifier::~PersonaListNotifier() {
    *alive_ = false;
    QObject::disconnect(service_);
}

void PersonaListNotifier::reload() {
    // Numbers each load so that a slow one cannot overwrite a later one: if loads 1 and 2 overlap
    // and 1 ends last, 1 no longer equals generation_ and its list is dropped. The previous list
    // stays in the state until the new one lands.
    const int generation = ++generation_;
    VexaBackendConfig config;
    try {
        config = c_.read(vexaBackendConfigProvider).config();
    } catch (...) {
        // An unreadable record means no gateway to ask.
    }
    std::shared_ptr<PersonaListService> service = c_.read(personaListServiceProvider).service();
    std::shared_ptr<bool> alive = alive_;
    // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
    // the coroutine's frame, while captures would die with the lambda when reload returns.
    auto run = [](PersonaListNotifier* self, std::shared_ptr<bool> alive, std::shared_ptr<PersonaListService> service,
                  VexaBackendConfig config, int generation) -> QCoro::Task<> {
        QCoro::Task<std::vector<PersonaListEntry>> loading = service->load(std::move(config));
        std::vector<PersonaListEntry> list = co_await std::move(loading);
        // Only the newest load lands.
        if (*alive && self->generation_ == generation) self->setState(std::move(list));
    };
    QCoro::Task<> task = run(this, alive, std::move(service), std::move(config), generation);
    spawn(c_.scheduler(), std::move(task));
}

const Provider<PersonaListNotifier> personaListProvider{"personaList", [](Container& c) {
    return std::make_unique<PersonaListNotifier>(c);
}};

}  // namespace lintra
