/*
 * Builds the parallel value and label lists behind the column menu's dropdowns, and turns a pick
 * in one back into the change to apply. Nothing is stored here: the builders return a fresh menu,
 * and the pick functions return an empty result when there is nothing to change. An index must
 * mean the same entry in every list of a menu, so each entry is appended to all of them together.
 */
#include "app/features/column_chrome/menu_rows.h"

#include <algorithm>

namespace lintra {

QString languageButtonText(const QString& label, bool languageAuto, const QString& autoText) {
    if (!languageAuto) return label;
    // With automatic text "Auto", the label "French" gives "Auto (French)", while the placeholder
    // "-" gives plain "Auto".
    return label == QLatin1String("-") ? autoText : autoText + QStringLiteral(" (") + label + u')';
}

LanguageMenu languageMenu(const QList<LanguageChoice>& choices, const QString& current, bool languageAuto,
                          const QString& autoText) {
    LanguageMenu m;
    // Stays "-" when no choice carries the current code. The loop runs on past a match, so among
    // duplicate codes the last label wins.
    QString currentLabel = QStringLiteral("-");
    for (const LanguageChoice& c : choices)
        if (c.code == current) currentLabel = c.label;
    m.values << kLanguageAutoValue;
    m.labels << languageButtonText(currentLabel, true, autoText);
    // The fixed word "auto" keeps this entry findable by that word whatever autoText says.
    m.search << QStringLiteral("auto ") + autoText + u' ' + currentLabel;
    for (const LanguageChoice& c : choices) {
        m.values << c.code;
        m.labels << c.label;
        m.search << c.search;
    }
    m.selected = languageAuto ? kLanguageAutoValue : current;
    return m;
}

LanguagePick languagePicked(const QString& value, const QString& current, bool languageAuto, bool canSwitchAuto) {
    if (value == kLanguageAutoValue) {
        // The automatic entry is the shown choice already: nothing changes (its switch turns it off).
        if (languageAuto || !canSwitchAuto) return {};
        return {LanguagePick::setAuto, true, {}};
    }
    if (value == current) return {};
    return {LanguagePick::setLanguage, false, value};
}

LanguagePick languageAutoSwitched(bool on, bool languageAuto, bool canSwitchAuto) {
    if (!canSwitchAuto || on == languageAuto) return {};
    return {LanguagePick::setAuto, on, {}};
}

QString languageAutoStatusText(const QString& candidateLabel, int count, int needed) {
    return candidateLabel + u' ' + QString::number(count) + u'/' + QString::number(needed);
}

QString inputChoiceKey(const QString& deviceId, int channel) { return deviceId + u'#' + QString::number(channel); }

QList<InputChoice> columnInputChoices(const QList<InputChoice>& options, const QString& deviceId, int channel,
                                      const QString& sourceDisplayName, const QString& noInputLabel) {
    const QString key = inputChoiceKey(deviceId, channel);
    // Inputs are compared by key, so an option counts as the current one even if its label
    // differs: device "mic" on channel 2 is "mic#2" in both.
    const bool offered = std::any_of(options.begin(), options.end(),
                                     [&](const InputChoice& o) { return inputChoiceKey(o.deviceId, o.channel) == key; });
    if (offered) return options;
    QList<InputChoice> out;
    out << InputChoice{channel, deviceId, sourceDisplayName.isEmpty() ? noInputLabel : sourceDisplayName};
    out << options;
    return out;
}

std::optional<InputChoice> inputPicked(const QList<InputChoice>& choices, const QString& key, const QString& currentKey) {
    if (key == currentKey) return std::nullopt;
    for (const InputChoice& o : choices)
        if (inputChoiceKey(o.deviceId, o.channel) == key) {
            InputChoice picked = o;
            // An entry without a device carries display text such as the no-input label, which
            // must not be returned as the name of a source.
            if (picked.deviceId.isEmpty()) picked.label.clear();
            return picked;
        }
    return std::nullopt;
}

PersonaMenu personaMenu(const std::optional<QList<PersonaChoice>>& personas, const QString& current,
                        const QString& inheritLabel) {
    PersonaMenu m;
    m.values << QString();
    m.labels << inheritLabel;
    if (personas) {
        QList<PersonaChoice> sorted = *personas;
        // Sorts a copy, leaving the caller's list as it was. Labels that differ only in case keep
        // their loaded order.
        std::stable_sort(sorted.begin(), sorted.end(), [](const PersonaChoice& a, const PersonaChoice& b) {
            return a.label.compare(b.label, Qt::CaseInsensitive) < 0;
        });
        for (const PersonaChoice& p : sorted) {
            m.values << p.id;
            m.labels << p.label;
        }
    }
    // While the list is absent, or when it lacks the current persona, the id stands in as its own
    // label so the selection still has an entry.
    if (!current.isEmpty() && !m.values.contains(current)) {
        m.values << current;
        m.labels << current;
    }
    m.selected = m.values.contains(current) ? current : QString();
    return m;
}

std::optional<QString> personaPicked(const PersonaMenu& menu, const QString& id) {
    if (id == menu.selected || !menu.values.contains(id)) return std::nullopt;
    return id;
}

QString shownLabel(const QStringList& values, const QStringList& labels, const QString& value) {
    const int at = int(values.indexOf(value));
    // The second test covers a label list shorter than the value list.
    return at < 0 || at >= labels.size() ? QStringLiteral("-") : labels[at];
}

}  // namespace lintra
