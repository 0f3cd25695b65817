/*
 * Narrows the notices of all columns to one column and signals a change when that column's entry
 * differs. The state is read once at construction and followed by subscription.
 */
#include "app/features/audio/notices/utterance_discarded_toast_model.h"

namespace lintra {

namespace {
std::optional<DiscardNotice> entryOf(const DiscardNotices& notices, int column) {
    if (auto it = notices.constFind(column); it != notices.cend()) return *it;
    return std::nullopt;
}
}  // namespace

UtteranceDiscardedToastModel::UtteranceDiscardedToastModel(UtteranceDiscardedNotifier& notices, int column,
                                                           std::function<QString(const DiscardNotice&)> textOf,
                                                           QObject* parent)
    : QObject(parent), column_(column), textOf_(std::move(textOf)) {
    // Taken without a signal, since nobody can be connected yet.
    take(entryOf(notices.state(), column_));
    sub_ = notices.listen([this](const DiscardNotices& prev, const DiscardNotices& next) {
        const auto before = entryOf(prev, column_);
        const auto after = entryOf(next, column_);
        if (before == after) return;  // another column changed
        take(after);
        emit changed();
    });
}

void UtteranceDiscardedToastModel::take(const std::optional<DiscardNotice>& entry) {
    shown_ = entry.has_value();
    // An absent entry leaves the kept notice alone, so text and failure hold their values until
    // the next one.
    if (entry) kept_ = entry;
}

}  // namespace lintra
