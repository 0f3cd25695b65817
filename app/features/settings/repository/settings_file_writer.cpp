/*
 * Turns a failed durable write from a returned outcome into a thrown SettingsSaveError, so a
 * caller that checks nothing still cannot take a failed save for a finished one.
 */
#include "app/features/settings/repository/settings_file_writer.h"

namespace lintra {

void writeFileAtomically(const QString& path, std::string_view bytes, bool ownerOnly) {
    const FileOutcome written = writeFileDurably(path, QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                                 DurableWrite{.ownerOnly = ownerOnly});
    if (!written.ok()) throw SettingsSaveError(written.message.toStdString(), written.code);
}

}  // namespace lintra
