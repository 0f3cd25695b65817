/*
 * Answers whether a settings fold is open and stores changes to it, using an in-memory map and,
 * while remembering is on, a saved one. Reads ask the saved map first; writes start from both maps
 * merged, so neither loses entries the other holds. VersionTapCounter separately counts taps and
 * flips the developer tools' visibility.
 */
#include "app/features/settings/panel_kit/menu_expansion.h"

#include "app/features/settings/state/setting_provider.h"
#include "app/infrastructure/logging/event_log.h"

namespace lintra {

bool MenuExpansion::remembering() const { return settings(engine_).state().rememberedSections.has_value(); }

StringKeyMap<bool> MenuExpansion::merged() const {
    StringKeyMap<bool> out = state();
    if (const auto& saved = settings(engine_).state().rememberedSections) {
        for (const auto& [k, v] : *saved) out.insert(k, v);
    }
    return out;
}

bool MenuExpansion::isOpen(const QString& foldId, bool initiallyOpen) const {
    if (const auto& saved = settings(engine_).state().rememberedSections) {
        if (auto v = saved->value(foldId)) return *v;
    }
    return state().value(foldId, initiallyOpen);
}

bool MenuExpansion::hasEntry(const QString& foldId) const {
    if (state().contains(foldId)) return true;
    const auto& saved = settings(engine_).state().rememberedSections;
    return saved && saved->contains(foldId);
}

void MenuExpansion::setOpen(const QString& foldId, bool open) {
    StringKeyMap<bool> next = merged();
    next.insert(foldId, open);
    setState(next);
    // The whole merged map is saved, so folds that had been only in memory are remembered too.
    if (remembering()) settings(engine_).setRememberedSections(next);
}

void MenuExpansion::remember(bool on) {
    StringKeyMap<bool> next = merged();
    // The merged folds must reach the in-memory state before the saved map is cleared, since some
    // of them may exist only there.
    setState(next);
    settings(engine_).setRememberedSections(on ? std::optional<StringKeyMap<bool>>(next) : std::nullopt);
}

const Provider<MenuExpansion> menuExpansionProvider{
    "menuExpansion", [](Container& c) { return std::make_unique<MenuExpansion>(c); }};

const Provider<DeveloperToolsVisibleNotifier> developerToolsVisibleProvider{
    "developerToolsVisible", [](Container&) { return std::make_unique<DeveloperToolsVisibleNotifier>(); }};

bool VersionTapCounter::tap() {
    ++count_;
    const EventLog events = EventLog::named(appLog(engine_), QStringLiteral("SubMenu-Advanced"));
    events.debug(QStringLiteral("VersionTap"), {{QStringLiteral("count"), logValue(count_)}});
    if (count_ < 5) return false;
    // Starting over makes the tenth tap toggle again; that one hides the tools, so it returns
    // false and logs no unlock.
    count_ = 0;
    const bool shown = engine_.read(developerToolsVisibleProvider).toggle();
    if (shown) events.info(QStringLiteral("AdvancedUnlocked"));
    return shown;
}

}  // namespace lintra
