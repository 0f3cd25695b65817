#include "platform/picker/app_picker.h"

#include <algorithm>

namespace lintra::picker {

ChooserPicker::ChooserPicker(CandidateSource candidates, Chooser chooser)
    : candidates_(std::move(candidates)), chooser_(std::move(chooser)) {}

void ChooserPicker::addObserver(std::shared_ptr<PickerObserver> observer) {
    std::lock_guard lock(mutex_);
    observers_.push_back(observer);
}

void ChooserPicker::removeObserver(const PickerObserver* observer) {
    std::lock_guard lock(mutex_);
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                    [&](const auto& w) {
                                        auto s = w.lock();
                                        return !s || s.get() == observer;
                                    }),
                     observers_.end());
}

void ChooserPicker::setActive(bool active) {
    std::lock_guard lock(mutex_);
    active_ = active;
}

bool ChooserPicker::active() const {
    std::lock_guard lock(mutex_);
    return active_;
}

std::vector<std::shared_ptr<PickerObserver>> ChooserPicker::observers() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<PickerObserver>> out;
    for (const auto& w : observers_) {
        if (auto s = w.lock()) out.push_back(s);
    }
    return out;
}

void ChooserPicker::present() {
    std::uint64_t showing;
    {
        std::lock_guard lock(mutex_);
        showing = ++showing_;
    }
    if (!chooser_) {
        for (const auto& o : observers()) o->pickerDidFailToStart("no application chooser is available");
        return;
    }
    const auto candidates = candidates_ ? candidates_() : std::vector<PickedApplication>{};
    auto answer = [this, showing](std::optional<PickedApplication> choice) {
        {
            std::lock_guard lock(mutex_);
            if (showing != showing_ || !active_) return;
        }
        for (const auto& o : observers()) {
            if (choice) {
                o->pickerDidSelect(choice->bundleId.empty() ? std::nullopt : choice);
            } else {
                o->pickerDidCancel();
            }
        }
    };
    if (auto error = chooser_(candidates, answer)) {
        for (const auto& o : observers()) o->pickerDidFailToStart(*error);
    }
}

}  // namespace lintra::picker
