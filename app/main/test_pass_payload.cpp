/*
 * Reads a pass payload from an inherited descriptor and runs it through a SignInFlow, selecting
 * the test gateway before the flow is created.
 */
#include "app/main/test_pass_payload.h"

#include "app/features/sign_in_flow/sign_in_flow.h"
#include "app/infrastructure/gateway/config/vexa_backend_config.h"
#include "app/infrastructure/runtime/app_runtime_role.h"

#include <unistd.h>

namespace lintra {

std::optional<QString> readTestPassPayload(const std::function<QString(const char*)>& env) {
    if (env("LINTRA_TEST_RUN") != QLatin1String("1")) return std::nullopt;
    bool ok = false;
    // An unset or non-numeric variable leaves `ok` false, so nothing is read.
    const int fd = env("LINTRA_TEST_PASS_FD").toInt(&ok);
    if (!ok || fd < 3) return std::nullopt;  // never the standard streams
    QByteArray bytes;
    char buffer[512];
    // The size is checked before each read, so at exactly 4096 bytes one more read follows, which
    // tells a full payload from an oversized one; at most 4096 + 512 = 4608 bytes are held.
    while (bytes.size() <= kTestPassPayloadMaxBytes) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    const QString text = QString::fromUtf8(bytes).trimmed();
    // The limit counts raw bytes, before trimming: 4097 are refused even if the last is a newline.
    if (text.isEmpty() || bytes.size() > kTestPassPayloadMaxBytes) return std::nullopt;
    return text;
}

QCoro::Task<> handTestPassPayload(Container& c) {
    // The harness's gateway runs on this machine; the pass goes to it, never to a real one.
    if (qEnvironmentVariable("LINTRA_TEST_RUN") == QLatin1String("1")) {
        const QString gateway = qEnvironmentVariable("LINTRA_TEST_GATEWAY_URL");
        if (!gateway.isEmpty() && !credentialTransportRefusal(gateway))
            c.read(gatewayEnvironmentProvider).select({QStringLiteral("test"), gateway});
    }
    const auto payload = readTestPassPayload([](const char* name) { return qEnvironmentVariable(name); });
    if (!payload) co_return;
    // The coroutine's frame keeps the flow alive across the await; `c` is only a reference and
    // must outlive the task.
    auto flow = std::make_shared<SignInFlow>(c, SignInSurface{});
    auto signing = flow->envProcess(*payload);
    co_await std::move(signing);
}

}  // namespace lintra
