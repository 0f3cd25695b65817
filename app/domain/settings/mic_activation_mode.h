#pragma once

#include "app/domain/settings/mode_set.h"

#include <QString>

namespace lintra {

// How microphones are engaged. The set has no normaliser of its own: the settings record keeps
// unknown strings as they are, so these predicates answer false for them.
struct MicActivationMode {
    static constexpr QStringView talkMute{u"talk/mute"};
    static constexpr QStringView pushToTalk{u"pushToTalk"};
    static constexpr QStringView pttNoButton{u"pttNoButton"};

    static QStringList values() { return settings_detail::memberList({talkMute, pushToTalk, pttNoButton}); }
    static bool isPtt(const QString& mode) { return settings_detail::isMember(mode, {pushToTalk, pttNoButton}); }
    static bool isVad(const QString& mode) { return mode == talkMute; }
};

// One shared microphone for all columns, or one input channel per column.
enum class MicrophoneMode { uniMic, perColumn };

QString wireString(MicrophoneMode mode);
// The member whose wire string equals the value; anything else gives uniMic.
MicrophoneMode microphoneModeFromWire(const QString& wire);
QString textForm(MicrophoneMode mode);

}  // namespace lintra
