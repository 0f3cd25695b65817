#pragma once
// The context an engine error carries beside its code, written once for every record of an error:
// the host's wire record and the engine's own error value. Each list is in wire order; on the wire
// the device id stands between the two.

#include <cstdint>
#include <optional>
#include <string>

// What the operating system said, and where in the engine the error arose.
#define LINTRA_ERROR_OS_FIELDS(X)             \
    X(std::optional<std::int64_t>, osCode)    \
    X(std::optional<std::string>, osText)     \
    X(std::optional<std::string>, origin)

// The capture and the session the error befell.
#define LINTRA_ERROR_RUN_FIELDS(X)            \
    X(std::optional<std::string>, captureId)  \
    X(std::optional<std::string>, sessionId)

// One field of the lists, declared as a member of the record that carries it.
#define LINTRA_ERROR_FIELD(type, field) type field;
