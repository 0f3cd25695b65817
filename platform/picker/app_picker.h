#pragma once
// Choosing the one application whose sound is captured. The picker is shared and shown at most once
// at a time; an observer hears how a showing ends: an application chosen (or none in the choice),
// cancelled, or the picker could not start.
//
// This system has no picker of its own for this, so the picker asks a chooser of the application
// (a list of the applications that play sound now) and turns its answer into the observer calls.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lintra::picker {

struct PickedApplication {
    std::string bundleId;
    std::string name;
    std::int32_t pid = 0;
    bool operator==(const PickedApplication&) const = default;
};

class PickerObserver {
public:
    virtual ~PickerObserver() = default;
    // `choice` is none when the choice names no application.
    virtual void pickerDidSelect(std::optional<PickedApplication> choice) = 0;
    virtual void pickerDidCancel() = 0;
    virtual void pickerDidFailToStart(const std::string& error) = 0;
};

class ContentPicker {
public:
    virtual ~ContentPicker() = default;
    // Observers are held weakly; a gone observer hears nothing.
    virtual void addObserver(std::shared_ptr<PickerObserver> observer) = 0;
    virtual void removeObserver(const PickerObserver* observer) = 0;
    virtual void setActive(bool active) = 0;
    virtual bool active() const = 0;
    virtual void present() = 0;
};

// The answer of one chooser showing: the chosen application, none for a cancel; or, for a chooser
// that learns only later that it could not show, the error. Copyable; the first answer counts.
class ChooserAnswer {
public:
    ChooserAnswer() = default;
    ChooserAnswer(std::function<void(std::optional<PickedApplication>)> chosen, std::function<void(std::string)> failed = {})
        : chosen_(std::move(chosen)), failed_(std::move(failed)) {}
    void operator()(std::optional<PickedApplication> choice) const {
        if (chosen_) chosen_(std::move(choice));
    }
    void fail(std::string error) const {
        if (failed_) failed_(std::move(error));
    }

private:
    std::function<void(std::optional<PickedApplication>)> chosen_;
    std::function<void(std::string)> failed_;
};
// Shows the candidates and answers once, now or later, from any thread. Returns an error text
// when it cannot show.
using Chooser =
    std::function<std::optional<std::string>(const std::vector<PickedApplication>& candidates, ChooserAnswer answer)>;
using CandidateSource = std::function<std::vector<PickedApplication>()>;

class ChooserPicker final : public ContentPicker {
public:
    ChooserPicker(CandidateSource candidates, Chooser chooser);

    void addObserver(std::shared_ptr<PickerObserver> observer) override;
    void removeObserver(const PickerObserver* observer) override;
    void setActive(bool active) override;
    bool active() const override;
    // An answer to an earlier showing that comes after a newer present() is dropped.
    void present() override;

private:
    // Shared with the answers, which may come after the picker is gone.
    struct State {
        std::mutex mutex;
        std::vector<std::weak_ptr<PickerObserver>> observers;
        bool active = false;
        std::uint64_t showing = 0;
        std::vector<std::shared_ptr<PickerObserver>> live();
    };

    CandidateSource candidates_;
    Chooser chooser_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace lintra::picker
