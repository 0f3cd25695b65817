#pragma once
// The blank space kept under the last row of a list so the next line can appear in place
// without scrolling: the last row grows into it, and it regrows at the pace once that row is
// revealed. A visible row that gets shorter hands its lost height to it, so nothing moves.

#include "app/features/live_text/line_pace.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace lintra {

class BottomSlack : public LineMover {
public:
    using RowKey = std::optional<std::int64_t>;
    // `afterFrame` runs a callback once the current frame is done (a scale found while painting
    // relayouts then).
    explicit BottomSlack(std::function<void(std::function<void()>)> afterFrame = {});
    ~BottomSlack() override;

    void rows(int count, const std::function<RowKey(int)>& keyAt);
    bool keepsLine() const { return keepsLine_; }
    void setKeepsLine(bool on);
    LinePace* pace = nullptr;

    void noteRow(const void* row, RowKey key, double height);
    void forgetRow(const void* row);
    void rowResized(RowKey key, bool reaches, bool isLast, double delta);
    bool takeFresh(RowKey key);
    bool opensFresh() const;

    void noteCell(const void* cell, RowKey key, double extraLines);
    void forgetCell(const void* cell);
    void scaleCell(const void* cell, double scale);
    void noteTrim(const PaceKey& key);

    double extent() const { return extent_; }
    RowKey lastKey() const { return lastKey_; }
    double settle(bool measure);
    bool advance(double lines) override;
    std::function<void()> onChange;

    // For tests.
    double lineTarget() const { return lineTarget_; }
    double growStep() const { return growStep_; }

private:
    double leastRowLine() const;
    void withdrawFromPace();

    struct RowEntry {
        RowKey key;
        double height = 0;
    };
    struct CellEntry {
        RowKey key;
        double extra = 0;
        double scale = 1.0;
    };
    std::function<void(std::function<void()>)> afterFrame_;
    double extent_ = 0;
    bool keepsLine_ = false;
    double lineTarget_ = 0;
    std::map<const void*, RowEntry> rowHeights_;
    std::map<const void*, CellEntry> cellLines_;
    bool scalePending_ = false;
    bool snapNext_ = true;
    double growStep_ = 0;
    bool firstOpens_ = false;
    std::set<PaceKey> trimmed_;
    std::set<std::int64_t> fresh_;
    bool primed_ = false;
    RowKey lastKey_;
    std::int64_t maxKey_ = -1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lintra
