/*
 * Asks the window's chooser over a method channel and turns the reply into a ChooserAnswer.
 * channelChooser() encodes the candidates, sends the call and returns at once; awaitChoice() later
 * checks the reply against the list offered. The value functions define the map layout both ends
 * share.
 */
#include "platform/picker/channel_chooser.h"

#include "platform/toolkit/async.h"

namespace lintra::picker {

namespace {

// Takes the list and the answer by value, because the coroutine goes on after the chooser call
// that started it has returned.
QCoro::Task<> awaitChoice(QCoro::Task<CodecValue> call, std::vector<PickedApplication> offered, ChooserAnswer answer) {
    try {
        CodecValue reply = co_await std::move(call);
        // A null reply is the user's cancel, not an error.
        if (reply.isNull()) {
            answer(std::nullopt);
            co_return;
        }
        const CodecValue* id = reply.isMap() ? reply.find("bundleId") : nullptr;
        if (!id || !id->isString()) {
            answer.fail("the chooser answered something other than an application");
            co_return;
        }
        for (const PickedApplication& candidate : offered) {
            if (candidate.bundleId == id->asString()) {
                // The offered record is passed on, so a name or pid in the reply has no effect.
                // With a repeated id the first candidate wins.
                answer(candidate);
                co_return;
            }
        }
        answer.fail("the chooser answered an application it was not offered: " + id->asString());
    } catch (const MissingHandlerException&) {
        answer.fail(kNoChooserShown);
    } catch (const PlatformException& e) {
        // An error without a message is told by its code, so observers do not get a blank text.
        answer.fail(e.message().empty() ? e.code() : e.message());
    } catch (const std::exception& e) {
        answer.fail(e.what());
    }
}

}  // namespace

CodecValue candidatesToValue(const std::vector<PickedApplication>& candidates) {
    CodecList list;
    for (const PickedApplication& c : candidates) list.push_back(pickedToValue(c));
    return list;
}

CodecValue pickedToValue(const std::optional<PickedApplication>& picked) {
    // No application is encoded as null, the same value awaitChoice() reads as a cancel.
    if (!picked) return nullptr;
    return CodecValue::map({{"bundleId", picked->bundleId}, {"name", picked->name}, {"pid", std::int64_t(picked->pid)}});
}

std::vector<PickedApplication> candidatesFromValue(const CodecValue& value) {
    std::vector<PickedApplication> out;
    for (const CodecValue& entry : value.asList()) {
        PickedApplication app;
        app.bundleId = entry.at("bundleId").asString();
        app.name = entry.at("name").asString();
        app.pid = static_cast<std::int32_t>(entry.at("pid").asInt());
        out.push_back(std::move(app));
    }
    return out;
}

Chooser channelChooser(ChannelEndpoint host) {
    return [host](const std::vector<PickedApplication>& candidates, ChooserAnswer answer) -> std::optional<std::string> {
        // Only a window already gone is reported through the return value; later failures arrive
        // through the answer.
        if (!host.attached()) return std::string("the window is gone");
        MethodChannel channel(host, kAppAudioChooserChannel);
        auto call = channel.invokeMethod(kAppAudioChooserMethod, candidatesToValue(candidates));
        auto waiting = awaitChoice(std::move(call), candidates, answer);
        spawn(std::move(waiting), [](std::exception_ptr) {});
        return std::nullopt;
    };
}

}  // namespace lintra::picker
