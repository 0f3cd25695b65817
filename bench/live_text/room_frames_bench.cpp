// The frames a room of 4 columns at 1280 × 800 draws while it streams and once it has settled, with
// the desktop's motion on and off, offscreen on the software renderer in virtual time: the frames
// drawn, those that repainted nothing, how much of the window the others repainted (the bounds of
// their regions, which may reach past the window's edge), and the ticks of the animation clock
// beside them (see room_frames.h). A room of many rows keeps its first rows out of the list's reach.
//
// usage: room_frames_bench [on|off|both] [rows]   (motion off, then on, or only the one named;
//        the rows already in the room before it streams, 6 unless given)

#include "tests/app/features/conversation/room_frames.h"

#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(Lintra_ConversationPlugin)

namespace {

using namespace lintra;
using namespace lintra::test;

// Four columns take turns: each speaker's sentence grows a word every 100 ms, then lands its
// translations; then the room settles.
void run(bool reduced, int rows) {
    RoomFrames r(reduced);
    ConversationScene& scene = *r.scene;
    scene.fill(rows);
    for (int i = 0; i < 120; ++i) r.tick();
    Session& room = scene.room();
    const QList<int> ids = room.getColumnIds();
    FrameLedger ledger;
    r.ticks = 0;
    const QStringList words{"the", "harbour", "was", "quiet", "this", "morning", "and", "the", "boats", "came", "in"};
    for (int sentence = 0; sentence < 4; ++sentence) {
        const int speaker = ids[sentence % ids.size()];
        const std::int64_t ts = room.createdAt() + 10'000 + sentence * 1000;
        QString text;
        for (int w = 0; w < words.size(); ++w) {
            text += (w ? QStringLiteral(" ") : QString()) + words[w];
            room.updateSource(speaker, text, ts);
            for (int k = 0; k < 6; ++k) r.tick();
        }
        scene.utterance(speaker, ts, text);
        for (int k = 0; k < 60; ++k) r.tick();
    }
    const int streamTicks = r.ticks, streamFrames = ledger.frames, streamEmpty = ledger.empty;
    const double streamArea = ledger.area;
    for (int k = 0; k < 600; ++k) r.tick();  // settling
    const int settledFrames = ledger.frames;
    r.ticks = 0;
    for (int k = 0; k < 300; ++k) r.tick();
    std::printf("motion %s, %d rows before\n", reduced ? "off" : "on", rows);
    std::printf("  streaming  %4d ticks  %4d frames (%.2f a tick)  %4d of them repainting nothing (%.0f %%)\n", streamTicks,
                streamFrames, double(streamFrames) / streamTicks, streamEmpty,
                streamFrames ? 100.0 * streamEmpty / streamFrames : 0.0);
    std::printf("             a frame that repainted: %.0f %% of the window (its region's bounds)\n",
                streamFrames > streamEmpty ? 100.0 * streamArea / (streamFrames - streamEmpty) / (1280.0 * 800.0) : 0.0);
    std::printf("  settled    %4d ticks  %4d frames\n", r.ticks, ledger.frames - settledFrames);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    std::printf("room frames: 4 columns, 1280x800 offscreen (software), virtual time\n");
    const QByteArray only = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const int rows = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 6;
    if (only != "on") run(true, rows);
    if (only != "off") run(false, rows);
    return 0;
}
