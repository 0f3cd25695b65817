#pragma once
// What the CUT bindings dialog shows and does: the connected controllers, the last input, the
// stored bindings and the learning of a new one. While the dialog is open the router only
// observes: inputs show as the last input and trigger nothing.

#include "platform/state/state_holder.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace lintra {

class Container;
class CutInputRouter;

class CutBindingsDialogModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // Texts.
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString description READ description NOTIFY textsChanged)
    Q_PROPERTY(QString keyboardHint READ keyboardHint NOTIFY textsChanged)
    Q_PROPERTY(QString controllersTitle READ controllersTitle NOTIFY textsChanged)
    Q_PROPERTY(QString mappingsTitle READ mappingsTitle NOTIFY textsChanged)
    Q_PROPERTY(QString noMappingsText READ noMappingsText NOTIFY textsChanged)
    Q_PROPERTY(QString removeText READ removeText NOTIFY textsChanged)
    Q_PROPERTY(QString addText READ addText NOTIFY textsChanged)
    Q_PROPERTY(QString saveText READ saveText NOTIFY textsChanged)
    Q_PROPERTY(QString cancelText READ cancelText NOTIFY textsChanged)
    Q_PROPERTY(QString listenAgainText READ listenAgainText NOTIFY textsChanged)
    Q_PROPERTY(QString closeText READ closeText NOTIFY textsChanged)
    Q_PROPERTY(QString alreadyMappedText READ alreadyMappedText NOTIFY textsChanged)
    // Controllers: the failure line replaces the list while the controller input is down.
    Q_PROPERTY(bool controllersFailed READ controllersFailed NOTIFY controllersChanged)
    Q_PROPERTY(QString controllersNote READ controllersNote NOTIFY controllersChanged)
    Q_PROPERTY(QStringList controllerNames READ controllerNames NOTIFY controllersChanged)
    // The router.
    Q_PROPERTY(QString lastInputText READ lastInputText NOTIFY routerChanged)
    Q_PROPERTY(bool learning READ learning NOTIFY routerChanged)
    Q_PROPERTY(bool learnPanelShown READ learnPanelShown NOTIFY routerChanged)
    Q_PROPERTY(QString promptText READ promptText NOTIFY routerChanged)
    Q_PROPERTY(QString learnedText READ learnedText NOTIFY routerChanged)
    Q_PROPERTY(bool learnedAlreadyMapped READ learnedAlreadyMapped NOTIFY routerChanged)
    Q_PROPERTY(bool saveEnabled READ saveEnabled NOTIFY routerChanged)
    // The stored bindings: {binding, label, keyboard}.
    Q_PROPERTY(QVariantList mappings READ mappings NOTIFY mappingsChanged)

public:
    explicit CutBindingsDialogModel(QObject* parent = nullptr);
    ~CutBindingsDialogModel() override;

    // Opens on this engine; QML does it when the dialog is made.
    void open(Container& c);
    void classBegin() override {}
    void componentComplete() override;

    QString title() const;
    QString description() const;
    QString keyboardHint() const;
    QString controllersTitle() const;
    QString mappingsTitle() const;
    QString noMappingsText() const;
    QString removeText() const;
    QString addText() const;
    QString saveText() const;
    QString cancelText() const;
    QString listenAgainText() const;
    QString closeText() const;
    QString alreadyMappedText() const;

    bool controllersFailed() const;
    QString controllersNote() const;
    QStringList controllerNames() const;

    QString lastInputText() const;
    bool learning() const;
    bool learnPanelShown() const;
    QString promptText() const;
    QString learnedText() const;
    bool learnedAlreadyMapped() const;
    bool saveEnabled() const;
    QVariantList mappings() const;

    Q_INVOKABLE void learn();
    Q_INVOKABLE void cancelLearning();
    Q_INVOKABLE void save();
    Q_INVOKABLE void remove(const QString& binding);
    // Ends configuration (also on destruction); the dialog calls it when it closes.
    Q_INVOKABLE void close();

signals:
    void textsChanged();
    void controllersChanged();
    void routerChanged();
    void mappingsChanged();
    // Learning has ended with a binding: the Save button takes the focus after this frame.
    void focusSaveRequested();

private:
    bool live() const { return c_ && life_ && *life_; }
    CutInputRouter* router() const;
    QStringList bindings() const;

    Container* c_ = nullptr;
    std::shared_ptr<bool> life_;
    bool open_ = false;
    bool wasLearning_ = false;
    Subscription routerSub_, settingsSub_, connectedSub_, errorSub_, localeSub_;
};

}  // namespace lintra
