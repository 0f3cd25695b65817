/*
 * Holds the fixed table of inks and answers lookups in it. An ink's enum value is its row number,
 * which gives its spec and name directly, while a name is found by scanning the rows.
 */
#include "app/design/ink_model/transcript_ink.h"

#include <array>

namespace lintra {
namespace {

struct Entry {
    TranscriptInk ink;
    const char* name;
    TranscriptInkSpec spec;
};

const std::array<Entry, kTranscriptInkCount>& entries() {
    // Rows must stand in enum order, because lookups index by value and do not check the ink
    // field: gilt is 2 and so reads the third row, 1100 ms with a split at 0.4. A new ink needs
    // its enum value, its row and a higher kTranscriptInkCount together.
    static const std::array<Entry, kTranscriptInkCount> all{{
        {TranscriptInk::fade, "fade", {450, 0.5, std::nullopt, false}},
        {TranscriptInk::quill, "quill", {900, 0.45, InkDecor::nib, true}},
        {TranscriptInk::gilt, "gilt", {1100, 0.4, InkDecor::flare, false}},
        {TranscriptInk::neon, "neon", {800, 0.35, InkDecor::trace, false}},
        {TranscriptInk::marker, "marker", {700, 0.5, std::nullopt, true}},
        {TranscriptInk::phosphor, "phosphor", {600, 0.3, InkDecor::flare, false}},
    }};
    return all;
}

}  // namespace

const TranscriptInkSpec& transcriptInkSpec(TranscriptInk ink) { return entries()[transcriptInkIndex(ink)].spec; }

int transcriptInkIndex(TranscriptInk ink) { return static_cast<int>(ink); }

std::optional<TranscriptInk> transcriptInkNamed(const QString& name) {
    for (const auto& e : entries()) {
        // The match is exact and case-sensitive, so "Gilt" finds nothing.
        if (name == QLatin1String(e.name)) return e.ink;
    }
    return std::nullopt;
}

QString transcriptInkName(TranscriptInk ink) { return QString::fromLatin1(entries()[transcriptInkIndex(ink)].name); }

}  // namespace lintra
