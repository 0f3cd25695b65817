#pragma once
// Who holds the assistant's floor: an answer that runs, or a column that claimed the floor for a
// question it is about to ask. And what an answer in progress is doing.

#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>

namespace lintra {

struct VexaBusy {
    enum class Kind { answer, floorClaim };
    Kind kind = Kind::answer;
    int colN = 0;
    QString cellId;            // the answer's cell; empty for a floor claim
    std::uint64_t claim = 0;   // the floor claim's number; 0 for an answer
    bool operator==(const VexaBusy&) const = default;
};

class VexaBusyNotifier : public StateHolder<std::optional<VexaBusy>> {
public:
    static constexpr std::int64_t kFloorClaimMs = 15'000;

    explicit VexaBusyNotifier(Scheduler& scheduler) : expiry_(scheduler) {}

    // A claim that holds the floor for kFloorClaimMs; none while an answer runs.
    std::optional<VexaBusy> claimFloor(int colN);
    // Drops the busy state only when it is still that claim.
    void releaseIfPending(const VexaBusy& expected);
    // An answer runs in the cell; it takes the floor from any claim.
    void answerStarted(int colN, const QString& cellId);
    // Clears the busy state when it is that cell's answer.
    void answerEnded(const QString& cellId);

private:
    Timer expiry_;
    std::uint64_t nextClaim_ = 0;
};
extern const Provider<VexaBusyNotifier> vexaBusyProvider;

// True while a busy record is present.
class VexaIsBusyHolder : public StateHolder<bool> {
public:
    explicit VexaIsBusyHolder(VexaBusyNotifier& busy);

private:
    Subscription sub_;
};
extern const Provider<VexaIsBusyHolder> vexaIsBusyProvider;

struct VexaProgress {
    static constexpr qsizetype kMaxText = 600;
    QString text;  // the tail of the thinking text
    bool searching = false;
    bool operator==(const VexaProgress&) const = default;
};

class VexaProgressNotifier : public StateHolder<QHash<QString, VexaProgress>> {
public:
    // A progress note of the answer in the cell: searching, or more thinking text.
    void note(const QString& cellId, const QString& kind, const QString& text);
    void clear(const QString& cellId);
};
extern const Provider<VexaProgressNotifier> vexaProgressProvider;

}  // namespace lintra
