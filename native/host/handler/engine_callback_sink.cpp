#include "native/host/handler/engine_callback_sink.h"

#include "native/host/handler/media_engine_handler.h"

namespace lintra {

// ---------------------------------------------------------------------------------------------
// Waveform positions

void WaveformNotificationPump::record(const std::string& deviceId, std::int32_t channel, std::int64_t writeIdx,
                                      std::int64_t total) {
    if (static_cast<std::uint32_t>(channel) > kChannels - 1) return;
    state_.withLock([&](auto& map) {
        auto it = map.find(deviceId);
        if (it == map.end()) it = map.emplace(deviceId, std::array<Slot, kChannels>{}).first;
        Slot& s = it->second[static_cast<std::size_t>(channel)];
        s.writeIdx = writeIdx;
        s.total = total;
        s.dirty = true;
    });
}

std::vector<WaveformNotificationPump::Note> WaveformNotificationPump::drainPending() {
    return state_.withLock([](auto& map) {
        std::vector<Note> out;
        for (auto& [device, channelSlots] : map) {
            for (int c = 0; c < kChannels; ++c) {
                Slot& s = channelSlots[static_cast<std::size_t>(c)];
                if (!s.dirty) continue;
                out.push_back(Note{device, c, s.writeIdx, s.total});
                s.dirty = false;
            }
        }
        return out;
    });
}

void WaveformNotificationPump::removeDevice(const std::string& deviceId) {
    state_.withLock([&](auto& map) { map.erase(deviceId); });
}

void WaveformNotificationPump::reset() {
    state_.withLock([](auto& map) { map.clear(); });
}

// ---------------------------------------------------------------------------------------------
// Pages

void PageReadyPump::record(std::string deviceId, std::int64_t channel, Bytes data) {
    state_.withLock([&](auto& pages) { pages.push_back(Page{std::move(deviceId), channel, std::move(data)}); });
}

std::vector<PageReadyPump::Page> PageReadyPump::drainPending() {
    return state_.withLock([](auto& pages) {
        std::vector<Page> out;
        out.reserve(pages.capacity());
        out.swap(pages);
        return out;
    });
}

void PageReadyPump::clear() {
    state_.withLock([](auto& pages) { pages.clear(); });
}

// ---------------------------------------------------------------------------------------------
// Sink

void EngineCallbackSink::setHandler(std::weak_ptr<MediaEngineHandler> handler) {
    handler_.withLock([&](auto& h) { h = std::move(handler); });
}

std::shared_ptr<MediaEngineHandler> EngineCallbackSink::handler() const {
    return handler_.withLock([](const auto& h) { return h.lock(); });
}

void EngineCallbackSink::waveformCallback(void* context, const char* deviceId, int channel, int writeIndex,
                                          std::int64_t totalBuckets) {
    if (!context) return;
    auto* sink = static_cast<EngineCallbackSink*>(context);
    sink->waveform.record(deviceId ? std::string(deviceId) : std::string(), channel,
                          static_cast<std::int64_t>(writeIndex), totalBuckets);
}

void EngineCallbackSink::pageReadyCallback(void* context, const char* deviceId, int channel,
                                           const std::uint8_t* page, std::size_t length) {
    const auto size = static_cast<std::int64_t>(length);
    if (!page || !context || size <= 0) return;
    auto* sink = static_cast<EngineCallbackSink*>(context);
    Bytes data(page, page + length);
    sink->pages.record(deviceId ? std::string(deviceId) : std::string(), static_cast<std::int64_t>(channel),
                       std::move(data));
    if (!sink->drainRunning()) sink->requestIdlePageDrain();
}

void EngineCallbackSink::requestIdlePageDrain() {
    if (idleDrainPosted_.exchange(true, std::memory_order_acq_rel)) return;
    mainQueue_->post([self = shared_from_this()] {
        self->pageIdleDrainDone();
        if (auto h = self->handler()) h->drainIdlePages();
    });
}

void EngineCallbackSink::errorCallback(void* context, const char* deviceId, int code, int osCode, const char* osText,
                                       const char* origin, const char* captureId, const char* sessionId) {
    if (!context) return;
    auto* raw = static_cast<EngineCallbackSink*>(context);
    auto text = [](const char* t) { return t ? std::string(t) : std::string(); };
    VexaErrorRecord record{text(deviceId), code, osCode, text(osText), text(origin), text(captureId), text(sessionId)};
    std::shared_ptr<EngineCallbackSink> sink = raw->shared_from_this();
    sink->mainQueue_->post([sink, record = std::move(record)] {
        if (auto h = sink->handler()) h->emitCaptureError(record);
    });
}

}  // namespace lintra
