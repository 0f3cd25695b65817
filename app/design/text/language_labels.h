#pragma once

#include "app/domain/language/language.h"
#include "platform/state/container.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lintra {

// A language's label in a style; `uiNative` names it in the interface locale's own words
// (its "languages.name.<code>" text), falling back to the English name.
QString localizedLanguageLabel(Container& engine, const QString& code,
                               LanguageLabelStyle style = LanguageLabelStyle::uiNative);

// The codes in language-picker order. With `uiNative` and a rank list for the interface locale:
// by that list, codes not in it after all listed ones, ties by the lower-cased localized label.
// Otherwise by the lower-cased label of the style.
QStringList sortedLanguagePickerCodes(Container& engine, const QStringList& codes,
                                      LanguageLabelStyle style = LanguageLabelStyle::uiNative);

// The picker ranks of an interface locale tag ("ja", "zh-TW"), or none for a locale without one.
std::optional<QStringList> languagePickerRanks(const QString& localeTag);

// Whether the interface locale in force is written right to left.
bool rtlUiLanguage(Container& engine);

// The paragraph direction of a text: none (the surrounding direction applies) unless the
// interface is right to left; then right to left when the text holds a Hebrew, Arabic, Syriac
// or Thaana character or an Arabic or Hebrew presentation form, else left to right.
std::optional<Qt::LayoutDirection> paragraphDirection(Container& engine, const QString& text);
std::optional<Qt::LayoutDirection> paragraphDirectionIn(bool rtlUi, const QString& text);

}  // namespace lintra
