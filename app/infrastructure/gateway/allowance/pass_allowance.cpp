/*
 * Keeps a breaker per kind of work, closed when the gateway refuses a request because the
 * allowance is spent. A request asks admit() for a ticket before it is sent and settles that
 * ticket with its outcome, which closes the meter, reopens it or leaves it as it was. Tickets and
 * breaker meet in one shared state, and a generation number tells outcomes from before a closing
 * from later ones. The holder swaps in a fresh breaker when the gateway configuration changes.
 */
#include "app/infrastructure/gateway/allowance/pass_allowance.h"

#include "app/domain/clock/mono_clock.h"
#include "app/infrastructure/gateway/config/vexa_backend_config.h"
#include "app/infrastructure/resiliency/failure_policy.h"

namespace lintra {

QString allowanceMeterName(AllowanceMeter m) {
    return m == AllowanceMeter::call ? QStringLiteral("call") : QStringLiteral("interim");
}

AllowanceMeter allowanceMeterOf(const QString& key) {
    if (key == QLatin1String("passthrough.interim") || key.startsWith(QLatin1String("translateInterim@"))) {
        return AllowanceMeter::interim;
    }
    return AllowanceMeter::call;
}

// Tickets point here weakly, so settling one after its breaker is gone does nothing.
struct AllowanceTicket::Shared {
    struct Closed {
        AllowanceSpent spent;
        std::optional<std::int64_t> windowEndMs;
        std::int64_t nextProbeMs = 0;
        std::int64_t generation = 0;
    };
    std::function<std::int64_t()> nowMs;
    EventLog log;
    std::map<AllowanceMeter, Closed> closed;
    std::int64_t generation = 0;

    // Only a ticket admitted at or after the closing may reopen the meter. Say two requests leave
    // at generation 0 and the first is refused, closing the meter at generation 1: the second
    // one's success is older news and is ignored, while a probe admitted later carries 1 and
    // reopens it.
    void reopen(AllowanceMeter m, std::int64_t ticketGeneration, bool logIt) {
        auto it = closed.find(m);
        if (it == closed.end() || ticketGeneration < it->second.generation) return;
        closed.erase(it);
        if (logIt) {
            log.info(QStringLiteral("Allowed"),
                     {{QStringLiteral("meter"), allowanceMeterName(m)}, {QStringLiteral("reason"), QStringLiteral("admitted")}});
        }
    }

    void settle(AllowanceMeter meter, std::int64_t ticketGeneration, const std::exception_ptr& error) {
        if (!error) {
            reopen(meter, ticketGeneration, true);
            return;
        }
        // An AllowanceSpent made here is no new word from the gateway, so it must not extend the
        // closing. Errors that are no allowance refusal also leave the meter as it is.
        withFailure<bool>(error, false, [&](const std::exception& e) {
            if (dynamic_cast<const AllowanceSpent*>(&e) || !isAllowanceRefusal(e)) return false;
            const std::optional<std::int64_t> window = gatewayMetaInt(e, "retry_after_ms");
            // A window of exactly 45000 ms still counts as short. A probe refused this way reopens
            // its meter, without a log entry.
            if (window && *window <= PassAllowance::kShortWindowMs) {
                // Shorter than the retry hold: the callers' own retries cover it.
                reopen(meter, ticketGeneration, false);
                return false;
            }
            close(e, window);
            return true;
        });
    }

    void close(const std::exception& refusal, std::optional<std::int64_t> window) {
        const std::int64_t now = nowMs();
        const QString code = gatewayCodeOf(refusal).value_or(QString());
        std::optional<GatewayErrorCategory> category;
        if (const auto* c = dynamic_cast<const GatewayCodeCarrier*>(&refusal)) category = c->gatewayCategory();
        GatewayMeta meta = GatewayMeta::object();
        if (const auto* m = dynamic_cast<const GatewayMetaCarrier*>(&refusal)) {
            if (auto given = m->gatewayMeta(); given && given->is_object()) meta = *given;
        }
        // The wait given by the gateway goes stale, so admit() puts in the time that is left at
        // each refusal.
        meta.erase("retry_after_ms");
        AllowanceSpent spent(code, category, meta, window.has_value());
        ++generation;
        std::vector<AllowanceMeter> meters{AllowanceMeter::call};
        // This code closes interim work along with calls; other codes close calls only.
        if (code == QLatin1String("token_budget")) meters.push_back(AllowanceMeter::interim);
        QStringList names;
        for (AllowanceMeter m : meters) {
            // A repeated refusal replaces the earlier entry with its new window. With now at
            // 100000 and a window of 120000, the window ends at 220000 and the first probe is due
            // at 160000.
            closed.insert_or_assign(
                m, Closed{spent, window ? std::optional<std::int64_t>(now + *window) : std::nullopt, now + PassAllowance::kProbeEveryMs,
                          generation});
            names << allowanceMeterName(m);
        }
        LogData data{{QStringLiteral("code"), code}, {QStringLiteral("meters"), names.join(QLatin1Char(','))}};
        if (window) data.emplace_back(QStringLiteral("window_ms"), *window);
        log.warn(QStringLiteral("Spent"), data);
    }
};

void AllowanceTicket::settle(std::exception_ptr error) {
    if (settled_) return;
    settled_ = true;
    if (auto breaker = breaker_.lock()) breaker->settle(meter_, generation_, error);
}

PassAllowance::PassAllowance(std::function<std::int64_t()> nowMs, EventLog log)
    : shared_(std::make_shared<AllowanceTicket::Shared>(AllowanceTicket::Shared{std::move(nowMs), std::move(log), {}, 0})) {}

PassAllowance::PassAllowance(Container& c)
    : PassAllowance([&clock = monoClock(c)] { return clock.nowWallMs(); },
                    EventLog::named(appLog(c), QStringLiteral("PassAllowance"))) {}

AllowanceTicket PassAllowance::admit(const QString& key) {
    auto& s = *shared_;
    const AllowanceMeter meter = allowanceMeterOf(key);
    const std::int64_t now = s.nowMs();
    auto it = s.closed.find(meter);
    if (it == s.closed.end()) return AllowanceTicket(shared_, meter, s.generation);
    auto& closed = it->second;
    // Without a window this branch never applies, and the meter waits for a probe to reopen it.
    if (closed.windowEndMs && now >= *closed.windowEndMs) {
        s.closed.erase(it);
        s.log.info(QStringLiteral("Allowed"),
                   {{QStringLiteral("meter"), allowanceMeterName(meter)}, {QStringLiteral("reason"), QStringLiteral("window")}});
        return AllowanceTicket(shared_, meter, s.generation);
    }
    if (now < closed.nextProbeMs) {
        GatewayMeta meta = closed.spent.meta();
        // A window ending at 220000 and asked about at 130000 gives 90000 ms left.
        if (closed.windowEndMs) meta["retry_after_ms"] = *closed.windowEndMs - now;
        throw AllowanceSpent(closed.spent.code(), closed.spent.category(), meta, closed.spent.retriable());
    }
    // The next probe time moves before this probe's outcome is known, so requests arriving
    // meanwhile are still refused.
    closed.nextProbeMs = now + kProbeEveryMs;
    s.log.info(QStringLiteral("Probe"),
               {{QStringLiteral("meter"), allowanceMeterName(meter)}, {QStringLiteral("code"), closed.spent.code()}});
    return AllowanceTicket(shared_, meter, s.generation);
}

bool PassAllowance::isClosed(AllowanceMeter m) const { return shared_->closed.count(m) > 0; }

std::int64_t PassAllowance::generation() const { return shared_->generation; }

PassAllowanceHolder::PassAllowanceHolder(Container& c) : allowance_(std::make_shared<PassAllowance>(c)) {
    config_ = c.read(vexaBackendConfigProvider).listen([this, &c](const VexaBackendConfigState&, const VexaBackendConfigState&) {
        // Work that still holds the old breaker settles there and cannot affect the new one.
        allowance_ = std::make_shared<PassAllowance>(c);
        emit changed();
    });
}

const Provider<PassAllowanceHolder> passAllowanceProvider{"passAllowance", [](Container& c) {
    return std::make_unique<PassAllowanceHolder>(c);
}};

}  // namespace lintra
