#pragma once
// The window's chooser of the application whose sound becomes an input. The host asks it with the
// applications that play sound now; the screen shows their names, and the user picks one or
// cancels. One showing at a time: a newer ask cancels the one still open. Until a screen shows the
// chooser (it says so with setViewAttached), every ask is refused at once, so a pick fails
// instead of waiting for a choice nobody can make.

#include "platform/picker/app_picker.h"
#include "platform/state/container.h"
#include "platform/toolkit/channels.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace lintra {

class AppAudioChooserController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool open READ open NOTIFY changed)
    Q_PROPERTY(QStringList names READ names NOTIFY changed)
    Q_PROPERTY(bool viewAttached READ viewAttached WRITE setViewAttached NOTIFY changed)
public:
    // Without an endpoint (a test, or a window without channels) nothing asks it.
    explicit AppAudioChooserController(std::optional<ChannelEndpoint> app);
    ~AppAudioChooserController() override;

    bool open() const { return pending_ != nullptr; }
    QStringList names() const;
    const std::vector<picker::PickedApplication>& candidates() const { return candidates_; }

    bool viewAttached() const { return viewAttached_; }
    // Detaching the last view cancels a showing still open.
    void setViewAttached(bool attached);

    // An index outside the list changes nothing.
    Q_INVOKABLE void choose(int index);
    Q_INVOKABLE void cancel();

signals:
    void changed();

private:
    struct Showing;
    QCoro::Task<CodecValue> ask(MethodCall call);
    void answer(std::optional<picker::PickedApplication> picked);

    std::optional<ChannelEndpoint> app_;
    std::vector<picker::PickedApplication> candidates_;
    std::shared_ptr<Showing> pending_;
    bool viewAttached_ = false;
};

extern const Provider<AppAudioChooserController> appAudioChooserProvider;

}  // namespace lintra
