#pragma once
// The main window's side of the backdrop video: which address the window plays (the design's
// video at this display's frame rate, none while the camera is the backdrop), and the playhead
// reports of its backdrop, sent to the audience window as they come.

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/state/state_holder.h"

namespace lintra {

class Container;

class MainWindowBackdrop : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // "" when the design has no backdrop video or the camera fills the background.
    Q_PROPERTY(QString address READ address NOTIFY addressChanged)
public:
    explicit MainWindowBackdrop(QQuickItem* parent = nullptr);
    ~MainWindowBackdrop() override;
    void componentComplete() override;

    QString address() const { return address_; }
    // A report of the window's backdrop: sent to the audience window while it is linked.
    Q_INVOKABLE void report(const QString& url, qint64 positionMs);

    // Tests build it on an engine directly.
    void attach(Container& engine);

signals:
    void addressChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void refresh();

    Container* c_ = nullptr;
    QString address_;
    std::int64_t seq_ = 0;
    std::vector<Subscription> subs_;
    std::shared_ptr<bool> life_;
};

}  // namespace lintra
