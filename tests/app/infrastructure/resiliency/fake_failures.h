/*
 * Exceptions and a random source with fixed answers, for driving failure handling in tests. What a
 * failure can tell is set by the capability interfaces it derives from, and what it does tell by
 * its constructor arguments, which the overrides hand back unchanged. Optional facts a test leaves
 * out come back as nullopt. ScriptedRandom replaces chance with listed values, so results computed
 * from it can be checked exactly.
 */
#pragma once

// Failure types shaped like the gateway client's, for tests of the failure policy and its users.

#include "app/infrastructure/resiliency/failure_capabilities.h"
#include "app/infrastructure/resiliency/random_source.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace lintra::test {

// An HTTP call to the gateway failed: status, code, category, meta and retry-after.
class FakeBackendFailure : public std::runtime_error,
                           public HttpStatusCarrier,
                           public GatewayCodeCarrier,
                           public GatewayMetaCarrier,
                           public RetryAfterCarrier {
public:
    // Status has no default, so a test must pass nullopt itself for a call that brought none. The
    // what() text is fixed; failures differ by these values.
    explicit FakeBackendFailure(std::optional<int> status, std::optional<QString> code = std::nullopt,
                                std::optional<GatewayErrorCategory> category = std::nullopt,
                                std::optional<GatewayMeta> meta = std::nullopt,
                                std::optional<std::chrono::milliseconds> retryAfter = std::nullopt)
        : std::runtime_error("backend failure"), status_(status), code_(std::move(code)), category_(category),
          meta_(std::move(meta)), retryAfter_(retryAfter) {}
    std::optional<int> statusCode() const override { return status_; }
    std::optional<QString> gatewayCode() const override { return code_; }
    std::optional<GatewayErrorCategory> gatewayCategory() const override { return category_; }
    std::optional<GatewayMeta> gatewayMeta() const override { return meta_; }
    std::optional<std::chrono::milliseconds> retryAfter() const override { return retryAfter_; }

private:
    std::optional<int> status_;
    std::optional<QString> code_;
    std::optional<GatewayErrorCategory> category_;
    std::optional<GatewayMeta> meta_;
    std::optional<std::chrono::milliseconds> retryAfter_;
};

// Sign-in or token refresh failed.
class FakeAuthFailure : public std::runtime_error,
                        public HttpStatusCarrier,
                        public GatewayCodeCarrier,
                        public SignInFailureHint {
public:
    explicit FakeAuthFailure(std::optional<int> status, std::optional<QString> code = std::nullopt)
        : std::runtime_error("auth failure"), status_(status), code_(std::move(code)) {}
    std::optional<int> statusCode() const override { return status_; }
    std::optional<QString> gatewayCode() const override { return code_; }
    // GatewayCodeCarrier asks for code and category together, so this must be answered although a
    // sign-in failure here has no category to give.
    std::optional<GatewayErrorCategory> gatewayCategory() const override { return std::nullopt; }

private:
    std::optional<int> status_;
    std::optional<QString> code_;
};

// A socket-level failure of an invocation.
class FakeSocketFailure : public std::runtime_error,
                          public GatewayCodeCarrier,
                          public GatewayMetaCarrier,
                          public RetriableHint {
public:
    // The type has no HttpStatusCarrier base, so there is no status to ask for; whether a retry
    // makes sense is stated outright by the required first argument.
    explicit FakeSocketFailure(bool retriable, std::optional<QString> code = std::nullopt,
                               std::optional<GatewayErrorCategory> category = std::nullopt,
                               std::optional<GatewayMeta> meta = std::nullopt)
        : std::runtime_error("socket failure"), retriable_(retriable), code_(std::move(code)), category_(category),
          meta_(std::move(meta)) {}
    bool retriable() const override { return retriable_; }
    std::optional<QString> gatewayCode() const override { return code_; }
    std::optional<GatewayErrorCategory> gatewayCategory() const override { return category_; }
    std::optional<GatewayMeta> gatewayMeta() const override { return meta_; }

private:
    bool retriable_;
    std::optional<QString> code_;
    std::optional<GatewayErrorCategory> category_;
    std::optional<GatewayMeta> meta_;
};

// The gateway link could not connect.
class FakeConnectFailure : public std::runtime_error, public RetriableHint, public NetworkConnectHint {
public:
    FakeConnectFailure() : std::runtime_error("connect failed") {}
    bool retriable() const override { return true; }
};

// Overrides nothing: the CancellationHint base alone marks it, so it is recognised by type and not
// by a value.
class FakeCancelled : public std::runtime_error, public CancellationHint {
public:
    FakeCancelled() : std::runtime_error("cancelled") {}
};

// Returns the values it is given, in turn (the last one again when they run out).
class ScriptedRandom final : public RandomSource {
public:
    // The list needs at least one value, since nextUnit indexes up to its size minus one.
    explicit ScriptedRandom(std::vector<double> units = {0.0}, bool intHigh = false)
        : units_(std::move(units)), intHigh_(intHigh) {}
    double nextUnit() override {
        // With units {0.1, 0.9} the index runs 0, 1, 1, so three calls give 0.1, 0.9, 0.9.
        const double v = units_[std::min(next_, units_.size() - 1)];
        ++next_;
        return v;
    }
    // Takes nothing from units_, so integer draws do not shift the script. The upper bound itself
    // can come back: nextInt(3, 9) gives 9 with intHigh_ set, otherwise 3.
    std::int64_t nextInt(std::int64_t lo, std::int64_t hi) override {
        lastBounds = {lo, hi};
        return intHigh_ ? hi : lo;
    }
    // Range of the latest nextInt call, for tests to check; {-1, -1} until there is one.
    std::pair<std::int64_t, std::int64_t> lastBounds{-1, -1};

private:
    std::vector<double> units_;
    std::size_t next_ = 0;
    bool intHigh_;
};

}  // namespace lintra::test
