/*
 * Checks when readTestPassPayload hands over a payload and when it answers none. The environment
 * is a lookup lambda, so no process variable is touched. The first test passes real pipes, the
 * second only descriptor values that must be refused.
 */
#include "app/main/test_pass_payload.h"

#include <gtest/gtest.h>

#include <QMap>

#include <fcntl.h>
#include <unistd.h>

namespace lintra {
namespace {

// A pipe holding `text`, its write end closed: what the harness hands the application.
int pipeWith(const QByteArray& text) {
    // The text is written before anyone reads, so it must fit the pipe's buffer or the write
    // blocks.
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    (void)!::write(fds[1], text.constData(), size_t(text.size()));
    ::close(fds[1]);
    return fds[0];
}

TEST(TestPassPayload, IsReadOnlyInATestRunFromAnInheritedPipeOfBoundedSize) {
    const QByteArray payload = R"({"p":"pass-1","k":"key-1","n":"Ada"})";
    struct Case {
        const char* name;
        QByteArray content;
        bool testRun;
        bool expected;
    };
    // The first case adds a newline that the expected value lacks, so the reader has to drop it.
    const Case cases[] = {
        {"a test run", payload + "\n", true, true},
        {"not a test run", payload, false, false},
        {"empty pipe", "", true, false},
        {"more than a payload", QByteArray(kTestPassPayloadMaxBytes + 1, 'x'), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = pipeWith(c.content);
        ASSERT_GE(fd, 3);
        QMap<QString, QString> env{{QStringLiteral("LINTRA_TEST_PASS_FD"), QString::number(fd)}};
        if (c.testRun) env.insert(QStringLiteral("LINTRA_TEST_RUN"), QStringLiteral("1"));
        const auto got = readTestPassPayload([&env](const char* name) { return env.value(QString::fromLatin1(name)); });
        EXPECT_EQ(got.has_value(), c.expected);
        if (c.expected) {
            EXPECT_EQ(*got, QString::fromUtf8(payload));
            EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed once read
        }
        // Without the test-run mark the descriptor is still open and remains the test's to close.
        if (!c.testRun) ::close(fd);
    }
}

TEST(TestPassPayload, NeverReadsTheStandardStreams) {
    // 0 to 2 are valid numbers but standard streams; "x" and the empty text are no numbers.
    for (const char* fd : {"0", "1", "2", "x", ""}) {
        SCOPED_TRACE(fd);
        const auto got = readTestPassPayload([fd](const char* name) {
            return QString::fromLatin1(qstrcmp(name, "LINTRA_TEST_RUN") == 0 ? "1" : fd);
        });
        EXPECT_FALSE(got.has_value());
    }
}

}  // namespace
}  // namespace lintra
