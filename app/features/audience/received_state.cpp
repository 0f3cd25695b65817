/*
 * Supplies the holders that keep what the other window sent, and sorts incoming scroll messages
 * into them. receiveScrollSignal picks a holder by action name; anchors and deltas go from codec
 * value to JSON to record before they are stored, while scroll-to-bottom only bumps a counter.
 */
#include "app/features/audience/received_state.h"

#include "app/features/audience/codec_json.h"

namespace lintra {

const Provider<ExternalScrollAnchorNotifier> externalScrollAnchorProvider{
    "externalScrollAnchor", [](Container&) { return std::make_unique<ExternalScrollAnchorNotifier>(); }};
const Provider<ExternalScrollDeltaNotifier> externalScrollDeltaProvider{
    "externalScrollDelta", [](Container&) { return std::make_unique<ExternalScrollDeltaNotifier>(); }};
const Provider<ExternalScrollToBottomSignalNotifier> externalScrollToBottomSignalProvider{
    "externalScrollToBottomSignal", [](Container&) { return std::make_unique<ExternalScrollToBottomSignalNotifier>(); }};
const Provider<ExternalBackdropPlayheadNotifier> externalBackdropPlayheadProvider{
    "externalBackdropPlayhead", [](Container&) { return std::make_unique<ExternalBackdropPlayheadNotifier>(); }};
const Provider<ExternalAudienceShownNotifier> externalAudienceShownProvider{
    "externalAudienceShown", [](Container&) { return std::make_unique<ExternalAudienceShownNotifier>(); }};

bool receiveScrollSignal(Container& c, const QString& action, const CodecValue& value) {
    // An anchor or delta whose value is not a map matches no branch and ends in false, leaving the
    // holders as they were.
    if (action == kActionScrollAnchor && value.isMap()) {
        c.read(externalScrollAnchorProvider).set(ExternalScrollAnchor::fromJson(jsonOfCodec(value)));
    } else if (action == kActionScrollDelta && value.isMap()) {
        c.read(externalScrollDeltaProvider).set(ExternalScrollDelta::fromJson(jsonOfCodec(value)));
    } else if (action == kActionScrollToBottom) {
        // The value is ignored: each pulse raises the count by one, so two in a row are two
        // distinct states.
        c.read(externalScrollToBottomSignalProvider).pulse();
    } else {
        return false;
    }
    return true;
}

}  // namespace lintra
