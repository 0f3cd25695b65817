#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>

namespace lintra {

// Keeps a recurring error from being captured again and again: an error is admitted when its key
// was not seen within the window. Every sighting restarts the window, so an error that keeps
// recurring more often than the window is admitted once. Owners log an admitted error at ERROR with
// the error object, a refused one with " bounded=<key>" and without it.
class ErrorReportBound {
public:
    static constexpr std::int64_t kWindowMs = 600'000;

    explicit ErrorReportBound(std::function<std::int64_t()> nowMs, std::int64_t windowMs = kWindowMs)
        : nowMs_(std::move(nowMs)), windowMs_(windowMs) {}

    bool admit(const std::exception& e);
    bool admit(const std::exception_ptr& e);

    // "<cause id>:<type name>", and ":<status>" for failures that carry an HTTP status.
    static QString keyOf(const std::exception& e);
    static QString keyOf(const std::exception_ptr& e);

private:
    bool admitKey(const QString& key);

    std::function<std::int64_t()> nowMs_;
    std::int64_t windowMs_;
    QHash<QString, std::int64_t> lastSeen_;
};

}  // namespace lintra
