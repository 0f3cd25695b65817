/*
 * Keeps the assistant's floor as one optional record that is empty, a timed claim or a running
 * answer, and mirrors its presence as a bool. An answer replaces a claim, but a claim cannot
 * replace an answer. Progress is held separately per cell.
 */
#include "app/features/assistant/vexa_busy.h"

namespace lintra {

std::optional<VexaBusy> VexaBusyNotifier::claimFloor(int colN) {
    if (state() && state()->kind == VexaBusy::Kind::answer) return std::nullopt;
    // A newer claim replaces an older one. The fresh number tells them apart even for one column:
    // after claims 1 and 2, releasing 1 changes nothing.
    const VexaBusy claim{VexaBusy::Kind::floorClaim, colN, QString(), ++nextClaim_};
    setState(claim);
    expiry_.start(kFloorClaimMs, [this, claim] { releaseIfPending(claim); });
    return claim;
}

void VexaBusyNotifier::releaseIfPending(const VexaBusy& expected) {
    // The kind check keeps this path from ever ending an answer.
    if (expected.kind != VexaBusy::Kind::floorClaim || state() != expected) return;
    expiry_.cancel();
    setState(std::nullopt);
}

void VexaBusyNotifier::answerStarted(int colN, const QString& cellId) {
    expiry_.cancel();
    setState(VexaBusy{VexaBusy::Kind::answer, colN, cellId, 0});
}

void VexaBusyNotifier::answerEnded(const QString& cellId) {
    // Matching the cell keeps the late end of a replaced answer from clearing its successor.
    if (state() && state()->kind == VexaBusy::Kind::answer && state()->cellId == cellId) setState(std::nullopt);
}

VexaIsBusyHolder::VexaIsBusyHolder(VexaBusyNotifier& busy) : StateHolder<bool>(busy.state().has_value()) {
    sub_ = busy.listen([this](const auto&, const std::optional<VexaBusy>& next) { setState(next.has_value()); });
}

void VexaProgressNotifier::note(const QString& cellId, const QString& kind, const QString& text) {
    auto next = state();
    VexaProgress& p = next[cellId];
    // A search note only sets the flag and its text is dropped; the next other note clears the
    // flag.
    if (kind.contains(QLatin1String("search"), Qt::CaseInsensitive)) {
        p.searching = true;
    } else {
        p.searching = false;
        p.text += text;
        // Keeps the newest part: 590 characters plus 30 make 620, so the first 20 go.
        if (p.text.size() > VexaProgress::kMaxText) p.text = p.text.right(VexaProgress::kMaxText);
    }
    setState(std::move(next));
}

void VexaProgressNotifier::clear(const QString& cellId) {
    if (!state().contains(cellId)) return;
    auto next = state();
    next.remove(cellId);
    setState(std::move(next));
}

const Provider<VexaBusyNotifier> vexaBusyProvider{
    "vexaBusy", [](Container& c) { return std::make_unique<VexaBusyNotifier>(c.scheduler()); }};
const Provider<VexaIsBusyHolder> vexaIsBusyProvider{
    "vexaIsBusy", [](Container& c) { return std::make_unique<VexaIsBusyHolder>(c.read(vexaBusyProvider)); }};
const Provider<VexaProgressNotifier> vexaProgressProvider{
    "vexaProgress", [](Container&) { return std::make_unique<VexaProgressNotifier>(); }};

}  // namespace lintra
