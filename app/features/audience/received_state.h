#pragma once
// What each window keeps of what the other window sent: the last scroll anchor and scroll delta,
// the scroll-to-bottom pulse, the backdrop playhead and the audience-shown flag.

#include "app/features/audience/link_records.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"
#include "platform/toolkit/codec.h"

#include <cstdint>
#include <optional>

namespace lintra {

// A received record without value equality: every one notifies.
template <typename T>
struct Received {
    std::optional<T> value;
    std::uint64_t serial = 0;
    bool operator==(const Received& o) const { return serial == o.serial; }
};

template <typename T>
class ReceivedRecordNotifier : public StateHolder<Received<T>> {
public:
    void set(T record) { this->setState(Received<T>{std::move(record), ++serial_}); }
    const std::optional<T>& value() const { return this->state().value; }

private:
    std::uint64_t serial_ = 0;
};

class ExternalScrollAnchorNotifier : public ReceivedRecordNotifier<ExternalScrollAnchor> {};
class ExternalScrollDeltaNotifier : public ReceivedRecordNotifier<ExternalScrollDelta> {};

class ExternalScrollToBottomSignalNotifier : public StateHolder<std::int64_t> {
public:
    void pulse() { setState(state() + 1); }
};

class ExternalBackdropPlayheadNotifier : public StateHolder<std::optional<BackdropPlayhead>> {
public:
    void set(BackdropPlayhead p) { setState(std::move(p)); }
};

class ExternalAudienceShownNotifier : public StateHolder<bool> {
public:
    ExternalAudienceShownNotifier() : StateHolder<bool>(true) {}
};

// Takes a received "scroll_anchor" or "scroll_delta" (a map) or "scroll_to_bottom" (any value)
// into this window's holders; false for any other action or value.
bool receiveScrollSignal(Container& c, const QString& action, const CodecValue& value);

extern const Provider<ExternalScrollAnchorNotifier> externalScrollAnchorProvider;
extern const Provider<ExternalScrollDeltaNotifier> externalScrollDeltaProvider;
extern const Provider<ExternalScrollToBottomSignalNotifier> externalScrollToBottomSignalProvider;
extern const Provider<ExternalBackdropPlayheadNotifier> externalBackdropPlayheadProvider;
extern const Provider<ExternalAudienceShownNotifier> externalAudienceShownProvider;

}  // namespace lintra
