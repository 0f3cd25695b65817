/*
 * Runs an application chooser and passes its outcome to the observers. present() numbers each
 * showing, collects the candidates and gives the chooser an answer object tied to that number.
 * Observers, the active flag and the number live in a mutex-guarded state that answers reach only
 * weakly, so a late answer finds nothing once the picker is gone.
 */
#include "platform/picker/app_picker.h"

#include <algorithm>
#include <atomic>

namespace lintra::picker {

ChooserPicker::ChooserPicker(CandidateSource candidates, Chooser chooser)
    : candidates_(std::move(candidates)), chooser_(std::move(chooser)) {}

void ChooserPicker::addObserver(std::shared_ptr<PickerObserver> observer) {
    std::lock_guard lock(state_->mutex);
    state_->observers.push_back(observer);
}

void ChooserPicker::removeObserver(const PickerObserver* observer) {
    std::lock_guard lock(state_->mutex);
    auto& list = state_->observers;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const auto& w) {
                                  // Observers that no longer exist are cleared out along with the
                                  // one asked for.
                                  auto s = w.lock();
                                  return !s || s.get() == observer;
                              }),
               list.end());
}

void ChooserPicker::setActive(bool active) {
    std::lock_guard lock(state_->mutex);
    state_->active = active;
}

bool ChooserPicker::active() const {
    std::lock_guard lock(state_->mutex);
    return state_->active;
}

// Takes strong references under the lock and returns them, so callbacks run with the mutex free
// and an observer may add or remove observers from inside one.
std::vector<std::shared_ptr<PickerObserver>> ChooserPicker::State::live() {
    std::lock_guard lock(mutex);
    std::vector<std::shared_ptr<PickerObserver>> out;
    for (const auto& w : observers) {
        if (auto s = w.lock()) out.push_back(s);
    }
    return out;
}

void ChooserPicker::present() {
    std::uint64_t showing;
    {
        std::lock_guard lock(state_->mutex);
        showing = ++state_->showing;
    }
    if (!chooser_) {
        for (const auto& o : state_->live()) o->pickerDidFailToStart("no application chooser is available");
        return;
    }
    const auto candidates = candidates_ ? candidates_() : std::vector<PickedApplication>{};
    // Only the first answer to the showing in force counts, and only while the picker exists.
    auto once = std::make_shared<std::atomic<bool>>(false);
    auto observersFor = [weak = std::weak_ptr<State>(state_), showing, once]() -> std::vector<std::shared_ptr<PickerObserver>> {
        auto state = weak.lock();
        if (!state) return {};
        {
            std::lock_guard lock(state->mutex);
            // Tested before the flag below is taken, so an answer dropped here does not use up the
            // showing's one answer. After a second present(), an answer carrying 1 meets 2 and is
            // dropped.
            if (showing != state->showing || !state->active) return {};
        }
        // Shared by choice and failure: whichever comes first wins, even when two threads answer
        // at once.
        if (once->exchange(true)) return {};
        return state->live();
    };
    ChooserAnswer answer(
        [observersFor](std::optional<PickedApplication> choice) {
            for (const auto& o : observersFor()) {
                if (choice) {
                    // An empty id means the choice names no application, which is still a
                    // selection and not a cancel.
                    o->pickerDidSelect(choice->bundleId.empty() ? std::nullopt : choice);
                } else {
                    o->pickerDidCancel();
                }
            }
        },
        [observersFor](std::string error) {
            for (const auto& o : observersFor()) o->pickerDidFailToStart(error);
        });
    if (auto error = chooser_(candidates, answer)) {
        for (const auto& o : state_->live()) o->pickerDidFailToStart(*error);
    }
}

}  // namespace lintra::picker
