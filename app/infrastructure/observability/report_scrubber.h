#pragma once

#include "platform/error_report/error_report_types.h"

#include <QString>

namespace lintra {

// What leaves the device for the error-reporting service: credentials, e-mail addresses, phone and
// card numbers masked (scrubForRemote), and the value of every URL query parameter that reads as a
// token, key or signature (signed upload addresses, tokens in socket addresses).
QString scrubReportText(const QString& text);

// The client's two last-word callbacks.
Breadcrumb scrubBreadcrumb(Breadcrumb crumb);
ReportEvent scrubEvent(ReportEvent event);

// The event context that carries the UI toolkit's error details.
inline constexpr const char* kToolkitErrorContext = "toolkit_error";

}  // namespace lintra
