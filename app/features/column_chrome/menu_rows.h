#pragma once
// What the column menu's special rows offer and what a choice in them does: the language
// selector with its automatic entry, the per-column input, the persona. A choice of the value
// already shown does nothing in every row.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lintra {

// ---- language selector ----
inline const QString kLanguageAutoValue = QStringLiteral("__vexa_language_auto__");

struct LanguageChoice {
    QString code;  // "" for no language
    QString label;
    QString search;
};

// The button's text: the label, or the automatic text with the label in parentheses.
QString languageButtonText(const QString& label, bool languageAuto, const QString& autoText);

struct LanguageMenu {
    QStringList values;  // the automatic entry, then the codes
    QStringList labels;
    QStringList search;
    QString selected;
};
LanguageMenu languageMenu(const QList<LanguageChoice>& choices, const QString& current, bool languageAuto,
                          const QString& autoText);

struct LanguagePick {
    enum Kind { nothing, setAuto, setLanguage } kind = nothing;
    bool on = false;  // setAuto
    QString code;     // setLanguage
};
// canSwitchAuto: the column has a language or is automatic already.
LanguagePick languagePicked(const QString& value, const QString& current, bool languageAuto, bool canSwitchAuto);
LanguagePick languageAutoSwitched(bool on, bool languageAuto, bool canSwitchAuto);

// "<label> <count>/<needed>"
QString languageAutoStatusText(const QString& candidateLabel, int count, int needed);

// ---- per-column input ----
struct InputChoice {
    int channel = -1;
    QString deviceId;
    QString label;
    bool operator==(const InputChoice&) const = default;
};
QString inputChoiceKey(const QString& deviceId, int channel);
// The options with, first, the column's current input when no option has its key.
QList<InputChoice> columnInputChoices(const QList<InputChoice>& options, const QString& deviceId, int channel,
                                      const QString& sourceDisplayName, const QString& noInputLabel);
// The input a chosen key gives the column, or none (the key shown already, or unknown).
std::optional<InputChoice> inputPicked(const QList<InputChoice>& choices, const QString& key, const QString& currentKey);

// ---- persona ----
struct PersonaChoice {
    QString id;
    QString label;
};
struct PersonaMenu {
    QStringList values;  // "" (room default) first
    QStringList labels;
    QString selected;
};
// `personas`: the loaded list, or none while loading or after an error.
PersonaMenu personaMenu(const std::optional<QList<PersonaChoice>>& personas, const QString& current,
                        const QString& inheritLabel);
// The id to store, or none when it is the one shown.
std::optional<QString> personaPicked(const PersonaMenu& menu, const QString& id);

// A dropdown's shown label: the label at the value's place, "-" when it is not offered.
QString shownLabel(const QStringList& values, const QStringList& labels, const QString& value);

}  // namespace lintra
