/*
 * Turns a descriptor's item stream into a flat list of bit fields, then reads and builds reports
 * from that list. The parser walks the items once: global state carries on from item to item,
 * local state is dropped after each main item, and input, output and feature items append fields
 * at a running bit offset. Listing elements, decoding input and encoding output need only the
 * finished layout. No state is kept here between calls; the caller holds the output report
 * buffers, so several usages can build up in one report.
 */
#include "platform/hid/report_descriptor.h"

#include <algorithm>

namespace lintra::hid {

namespace {

// Stays in force across main items until an item replaces a member or a pop restores the whole
// struct.
struct Globals {
    std::uint32_t usagePage = 0;
    std::int32_t logicalMin = 0;
    std::int32_t logicalMax = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint8_t reportId = 0;
};

// Applies to the next main item only. The parser clears it after each one, collections included,
// so usages do not leak into a later field.
struct Locals {
    std::vector<std::uint32_t> usages;  // full 32-bit usages (page << 16 | id)
    std::optional<std::uint32_t> usageMin, usageMax;
    void clear() { *this = Locals{}; }
};

// Little-endian: bytes 34 12 give 0x1234. An item without data (n = 0) gives 0.
std::uint32_t unsignedOf(const std::uint8_t* p, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint32_t(p[i]) << (8 * i);
    return v;
}

// The item's size decides the sign bit: one byte FF is -1, while the two bytes FF 00 are 255.
std::int32_t signedOf(const std::uint8_t* p, int n) {
    const std::uint32_t v = unsignedOf(p, n);
    if (n == 1) return static_cast<std::int8_t>(v);
    if (n == 2) return static_cast<std::int16_t>(v);
    return static_cast<std::int32_t>(v);
}

// A usage without a page in its high half takes the page in force.
std::uint32_t fullUsage(std::uint32_t value, int size, std::uint32_t page) {
    // With page 0x0C in force, the short value 0xE9 becomes 0x000C00E9; a four-byte value already
    // carries its page.
    return size == 4 ? value : (page << 16) | (value & 0xFFFF);
}

// Bits count from the lowest bit of each byte, and the first bit read becomes bit 0 of the result.
// With start 1 and offset 10, reading begins at bit 2 of byte 2. Bits past the end of the data
// stay 0.
std::uint64_t bitsAt(const std::vector<std::uint8_t>& data, std::size_t start, std::uint32_t offset, std::uint32_t size) {
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < size && i < 32; ++i) {
        const std::size_t bit = offset + i;
        const std::size_t byte = start + bit / 8;
        if (byte >= data.size()) break;
        if (data[byte] >> (bit % 8) & 1) v |= std::uint64_t(1) << i;
    }
    return v;
}

// Two's complement at the field's own width: 8 bits of 0xFF are 255 - 256 = -1 when signed, 255
// otherwise.
std::int64_t valueOf(std::uint64_t raw, std::uint32_t size, bool isSigned) {
    if (!isSigned || size == 0 || size >= 64) return static_cast<std::int64_t>(raw);
    const std::uint64_t sign = std::uint64_t(1) << (size - 1);
    return (raw & sign) ? static_cast<std::int64_t>(raw) - (std::int64_t(1) << size) : static_cast<std::int64_t>(raw);
}

}  // namespace

ReportLayout parseReportDescriptor(const std::vector<std::uint8_t>& d) {
    ReportLayout out;
    Globals g;
    std::vector<Globals> stack;
    Locals l;
    int depth = 0;
    std::map<std::pair<int, std::uint8_t>, std::uint32_t> offsets;  // (kind, report id) -> bits so far
    std::size_t i = 0;
    while (i < d.size()) {
        const std::uint8_t prefix = d[i];
        if (prefix == 0xFE) {  // long item: skipped whole
            if (i + 2 >= d.size()) break;
            // Prefix, length byte and tag byte come before the data, so a length of 5 advances by
            // 8.
            i += 3 + d[i + 1];
            continue;
        }
        // The two low bits hold the data size, where code 3 stands for four bytes.
        const int size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + 1 + size > d.size()) break;
        const std::uint8_t* data = &d[i + 1];
        const std::uint32_t u = unsignedOf(data, size);
        // Dropping the size bits lets one case serve every data size: 0x75 and 0x76 both arrive as
        // 0x74.
        const std::uint8_t tag = prefix & 0xFC;
        i += 1 + size;
        switch (tag) {
            // Main items.
            case 0x80: case 0x90: case 0xB0: {
                const FieldKind kind = tag == 0x80 ? FieldKind::input : tag == 0x90 ? FieldKind::output : FieldKind::feature;
                const bool constant = u & 1;
                const bool variable = u & 2;
                // A reference, so the additions below advance the stored offset. Each kind and
                // report id counts from 0 on its own, because an input and an output report may
                // share an id yet are laid out separately.
                std::uint32_t& offset = offsets[{int(kind), g.reportId}];
                std::vector<std::uint32_t> usages = l.usages;
                if (l.usageMin && l.usageMax && *l.usageMax >= *l.usageMin && *l.usageMax - *l.usageMin < 0x10000) {
                    for (std::uint32_t x = *l.usageMin; x <= *l.usageMax; ++x) usages.push_back(x);
                }
                // Bounds the fields one item can add, and keeps each field within the 32 bits that
                // bitsAt reads. The parse ends here with the earlier fields.
                if (g.reportCount > 4096 || g.reportSize > 32) return out;
                if (variable) {
                    for (std::uint32_t n = 0; n < g.reportCount; ++n) {
                        ReportField f{kind, g.reportId, offset, g.reportSize, g.logicalMin, g.logicalMax, constant, false};
                        if (!usages.empty()) {
                            // When there are more fields than usages, the last usage repeats:
                            // three fields with usages A and B get A, B, B.
                            const std::uint32_t full = usages[std::min<std::size_t>(n, usages.size() - 1)];
                            f.usagePage = full >> 16;
                            f.usages = {full & 0xFFFF};
                        } else {
                            f.usagePage = g.usagePage;
                            // Without a usage the field is padding. Marking it constant makes the
                            // readers and the encoder pass over it, while the offset still moves
                            // past its bits.
                            f.constant = true;
                        }
                        out.fields.push_back(std::move(f));
                        offset += g.reportSize;
                    }
                } else {
                    for (std::uint32_t n = 0; n < g.reportCount; ++n) {
                        // Each array slot is a field of its own that carries the whole usage list,
                        // since any slot may select any of the usages.
                        ReportField f{kind, g.reportId, offset, g.reportSize, g.logicalMin, g.logicalMax, constant || usages.empty(), true};
                        f.usagePage = usages.empty() ? g.usagePage : usages.front() >> 16;
                        for (std::uint32_t full : usages) f.usages.push_back(full & 0xFFFF);
                        out.fields.push_back(std::move(f));
                        offset += g.reportSize;
                    }
                }
                l.clear();
                break;
            }
            case 0xA0:  // collection
                // Only an outermost collection adds its page, once per page. The page of its own
                // usage wins over the global one.
                if (depth == 0) {
                    const std::uint32_t page = !l.usages.empty() ? l.usages.front() >> 16 : g.usagePage;
                    if (std::find(out.topLevelPages.begin(), out.topLevelPages.end(), page) == out.topLevelPages.end())
                        out.topLevelPages.push_back(page);
                }
                ++depth;
                l.clear();
                break;
            case 0xC0:  // end collection
                // A surplus end item leaves the depth at 0, so the next collection still counts as
                // top-level.
                depth = std::max(0, depth - 1);
                l.clear();
                break;
            // Global items.
            case 0x04: g.usagePage = u; break;
            case 0x14: g.logicalMin = signedOf(data, size); break;
            case 0x24: g.logicalMax = size ? signedOf(data, size) : 0; break;
            case 0x74: g.reportSize = u; break;
            case 0x84:
                g.reportId = static_cast<std::uint8_t>(u);
                out.usesReportIds = true;
                break;
            case 0x94: g.reportCount = u; break;
            case 0xA4: stack.push_back(g); break;
            case 0xB4:
                // A pop without an earlier push leaves the globals unchanged.
                if (!stack.empty()) {
                    g = stack.back();
                    stack.pop_back();
                }
                break;
            // Local items.
            case 0x08: l.usages.push_back(fullUsage(u, size, g.usagePage)); break;
            // The page is joined on when the item is read, so a later usage page item does not
            // alter a bound already stored.
            case 0x18: l.usageMin = fullUsage(u, size, g.usagePage); break;
            case 0x28: l.usageMax = fullUsage(u, size, g.usagePage); break;
            default: break;
        }
    }
    return out;
}

std::vector<Element> ReportLayout::elements() const {
    std::vector<Element> out;
    std::set<std::tuple<int, std::uint32_t, std::uint32_t>> seen;
    std::uint32_t cookie = 0;
    for (const ReportField& f : fields) {
        if (f.constant) continue;
        for (std::uint32_t usage : f.usages) {
            // Array slots repeat the same usages, so a repeat is dropped here, before it can use
            // up a cookie.
            if (!seen.insert({int(f.kind), f.usagePage, usage}).second) continue;
            ElementType type = ElementType::feature;
            if (f.kind == FieldKind::output) type = ElementType::output;
            // Array usages only report selected or not, so they count as buttons just as one-bit
            // fields do.
            if (f.kind == FieldKind::input) type = (f.array || f.bitSize == 1) ? ElementType::inputButton : ElementType::inputMisc;
            out.push_back(Element{f.usagePage, usage, type, ++cookie});
        }
    }
    return out;
}

std::size_t ReportLayout::reportBytes(FieldKind kind, std::uint8_t reportId) const {
    std::uint32_t bits = 0;
    for (const ReportField& f : fields) {
        if (f.kind == kind && f.reportId == reportId) bits = std::max(bits, f.bitOffset + f.bitSize);
    }
    // Rounds up to whole bytes and adds the id byte: fields ending at bit 12 need 1 + 2 = 3 bytes.
    // With no matching field the result is 1.
    return 1 + (bits + 7) / 8;
}

std::map<std::pair<std::uint32_t, std::uint32_t>, std::int64_t> decodeInputReport(const ReportLayout& layout,
                                                                                  const std::vector<std::uint8_t>& report) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::int64_t> out;
    if (report.empty() && layout.usesReportIds) return out;
    const std::uint8_t id = layout.usesReportIds ? report[0] : 0;
    const std::size_t start = layout.usesReportIds ? 1 : 0;
    for (const ReportField& f : layout.fields) {
        if (f.kind != FieldKind::input || f.reportId != id || f.constant) continue;
        // A field the report is too short for is left out instead of being read as 0, which would
        // look like a release. With start 1, offset 8 and size 4, the report needs 3 bytes.
        if (start + (f.bitOffset + f.bitSize + 7) / 8 > report.size()) continue;
        const bool isSigned = f.logicalMin < 0;
        const std::int64_t v = valueOf(bitsAt(report, start, f.bitOffset, f.bitSize), f.bitSize, isSigned);
        if (!f.array) {
            // A non-constant variable field from the parser has exactly one usage, so front() is
            // valid.
            out[{f.usagePage, f.usages.front()}] = v;
            continue;
        }
        // Inserts 0 only where no entry exists, so a usage selected by an earlier slot keeps its
        // 1.
        for (std::uint32_t usage : f.usages) out.try_emplace({f.usagePage, usage}, 0);
        // With logicalMin 1, a slot value of 2 gives index 1, the second usage; a value of 0 gives
        // -1 and selects nothing.
        const std::int64_t index = v - f.logicalMin;
        if (index >= 0 && index < std::int64_t(f.usages.size()) && v <= f.logicalMax) {
            out[{f.usagePage, f.usages[std::size_t(index)]}] = 1;
        }
    }
    return out;
}

bool encodeOutputValue(const ReportLayout& layout, std::uint32_t usagePage, std::uint32_t usage, std::int64_t value,
                       std::map<std::uint8_t, std::vector<std::uint8_t>>& reports, std::uint8_t* reportId) {
    for (const ReportField& f : layout.fields) {
        if (f.kind != FieldKind::output || f.constant || f.array || f.usagePage != usagePage) continue;
        if (f.usages.empty() || f.usages.front() != usage) continue;
        std::vector<std::uint8_t>& r = reports[f.reportId];
        const std::size_t bytes = layout.reportBytes(FieldKind::output, f.reportId);
        // Growing fills with zeros and keeps the bytes already there.
        if (r.size() < bytes) r.resize(bytes, 0);
        r[0] = f.reportId;
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires.
        const std::int64_t clamped = std::clamp<std::int64_t>(value, f.logicalMin, std::max(f.logicalMin, f.logicalMax));
        const std::uint64_t raw = static_cast<std::uint64_t>(clamped);
        for (std::uint32_t b = 0; b < f.bitSize; ++b) {
            const std::size_t bit = f.bitOffset + b;
            std::uint8_t& byte = r[1 + bit / 8];
            const std::uint8_t mask = std::uint8_t(1u << (bit % 8));
            // Touches this field's bits only, so other usages in the same report keep what earlier
            // calls wrote.
            byte = (raw >> b & 1) ? (byte | mask) : (byte & ~mask);
        }
        if (reportId) *reportId = f.reportId;
        return true;
    }
    return false;
}

}  // namespace lintra::hid
