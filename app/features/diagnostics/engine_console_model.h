#pragma once
// What the media engine console shows: every source the engine captures from, in the engine's
// order, with its channels (each with a level meter and an oscilloscope under the source's
// stores), and the capture of one application's sound as an extra source.

#include "app/features/audio/engine_port/audio_engine_port.h"
#include "app/features/diagnostics/viz_items.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace lintra {

// How the console reaches the engine: the audio listener's engine port, taken afresh each time
// (none while the main window's listener has not built one), and the listener's sources.
struct ConsoleEngineAccess {
    std::function<AudioEnginePort*()> engine;
    std::function<QCoro::Task<VexaAddResult>(AudioDevice device, QSet<int> channels)> ensureSource;
    std::function<bool()> appAudioSupported;
};
extern const Provider<ConsoleEngineAccess> consoleEngineAccessProvider;

// The channel rows of a source: its device's channel count (1 when unknown), 1 to 16.
int consoleChannelCount(const AudioDevice* device);
// "<device name>  (<count> ch)", or the source id without a device.
QString consoleSourceHeader(const QString& sourceId, const AudioDevice* device);

class MediaEngineConsoleModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString closeText READ closeText NOTIFY textsChanged)
    Q_PROPERTY(QString captureText READ captureText NOTIFY textsChanged)
    Q_PROPERTY(QString unavailableText READ unavailableText NOTIFY textsChanged)
    Q_PROPERTY(QString noSourcesText READ noSourcesText NOTIFY textsChanged)
    Q_PROPERTY(QString removeText READ removeText CONSTANT)
    Q_PROPERTY(bool available READ available NOTIFY sectionsChanged)
    Q_PROPERTY(bool captureOffered READ captureOffered NOTIFY sectionsChanged)
    Q_PROPERTY(bool picking READ picking NOTIFY pickingChanged)
    // {id, header, removable, hasStores, channels, stores}
    Q_PROPERTY(QVariantList sections READ sections NOTIFY sectionsChanged)

public:
    explicit MediaEngineConsoleModel(QObject* parent = nullptr);
    ~MediaEngineConsoleModel() override;

    void open(Container& c);
    void classBegin() override {}
    void componentComplete() override;

    QString title() const;
    QString closeText() const;
    QString captureText() const;
    QString unavailableText() const;
    QString noSourcesText() const;
    QString removeText() const { return QStringLiteral("Remove"); }
    bool available() const { return engine() != nullptr; }
    bool captureOffered() const;
    bool picking() const { return picking_; }
    QVariantList sections() const { return sections_; }

    Q_INVOKABLE void pickAppAudio();
    Q_INVOKABLE void removeSource(const QString& id);
    // Ends the subscription; the dialog calls it when it closes (and destruction does).
    Q_INVOKABLE void close();

signals:
    void textsChanged();
    void sectionsChanged();
    void pickingChanged();

private:
    bool live() const { return c_ && life_ && *life_; }
    AudioEnginePort* engine() const;
    void rebuild();
    QCoro::Task<> runPick();
    VizStores* storesFor(const QString& id);

    Container* c_ = nullptr;
    std::shared_ptr<bool> life_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    AudioEnginePort* subscribed_ = nullptr;
    media::Broadcast<media::Pulse>::ListenerId changesId_ = 0;
    bool picking_ = false;
    QVariantList sections_;
    QMap<QString, QPointer<VizStores>> stores_;
    Subscription localeSub_;
};

}  // namespace lintra
