#pragma once
// The ordered transcription service of the main window's listener over the gateway wiring: the
// session's caller for the takes, the selection's for the realtime lane, and the link's retry
// gate. `alive` false: the listener is going, and nothing more is held, relayed or read.

#include "platform/state/container.h"

#include <functional>
#include <memory>

namespace lintra {

class OrderedTranscriptionService;
class RetryLinkGate;

// The link's retry gate, looked up at each ask; none once the listener is going.
std::function<RetryLinkGate*()> retryLinkGateOf(Container& c, std::shared_ptr<bool> alive);

std::unique_ptr<OrderedTranscriptionService> makeOrderedTranscription(Container& c, std::shared_ptr<bool> alive,
                                                                      std::function<RetryLinkGate*()> linkGate);

}  // namespace lintra
