#pragma once
// When and how the people at the screen are asked whether the assistant may use the location,
// and what the settings row shows. The sheet itself is shown by whoever registers a presenter.

#include "app/features/vexa_location/vexa_location.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lintra {

enum class VexaLocationSheetAnswer { agree, notNow };

struct VexaLocationSheetPresenter {
    // Completes with none when the sheet closed without an answer or could not open.
    std::function<QCoro::Task<std::optional<VexaLocationSheetAnswer>>()> show;
    std::function<bool()> canShow;
};
using VexaLocationSheetPresenterPtr = std::shared_ptr<const VexaLocationSheetPresenter>;

class VexaLocationSheetPresenterState : public StateHolder<VexaLocationSheetPresenterPtr> {
public:
    void set(VexaLocationSheetPresenterPtr p) { setState(std::move(p)); }
    void clear(const VexaLocationSheetPresenterPtr& p) {
        if (state() == p) setState(nullptr);
    }
};
extern const Provider<VexaLocationSheetPresenterState> vexaLocationSheetPresenterProvider;

// Registers the shell's presenter for as long as it lives. `openSheet` pushes the sheet's route and
// completes with its answer; `isTopRoute` says nothing lies over the main screen.
class VexaLocationSheetRegistrar {
public:
    using OpenSheet = std::function<QCoro::Task<std::optional<VexaLocationSheetAnswer>>()>;
    VexaLocationSheetRegistrar(Container& c, OpenSheet openSheet, std::function<bool()> isTopRoute);
    ~VexaLocationSheetRegistrar();
    bool sheetOpen() const { return open_ != nullptr; }

private:
    struct Open;
    static QCoro::Task<std::optional<VexaLocationSheetAnswer>> show(VexaLocationSheetRegistrar* self,
                                                                     std::shared_ptr<bool> alive);
    Container& c_;
    OpenSheet openSheet_;
    std::function<bool()> isTopRoute_;
    VexaLocationSheetPresenterPtr presenter_;
    std::shared_ptr<Open> open_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class VexaLocationFlow {
public:
    explicit VexaLocationFlow(Container& c);

    QCoro::Task<> askUnprompted(QString trigger);
    QCoro::Task<> askFromRow();
    void openSettings();
    void switchOff();
    bool isBusy() const { return busy_; }

private:
    bool mayAskUnprompted(const VexaLocationSheetPresenter& presenter, bool busyIsMine) const;
    QCoro::Task<> present(VexaLocationSheetPresenterPtr presenter, QString trigger);

    Container& c_;
    EventLog events_;
    bool busy_ = false;
};
extern const Provider<VexaLocationFlow> vexaLocationFlowProvider;

enum class VexaLocationRowCaption { none, deviceOff, permissionOff, restricted, permissionLost, agreeAgain, displayConnected };
enum class VexaLocationRowTap { nothing, switchOff, openSheet, openSettings };

struct VexaLocationRowState {
    bool on = false;
    VexaLocationRowCaption caption = VexaLocationRowCaption::none;
    VexaLocationRowTap tap = VexaLocationRowTap::nothing;
    bool operator==(const VexaLocationRowState&) const = default;
    QString toString() const;
};

VexaLocationRowState vexaLocationRowState(bool audienceDisplayActive, const LocationFacts& facts, bool held,
                                          bool assistantModeDisabled, bool asked);

}  // namespace lintra
