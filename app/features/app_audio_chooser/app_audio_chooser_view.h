#pragma once
// The chooser as the main window's sheet sees it. While the sheet exists in a window the
// controller counts as shown, so a pick waits for the user; once it goes, picks fail at once again.

#include "app/features/app_audio_chooser/app_audio_chooser.h"
#include "platform/state/state_holder.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace lintra {

class AppAudioChooserView : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool open READ open NOTIFY changed)
    Q_PROPERTY(QStringList names READ names NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY textsChanged)
    Q_PROPERTY(QString cancelText READ cancelText NOTIFY textsChanged)

public:
    explicit AppAudioChooserView(QObject* parent = nullptr);
    ~AppAudioChooserView() override;

    void classBegin() override {}
    // Attaches to the chooser of the engine whose window loads the sheet.
    void componentComplete() override;

    bool open() const { return chooser_ && chooser_->open(); }
    QStringList names() const { return chooser_ ? chooser_->names() : QStringList(); }
    QString title() const;
    QString emptyText() const;
    QString cancelText() const;

    Q_INVOKABLE void choose(int index);
    Q_INVOKABLE void cancel();

signals:
    void changed();
    void textsChanged();

private:
    Container* engine_ = nullptr;
    QPointer<AppAudioChooserController> chooser_;
    Subscription localeSub_;
};

}  // namespace lintra
