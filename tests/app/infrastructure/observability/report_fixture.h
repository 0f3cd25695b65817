/*
 * Builds the engine that the error-report tests run in: the reporter and the device id are
 * overridden with in-memory versions, then the log is opened in a temporary directory. A test
 * calls startReporting() and afterwards reads recorder, which stays null until the client factory
 * has run. The log records themselves are collected in records for comparison.
 */
#pragma once

#include "app/domain/clock/mono_clock.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/observability/device_id.h"
#include "app/infrastructure/observability/error_report_boot.h"
#include "app/infrastructure/observability/error_report_sink.h"
#include "app/infrastructure/observability/error_reporter.h"
#include "platform/error_report/recording_error_report_client.h"
#include "platform/keychain/memory_keychain.h"
#include "tests/support/fake_scheduler.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lintra::test {

// One engine with its log open, a recording error-report client and an in-memory keychain.
class ReportFixture : public ::testing::Test {
protected:
    void SetUp() override {
        c.overrideWith(errorReporterProvider, [this](Container&) {
            return std::make_unique<ErrorReporter>(s, [this] {
                auto client = std::make_unique<RecordingErrorReportClient>(s);
                // The reporter owns the client. This plain pointer only looks at it and must not
                // be used once the container has destroyed the reporter.
                recorder = client.get();
                return client;
            });
        });
        c.overrideWith(deviceIdProvider, [this](Container&) {
            return std::make_unique<DeviceId>([this] { return std::make_shared<KeychainSecretStore>(keychain); });
        });
        QCoro::waitFor(appLog(c).init("t", logLevel, {}, dir.path()));
        appLog(c).subscribe([this](const LogRecord& r) { records.push_back(r); });
    }

    // Starts reporting as the main window's boot does.
    void startReporting(QString deviceName = QStringLiteral("Front desk"), bool testLab = false,
                        AppRuntimeRole role = AppRuntimeRole::primary) {
        QCoro::waitFor(bootErrorReporting(c, [this] { ++rootRuns; }, std::move(deviceName), role, testLab,
                                          ErrorReportBootConfig{QStringLiteral("https://reports.example.invalid/in"), false}));
        ASSERT_NE(recorder, nullptr);
    }

    AppLogger logger(const char* name) { return appLog(c).get(QString::fromLatin1(name)); }

    // Read once in SetUp, so a derived fixture must change it before that runs, for instance in
    // its constructor.
    LogLevel logLevel = LogLevel::trace;
    // Declared before the container, which is built on it and must be destroyed first.
    FakeScheduler s;
    Container c{s};
    QTemporaryDir dir;
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    RecordingErrorReportClient* recorder = nullptr;
    std::vector<LogRecord> records;
    int rootRuns = 0;
};

}  // namespace lintra::test
