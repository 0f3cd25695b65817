#pragma once
// The main window's side of a row delete: it answers the confirmation with a dialog (shown by
// QML while `open`) and raises the undo notice as a toast, by installing itself into the
// engine's MessageDeletePrompts. The audience window never deletes, so there it installs nothing.

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>
#include <QtQml/qqmlparserstatus.h>

#include <memory>

namespace lintra {

class Container;
template <typename T>
class Completer;

class MessageDeletePrompt : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool open READ open NOTIFY openChanged FINAL)
    Q_PROPERTY(QString title READ title NOTIFY textsChanged FINAL)
    Q_PROPERTY(QString body READ body NOTIFY textsChanged FINAL)
    Q_PROPERTY(QString cancelText READ cancelText NOTIFY textsChanged FINAL)
    Q_PROPERTY(QString deleteText READ deleteText NOTIFY textsChanged FINAL)

public:
    explicit MessageDeletePrompt(QObject* parent = nullptr);
    // Installs at once into `engine` (tests and hosts without a QML engine).
    explicit MessageDeletePrompt(Container& engine, QObject* parent = nullptr);
    ~MessageDeletePrompt() override;

    void classBegin() override {}
    void componentComplete() override;

    bool open() const { return pending_ != nullptr; }
    QString title() const;
    QString body() const;
    QString cancelText() const;
    QString deleteText() const;

    // The dialog's answer: true deletes the row, false keeps it. Ignored while nothing is asked.
    Q_INVOKABLE void answer(bool yes);

    // A question the dialog will answer; a question still open is answered no.
    std::shared_ptr<Completer<bool>> ask();

signals:
    void openChanged();
    void textsChanged();

private:
    void attach(Container& c);
    QString text(const char* key) const;

    Container* c_ = nullptr;
    std::shared_ptr<Completer<bool>> pending_;
    QMetaObject::Connection localeWatch_;
};

}  // namespace lintra
