#pragma once

// Interface texts: the locales, their resolution, the per-engine current locale and the text tables.
#include "app/i18n/app_locale.h"
#include "app/i18n/locale_resolution.h"
#include "app/i18n/locale_settings.h"
#include "app/i18n/strings_en.h"
#include "app/i18n/text_value.h"
