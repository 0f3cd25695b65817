#pragma once
// Rooms for the dialogs' tests: the real session engine (scripted AI) writes two rooms into its
// temporary folder; the archive of them is what the imports read.

#include "app/features/exports/conversation_export.h"
#include "tests/app/features/session/session_test_support.h"

#include <QCoreApplication>

#include <functional>

namespace lintra::test {

// A session engine with two stored rooms (one filed, one live and flushed by every export).
struct TwoRooms {
    SessionRig rig{QStringList{QStringLiteral("en"), QStringLiteral("de")}};
    TwoRooms() {
        rig.c.read(exportIdentityProvider).deviceName = [](Container&) -> QCoro::Task<QString> { co_return QStringLiteral("Studio"); };
        rig.c.read(exportIdentityProvider).appVersion = [] { return QStringLiteral("2.1+77"); };
        auto& sp = rig.sp();
        runTask(sp.translate(0, QStringLiteral("hello, world"), rig.now() + 1), &rig.sched);
        rig.sched.advance(100);
        sp.newChat();
        rig.sched.advance(2'000);
        sp.addInterim(1, QStringLiteral("second room"), sp.freshTimestamp(rig.now()), false);
    }
    // The archive file of both rooms.
    QString archive() { return runTask(exportArchive(rig.c, QStringLiteral("two rooms")), &rig.sched).file; }
};

// Lets an engine's timers, its worker's answers and the event loop run until `done` holds (or a
// generous real-time limit for a loaded machine passes).
inline bool pumpUntil(FakeScheduler& sched, const std::function<bool()>& done) { return pumpUntil(done, &sched, 60000); }

}  // namespace lintra::test
