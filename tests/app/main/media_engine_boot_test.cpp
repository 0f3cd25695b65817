// The main window's start-up step that hands the media engine's errors to the window.

#include "app/main/media_engine_boot.h"
#include "tests/support/fake_scheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace lintra {
namespace {

TEST(MediaEngineBoot, EngineErrorsReachTheWindowUntilItsScopeEnds) {
    test::FakeScheduler scheduler;
    std::vector<VexaError> seen;
    auto scope = std::make_unique<Container>(scheduler);
    wireMediaEngineAtBoot(*scope);
    vexaErrorReporter(*scope).setVexaErrorSink([&](const VexaError& e) { seen.push_back(e); });

    media::VexaErrorParts parts;
    parts.osCode = 560227702;
    parts.origin = std::string("unit");
    const media::VexaError removed =
        media::VexaError::fromCode(media::VexaErrorCode::byMember("errDeviceRemoved").code, std::string("coreaudio-uid:m"), parts);
    media::VexaErrorReporter::instance().report(removed, "ActiveCaptureState");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].code.code, -302);
    EXPECT_EQ(seen[0].code.id, "err_device_removed");
    EXPECT_EQ(seen[0].deviceId, QStringLiteral("coreaudio-uid:m"));
    EXPECT_EQ(seen[0].osCode, 560227702);
    EXPECT_EQ(seen[0].origin, QStringLiteral("unit"));

    scope.reset();
    media::VexaErrorReporter::instance().report(removed, "ActiveCaptureState");  // nobody listens; nothing breaks
    EXPECT_EQ(seen.size(), 1u);
    media::VexaErrorReporter::instance().resetForTesting();
}

}  // namespace
}  // namespace lintra
