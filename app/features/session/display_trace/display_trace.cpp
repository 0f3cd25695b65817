#include "app/features/session/display_trace/display_trace.h"

#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/logging/event_log.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace lintra {

namespace {

QByteArray freshSalt() {
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
    return salt;
}

}  // namespace

DisplayTrace::DisplayTrace(AppLog& log, AfterFrame afterFrame)
    : log_(log), afterFrame_(std::move(afterFrame)), salt_(freshSalt()) {}

DisplayTrace::~DisplayTrace() { *alive_ = false; }

std::uint32_t DisplayTrace::hashOf(const QString& text) const {
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(salt_);
    h.addData(QByteArrayView(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
    const QByteArray d = h.result();
    return (std::uint32_t(std::uint8_t(d[0])) << 24) | (std::uint32_t(std::uint8_t(d[1])) << 16) |
           (std::uint32_t(std::uint8_t(d[2])) << 8) | std::uint32_t(std::uint8_t(d[3]));
}

QString DisplayTrace::kindOf(const cell::CellState& state) { return cell::className(state).toLower(); }

void DisplayTrace::painted(const cell::CellState& state, int displayN, bool enabled, const QString& cardKey,
                           int msgIndex) {
    if (!enabled) {
        last_.remove(cardKey);
        return;
    }
    const QString text = cell::textOf(state);
    Painted now{kindOf(state), hashOf(text), text.size(), cell::isSource(state) && !cell::terminal(state),
                cell::failed(state)};
    auto it = last_.constFind(cardKey);
    if (it != last_.cend() && it->kind == now.kind && it->hash == now.hash) return;
    last_.insert(cardKey, now);
    if (pending_.contains(cardKey)) return;
    pending_.insert(cardKey);
    std::weak_ptr<bool> alive = alive_;
    const std::uint64_t generation = generation_;
    afterFrame_([this, alive, generation, cardKey, displayN, msgIndex] {
        if (alive.expired() || generation != generation_) return;
        report(cardKey, displayN, msgIndex);
    });
}

void DisplayTrace::report(const QString& cardKey, int displayN, int msgIndex) {
    pending_.remove(cardKey);
    auto it = last_.constFind(cardKey);
    if (it == last_.cend()) return;
    EventLog::col(log_, displayN, msgIndex)
        .info(QStringLiteral("Displayed"),
              {{QStringLiteral("kind"), it->kind},
               {QStringLiteral("len"), std::int64_t(it->length)},
               {QStringLiteral("hash"), QStringLiteral("%1").arg(it->hash, 8, 16, QLatin1Char('0'))},
               {QStringLiteral("provisional"), it->provisional},
               {QStringLiteral("errored"), it->errored}});
}

void DisplayTrace::reset() {
    salt_ = freshSalt();
    last_.clear();
    pending_.clear();
    ++generation_;
}

const Provider<DisplayTrace> displayTraceProvider{
    "displayTrace", [](Container& c) {
        Scheduler* scheduler = &c.scheduler();
        return std::make_unique<DisplayTrace>(appLog(c), [scheduler](std::function<void()> fn) {
            scheduler->post(std::move(fn));
        });
    }};

DisplayTrace& displayTrace(Container& c) { return c.read(displayTraceProvider); }

}  // namespace lintra
