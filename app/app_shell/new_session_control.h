#pragma once
// Starting a new room retires the live one, so the control asks twice: a tap arms it (and shows
// the confirm pill) for 3 s, a second tap, a tap on the pill or a double tap confirms.

#include "platform/toolkit/scheduler.h"

#include <QObject>

#include <functional>

namespace lintra {

inline constexpr int kNewSessionArmedMs = 3000;

class NewSessionControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool armed READ armed NOTIFY armedChanged)

public:
    // doubleTapIntervalMs: the toolkit's double-tap interval; a single tap acts once it has passed.
    NewSessionControl(Scheduler& scheduler, int doubleTapIntervalMs, std::function<void()> onArmed,
                      std::function<void()> onConfirm, QObject* parent = nullptr);

    bool armed() const { return armed_; }

    // A raw tap on the button: the second within the interval makes a double tap.
    Q_INVOKABLE void buttonTapped();
    Q_INVOKABLE void pillTapped();
    // A tap anywhere outside the button and the pill.
    Q_INVOKABLE void tappedOutside();

    void singleTap();
    void doubleTap();

signals:
    void armedChanged();

private:
    void setArmed(bool on);
    void confirm();

    int doubleTapIntervalMs_;
    std::function<void()> onArmed_;
    std::function<void()> onConfirm_;
    Timer pendingSingle_;
    Timer disarm_;
    bool armed_ = false;
};

}  // namespace lintra
