#pragma once
// Which folds of the settings panel are open: a map kept in memory for the run, and, while
// remembering is on, the same map in the settings file ("rememberedSections").

#include "app/domain/settings/string_key_map.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QString>

namespace lintra {

class MenuExpansion : public StateHolder<StringKeyMap<bool>> {
public:
    explicit MenuExpansion(Container& engine) : engine_(engine) {}

    // The remembered entry when remembering is on and has one, else the in-memory one, else
    // the fold's own default.
    bool isOpen(const QString& foldId, bool initiallyOpen) const;
    // Whether either map holds an entry for the fold.
    bool hasEntry(const QString& foldId) const;
    bool remembering() const;

    void setOpen(const QString& foldId, bool open);
    // On: saves the folds as they are now; off: clears the saved map and keeps the folds open or
    // closed as they are for the rest of the run.
    void remember(bool on);

private:
    StringKeyMap<bool> merged() const;
    Container& engine_;
};
extern const Provider<MenuExpansion> menuExpansionProvider;

// The developer tools' visibility: false at every start, never saved.
class DeveloperToolsVisibleNotifier : public StateHolder<bool> {
public:
    DeveloperToolsVisibleNotifier() : StateHolder<bool>(false) {}
    bool toggle() {
        setState(!state());
        return state();
    }
};
extern const Provider<DeveloperToolsVisibleNotifier> developerToolsVisibleProvider;

// The taps on the version label of one opening of the panel: every fifth toggles the developer
// tools. Returns true when the tap revealed them.
class VersionTapCounter {
public:
    explicit VersionTapCounter(Container& engine) : engine_(engine) {}
    bool tap();
    int count() const { return count_; }
    void reset() { count_ = 0; }

private:
    Container& engine_;
    int count_ = 0;
};

}  // namespace lintra
