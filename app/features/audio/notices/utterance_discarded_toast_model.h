#pragma once
// What one column's discard toast shows: the column's last notice, kept while the toast fades out
// after the notice expired, and whether the toast is shown.

#include "app/features/audio/notices/utterance_discarded_notifier.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace lintra {

class UtteranceDiscardedToastModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool failure READ failure NOTIFY changed)
public:
    static constexpr int kFadeMs = 180;

    // textOf: the notice's text in the interface locale with the column's settings.
    UtteranceDiscardedToastModel(UtteranceDiscardedNotifier& notices, int column,
                                 std::function<QString(const DiscardNotice&)> textOf, QObject* parent = nullptr);

    QString text() const { return kept_ ? textOf_(*kept_) : QString(); }
    bool shown() const { return shown_; }
    // A failure text is not scaled down to fit; it grows out of its slot.
    bool failure() const { return kept_ && kept_->isFailure(); }

signals:
    void changed();

private:
    void take(const std::optional<DiscardNotice>& entry);

    int column_;
    std::function<QString(const DiscardNotice&)> textOf_;
    std::optional<DiscardNotice> kept_;
    bool shown_ = false;
    Subscription sub_;
};

}  // namespace lintra
