// The check preloaded into the window and process tests stops a process at the release the crash
// on the threaded render loop comes from, and lets one that releases its faces at home run on.
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

struct Ended {
    QProcess::ExitStatus status;
    int code;
    QString err;
};

Ended probe(const char* mode) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", FONT_FACE_CHECK);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(FONT_FACE_PROBE, {mode, "/usr/share/fonts/truetype/noto/NotoSansArmenian-Regular.ttf",
                              "/usr/share/fonts/truetype/noto/NotoSansGeorgian-Regular.ttf"});
    EXPECT_TRUE(p.waitForFinished(60'000));
    return {p.exitStatus(), p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError())};
}

TEST(FontFaceCheck, StopsAProcessWhoseFaceIsReleasedOnAnotherThreadThanItsOwn) {
    const Ended other = probe("other");
    EXPECT_EQ(other.status, QProcess::CrashExit) << other.err.toStdString();
    EXPECT_TRUE(other.err.contains("font face fault: face Noto Sans Armenian")) << other.err.toStdString();
    EXPECT_TRUE(other.err.contains("QFreetypeFace")) << "the report names where the face went";

    const Ended same = probe("same");
    EXPECT_EQ(same.status, QProcess::NormalExit) << same.err.toStdString();
    EXPECT_EQ(same.code, 0);
    EXPECT_FALSE(same.err.contains("font face fault"));
}

}  // namespace
