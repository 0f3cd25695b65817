/*
 * Turns a host's method call into a coroutine that waits until the user picks or cancels, the view
 * detaches, a newer ask arrives or the controller is destroyed. The shared pending_ marks the open
 * showing, and answer() is the common way to close it while the controller lives.
 */
#include "app/features/app_audio_chooser/app_audio_chooser.h"

#include "app/binding/lintra_binding.h"
#include "app/infrastructure/gateway/auth/completer.h"
#include "platform/picker/channel_chooser.h"

namespace lintra {

// Shared between pending_ and the waiting ask, so the completer outlives the reset of pending_.
struct AppAudioChooserController::Showing {
    Completer<CodecValue> answer;
};

AppAudioChooserController::AppAudioChooserController(std::optional<ChannelEndpoint> app) : app_(std::move(app)) {
    if (!app_) return;
    MethodChannel(*app_, picker::kAppAudioChooserChannel).setMethodCallHandler([this](const MethodCall& call) {
        return ask(call);
    });
}

// The handler goes first so that no new call reaches this object. The open ask then gets an empty
// value; it uses no members after its wait.
AppAudioChooserController::~AppAudioChooserController() {
    if (app_) MethodChannel(*app_, picker::kAppAudioChooserChannel).setMethodCallHandler(nullptr);
    if (pending_) pending_->answer.complete(CodecValue());
}

QStringList AppAudioChooserController::names() const {
    QStringList out;
    for (const auto& c : candidates_) out << QString::fromStdString(c.name.empty() ? c.bundleId : c.name);
    return out;
}

QCoro::Task<CodecValue> AppAudioChooserController::ask(MethodCall call) {
    if (call.method != picker::kAppAudioChooserMethod) notImplemented(call.method);
    // Parsed before the open showing is touched, so a malformed ask does not cancel it.
    auto candidates = picker::candidatesFromValue(call.arguments);  // a malformed ask fails here
    if (!viewAttached_) throw PlatformException("app_chooser_unavailable", picker::kNoChooserShown);
    if (pending_) answer(std::nullopt);
    auto showing = std::make_shared<Showing>();
    pending_ = showing;
    candidates_ = std::move(candidates);
    emit changed();
    CodecValue picked = co_await showing->answer.wait();
    co_return picked;
}

void AppAudioChooserController::answer(std::optional<picker::PickedApplication> picked) {
    // Taking pending_ out first closes the showing before its waiter is completed, and a second
    // answer returns at the check below.
    auto showing = std::move(pending_);
    if (!showing) return;
    candidates_.clear();
    showing->answer.complete(picker::pickedToValue(picked));
    emit changed();
}

void AppAudioChooserController::choose(int index) {
    if (!pending_ || index < 0 || index >= int(candidates_.size())) return;
    // The parameter is a copy of the candidate, so it survives the clearing of the list in
    // answer().
    answer(candidates_[std::size_t(index)]);
}

void AppAudioChooserController::cancel() { answer(std::nullopt); }

void AppAudioChooserController::setViewAttached(bool attached) {
    if (attached == viewAttached_) return;
    viewAttached_ = attached;
    if (!attached) answer(std::nullopt);
    emit changed();
}

const Provider<AppAudioChooserController> appAudioChooserProvider{"appAudioChooser", [](Container& c) {
    ToolkitEngine* e = c.read(engineRefProvider).engine;
    return std::make_unique<AppAudioChooserController>(e ? std::optional<ChannelEndpoint>(e->channels().app()) : std::nullopt);
}};

}  // namespace lintra
