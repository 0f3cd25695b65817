#include "app/features/log_upload/port/log_upload_port.h"

namespace lintra {

const Provider<LogUploadPort> logUploadPortProvider{"logUploadPort",
                                                    [](Container&) { return std::make_unique<LogUploadPort>(); }};

}  // namespace lintra
