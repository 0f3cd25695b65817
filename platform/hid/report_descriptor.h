#pragma once
// What a HID report descriptor says about the reports of one interface: where each usage's value
// sits in which report, and how to read input reports and write output reports from that. Only
// what the headset monitor needs: inputs and outputs with their usages, variable and array fields.

#include "platform/hid/hid_manager.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace lintra::hid {

enum class FieldKind { input, output, feature };

struct ReportField {
    FieldKind kind = FieldKind::input;
    std::uint8_t reportId = 0;  // 0 when the descriptor names no report ids
    std::uint32_t bitOffset = 0;  // after the report id byte
    std::uint32_t bitSize = 0;
    std::int32_t logicalMin = 0;
    std::int32_t logicalMax = 0;
    bool constant = false;
    bool array = false;
    std::uint32_t usagePage = 0;
    // Variable: the one usage. Array: the usages a slot's value selects, from logicalMin on.
    std::vector<std::uint32_t> usages;
};

struct ReportLayout {
    std::vector<ReportField> fields;
    std::vector<std::uint32_t> topLevelPages;  // pages of the top-level collections, in order
    bool usesReportIds = false;

    // One element per (kind, page, usage), cookies numbered from 1 in descriptor order.
    std::vector<Element> elements() const;
    // The bytes of an output report (report id first, 0 without ids) long enough for every field.
    std::size_t reportBytes(FieldKind kind, std::uint8_t reportId) const;
};

// Malformed or truncated descriptors give the fields read up to the fault, never more.
ReportLayout parseReportDescriptor(const std::vector<std::uint8_t>& descriptor);

// (page, usage) -> value of every non-constant input usage that `report` carries; array usages
// are 1 while selected and 0 otherwise. `report` starts with the report id when the layout has them.
std::map<std::pair<std::uint32_t, std::uint32_t>, std::int64_t> decodeInputReport(const ReportLayout& layout,
                                                                                  const std::vector<std::uint8_t>& report);

// Writes `value` for the output usage into `report` (sized and id-prefixed by the caller or grown
// here); returns false when the layout has no such output.
bool encodeOutputValue(const ReportLayout& layout, std::uint32_t usagePage, std::uint32_t usage, std::int64_t value,
                       std::map<std::uint8_t, std::vector<std::uint8_t>>& reports, std::uint8_t* reportId);

}  // namespace lintra::hid
