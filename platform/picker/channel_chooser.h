#pragma once
// App's chooser of the application whose sound is captured, reached over the window's named
// channel: the host calls "choose" with the candidates, App shows them and answers with the one
// the user picked, or nothing for a cancel.

#include "platform/picker/app_picker.h"
#include "platform/toolkit/channels.h"

namespace lintra::picker {

inline constexpr const char* kAppAudioChooserChannel = "lintra/app_audio_chooser";
inline constexpr const char* kAppAudioChooserMethod = "choose";
// Why a pick fails in a window that shows no chooser.
inline constexpr const char* kNoChooserShown = "no application chooser is shown in this window";

// A list of {"bundleId", "name", "pid"} maps.
CodecValue candidatesToValue(const std::vector<PickedApplication>& candidates);
// Throws CodecError for anything but such a list.
std::vector<PickedApplication> candidatesFromValue(const CodecValue& value);
CodecValue pickedToValue(const std::optional<PickedApplication>& picked);

// The host's side. Called on the window's UI thread; the answer comes back there. An answer must
// name one of the candidates offered, whose record (name, process) is the one taken; App's own
// copy of it is not trusted further. A window without a chooser fails the showing.
Chooser channelChooser(ChannelEndpoint host);

}  // namespace lintra::picker
