/*
 * Carries waveform positions, pages and errors from the engine's threads to the handler. A
 * position is packed into one atomic word, so a newer one overwrites an older one not yet drained,
 * while pages queue up in a locked list and errors are posted directly. When the periodic drain is
 * not running, an arriving page posts a drain of its own, and an atomic flag keeps further pages
 * from posting more until it runs. Posted work keeps the sink alive but looks up the handler only
 * when it runs, and does nothing if the handler is gone.
 */
#include "native/host/handler/engine_callback_sink.h"

#include "native/host/handler/media_engine_handler.h"

#include <algorithm>
#include <cstring>

namespace lintra {

// ---------------------------------------------------------------------------------------------
// Waveform positions

namespace {

// Marks a note as present, so that index 0 with total 0 still differs from the 0 that means
// nothing is pending.
constexpr std::uint64_t kPending = std::uint64_t{1} << 63;
// The total has bits 16 to 62, which is 47 bits; a larger one would run into the pending mark.
constexpr std::int64_t kMaxTotal = (std::int64_t{1} << 47) - 1;

}  // namespace

// The acquire load pairs with the release store of 2 in record(), so the id words read after it
// are complete.
bool WaveformNotificationPump::holds(const Slot& slot, const IdWords& words, std::size_t length) {
    if (slot.state.load(std::memory_order_acquire) != 2) return false;
    if (slot.idLength.load(std::memory_order_relaxed) != length) return false;
    // Rounds up to whole words: a 9-byte id gives (9 + 7) / 8 = 2. Whole words compare correctly
    // because the bytes after an id are zero on both sides.
    const std::size_t used = (length + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
    for (std::size_t w = 0; w < used; ++w) {
        if (slot.id[w].load(std::memory_order_relaxed) != words[w]) return false;
    }
    return true;
}

std::string WaveformNotificationPump::idOf(const Slot& slot) {
    IdWords words{};
    for (std::size_t w = 0; w < kIdWords; ++w) words[w] = slot.id[w].load(std::memory_order_relaxed);
    const std::size_t length = std::min(slot.idLength.load(std::memory_order_relaxed), kIdBytes - 1);
    return std::string(reinterpret_cast<const char*>(words.data()), length);
}

void WaveformNotificationPump::record(const char* deviceId, std::int32_t channel, std::int64_t writeIdx,
                                      std::int64_t total) {
    // The cast turns a negative channel into a large unsigned value, so one comparison rejects
    // both ends of the range.
    if (static_cast<std::uint32_t>(channel) > kChannels - 1) return;
    const char* id = deviceId ? deviceId : "";
    const std::size_t length = std::strlen(id);
    if (length >= kIdBytes || writeIdx < 0 || writeIdx > 0xFFFF || total < 0 || total > kMaxTotal) {
        lostNotes_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    IdWords words{};
    std::memcpy(words.data(), id, length);
    // Total 3 and index 5 give 3 * 65536 + 5 = 196613, plus the pending bit.
    const std::uint64_t note =
        kPending | static_cast<std::uint64_t>(total) << 16 | static_cast<std::uint64_t>(writeIdx);
    for (Slot& slot : slots_) {
        if (holds(slot, words, length)) {
            slot.pending[static_cast<std::size_t>(channel)].store(note, std::memory_order_release);
            return;
        }
    }
    // A device seen for the first time (only its own processing thread records for it).
    for (Slot& slot : slots_) {
        // Set again for each slot, because a failed exchange writes the state it found into this
        // variable.
        int free = 0;
        // State 1 keeps the slot to this thread while the id is written; readers skip it until
        // state 2 publishes id and note together.
        if (!slot.state.compare_exchange_strong(free, 1, std::memory_order_acq_rel)) continue;
        for (std::size_t w = 0; w < kIdWords; ++w) slot.id[w].store(words[w], std::memory_order_relaxed);
        slot.idLength.store(length, std::memory_order_relaxed);
        slot.pending[static_cast<std::size_t>(channel)].store(note, std::memory_order_relaxed);
        slot.state.store(2, std::memory_order_release);
        return;
    }
    lostNotes_.fetch_add(1, std::memory_order_relaxed);
}

std::vector<WaveformNotificationPump::Note> WaveformNotificationPump::drainPending() {
    std::vector<Note> out;
    for (Slot& slot : slots_) {
        if (slot.state.load(std::memory_order_acquire) != 2) continue;
        std::string id;
        for (int c = 0; c < kChannels; ++c) {
            // Takes and clears the note in one step, so a position recorded meanwhile is either
            // returned now or left for the next drain.
            const std::uint64_t v = slot.pending[static_cast<std::size_t>(c)].exchange(0, std::memory_order_acq_rel);
            if (v == 0) continue;
            if (id.empty()) id = idOf(slot);
            out.push_back(Note{id, c, static_cast<std::int64_t>(v & 0xFFFF),
                               static_cast<std::int64_t>((v & ~kPending) >> 16)});
        }
    }
    // Channels were added in ascending order within a slot, and the stable sort keeps them so.
    std::stable_sort(out.begin(), out.end(), [](const Note& a, const Note& b) { return a.deviceId < b.deviceId; });
    return out;
}

void WaveformNotificationPump::removeDevice(const std::string& deviceId) {
    if (deviceId.size() >= kIdBytes) return;
    IdWords words{};
    std::memcpy(words.data(), deviceId.data(), deviceId.size());
    for (Slot& slot : slots_) {
        if (!holds(slot, words, deviceId.size())) continue;
        // Cleared before the slot becomes free, so the next device to claim it inherits no old
        // position.
        for (auto& p : slot.pending) p.store(0, std::memory_order_relaxed);
        slot.state.store(0, std::memory_order_release);
    }
}

// Slots stay claimed, so known devices go on recording without claiming one again.
void WaveformNotificationPump::reset() {
    for (Slot& slot : slots_) {
        for (auto& p : slot.pending) p.store(0, std::memory_order_relaxed);
    }
}

// ---------------------------------------------------------------------------------------------
// Pages

void PageReadyPump::record(std::string deviceId, std::int64_t channel, Bytes data) {
    state_.withLock([&](auto& pages) { pages.push_back(Page{std::move(deviceId), channel, std::move(data)}); });
}

std::vector<PageReadyPump::Page> PageReadyPump::drainPending() {
    return state_.withLock([](auto& pages) {
        std::vector<Page> out;
        // The swap leaves this reserved vector behind as the new list, so later pages can be added
        // without growing it from nothing.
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
    sink->waveform.record(deviceId, channel, static_cast<std::int64_t>(writeIndex), totalBuckets);
}

void EngineCallbackSink::pageReadyCallback(void* context, const char* deviceId, int channel,
                                           const std::uint8_t* page, std::size_t length) {
    const auto size = static_cast<std::int64_t>(length);
    if (!page || !context || size <= 0) return;
    auto* sink = static_cast<EngineCallbackSink*>(context);
    // The page is copied because it is read later, on another thread, after this call has
    // returned.
    Bytes data(page, page + length);
    sink->pages.record(deviceId ? std::string(deviceId) : std::string(), static_cast<std::int64_t>(channel),
                       std::move(data));
    if (!sink->drainRunning()) sink->requestIdlePageDrain();
}

void EngineCallbackSink::requestIdlePageDrain() {
    // The exchange returns the old flag, so of several pages arriving together only the first
    // posts.
    if (idleDrainPosted_.exchange(true, std::memory_order_acq_rel)) return;
    mainQueue_->post([self = shared_from_this()] {
        // Cleared before draining, so that a page arriving during the drain can post again instead
        // of being left waiting.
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
    // Needs a sink owned by a shared_ptr; the reference keeps it alive until the posted work has
    // run.
    std::shared_ptr<EngineCallbackSink> sink = raw->shared_from_this();
    sink->mainQueue_->post([sink, record = std::move(record)] {
        if (auto h = sink->handler()) h->emitCaptureError(record);
    });
}

}  // namespace lintra
