#pragma once
// The named channels between the executable's shell and App, as both sides must spell them.
// App reaches the shell only through these; each payload is a value of the standard codec.

namespace lintra::shell_channels {

// Method channel, host to App: "flushBeforeQuit", no arguments. App flushes the settings and
// the room history and answers null; an error answer means the flush failed. The host quits
// after the answer, or after kQuitAnswerTimeoutMs without one.
inline constexpr const char* kQuit = "app/quit";
inline constexpr const char* kFlushBeforeQuit = "flushBeforeQuit";
inline constexpr long long kQuitAnswerTimeoutMs = 2000;

// Event channel, host to App: the lowest system version that the newest update needs when this
// machine cannot install it: a text of one to three dot-separated numbers, or null for none.
// The current value is sent at every listen, then each change.
inline constexpr const char* kUpdateFloor = "app/macos-update-floor";

// Method channel of the main window's engine, both ways.
// App to host:
//   "languages"  ()                                  -> list of language codes (en-US), sorted
//   "speak"      {"text": text, "language": code}     -> null when spoken, cancelled or replaced;
//                                                       error "no_voice" ("no installed voice");
//                                                       error "no_sound" when the voice gave up
//                                                       without a sign of sound
//   "stop"       ()                                  -> null, at once
//   "isSpeaking" ()                                  -> bool
// Host to App: "started" (no arguments, no answer) when the current utterance begins to sound.
inline constexpr const char* kSystemSpeech = "lintra/system_speech";
inline constexpr const char* kSpeechLanguages = "languages";
inline constexpr const char* kSpeechSpeak = "speak";
inline constexpr const char* kSpeechStop = "stop";
inline constexpr const char* kSpeechIsSpeaking = "isSpeaking";
inline constexpr const char* kSpeechStarted = "started";
inline constexpr const char* kSpeechNoVoice = "no_voice";
inline constexpr const char* kSpeechNoVoiceMessage = "no installed voice";
inline constexpr const char* kSpeechNoSound = "no_sound";
inline constexpr const char* kSpeechNoSoundMessage = "the system voice made no sound";

// Method channel of every engine, App's main window to host:
//   "getScreen"                       ()  -> list of "<i>. <name> [<w>x<h>]"
//   "createWindow"                    {"title", "fullscreen", "width", "height", "targetScreen"}
//                                         (each optional) -> true at once; the window follows
//   "connect"                         any -> {"height": real, "width": real} or false
//   "disconnect"                      any -> true when a window was released, else false
//   "destroyWindow"                   ()  -> true when a window existed, else false
//   "waitingTransferParametersReady"  ()  -> true once the audience window listens, false at 10 s
//   "sendParameters"                  {"action": text, "value": any} -> true when relayed
//   any other                             -> false
inline constexpr const char* kDisplayController = "displayController";
// Event channel of the main window: true (audience window shown), false (closed or released), or
// any other value: a message from App in the audience window, unchanged.
inline constexpr const char* kMonitorStateListener = "monitorStateListener";
// Event channel of the audience window: each "sendParameters" argument of the main window.
inline constexpr const char* kReceiveParametersListener = "receiveParametersListener";
// Method channel of the audience window, method "sendParameters": any value, relayed to the
// main window's "monitorStateListener"; true when relayed, false when nothing listens there.
inline constexpr const char* kSendParameters = "sendParameters";
inline constexpr long long kTransferReadyTimeoutMs = 10000;

}  // namespace lintra::shell_channels
