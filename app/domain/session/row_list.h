/*
 * Stores Message rows in blocks of 64 behind a list-like interface. Row i is found by arithmetic
 * alone, which works because push_back fills the last block before it opens another and nothing
 * inserts or erases in the middle; removeIf builds a new list instead. Reads go through
 * std::as_const, since the non-const arrow of QSharedDataPointer detaches a shared block.
 * Iterators are read-only, so looping over the list copies no block, and a write goes through the
 * non-const operator[] or back().
 */
#pragma once

#include "app/domain/session/message.h"

#include <QList>
#include <QSharedData>
#include <QSharedDataPointer>

#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace lintra {

// A column's rows in arrival order, kept in blocks that copies share. A copy costs a pointer per
// block; the first write to a row after a copy duplicates only that row's block, so a room that
// is published while its newest cells stream costs what changed, not its length.
class RowList {
    // QSharedData carries the reference count. Detaching copy-constructs the block, so its rows,
    // up to 64, are copied together even when one changes.
    struct Block : QSharedData {
        std::vector<Message> rows;
    };

public:
    // A larger block makes the first write after a copy dearer; a smaller one means more pointers
    // to copy.
    static constexpr qsizetype kBlockRows = 64;
    using value_type = Message;
    using size_type = qsizetype;

    // Walks a block's rows by pointer and steps to the next block at its end.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Message;
        using difference_type = qsizetype;
        using pointer = const Message*;
        using reference = const Message&;

        const_iterator() = default;
        const_iterator(const RowList* list, qsizetype at) : list_(list), at_(at) { load(); }
        reference operator*() const { return *row_; }
        pointer operator->() const { return row_; }
        reference operator[](difference_type n) const { return (*list_)[at_ + n]; }
        const_iterator& operator++() {
            ++at_;
            // Inside a block only the pointer moves. Stepping from row 63 to 64 meets blockEnd_,
            // and load() finds the next block, or null at the end of the list.
            if (++row_ == blockEnd_) load();
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++*this;
            return was;
        }
        // Stepping back goes through load(), because an iterator at end() holds a null row_ that
        // can't be decremented.
        const_iterator& operator--() { return *this -= 1; }
        const_iterator operator--(int) {
            const_iterator was = *this;
            *this -= 1;
            return was;
        }
        const_iterator& operator+=(difference_type n) {
            at_ += n;
            load();
            return *this;
        }
        const_iterator& operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.at_ - b.at_; }
        // Only positions are compared, so both iterators must come from the same list.
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }

    private:
        // Position 130 gives block 2, row 2. A position outside the list, end() included, gets
        // null pointers. The pointers are cached, so an iterator doesn't follow a block that a
        // later write detaches.
        void load() {
            if (!list_ || at_ < 0 || at_ >= list_->size_) {
                row_ = blockEnd_ = nullptr;
                return;
            }
            const std::vector<Message>& rows = std::as_const(list_->blocks_)[at_ / kBlockRows]->rows;
            row_ = rows.data() + at_ % kBlockRows;
            blockEnd_ = rows.data() + rows.size();
        }
        const RowList* list_ = nullptr;
        qsizetype at_ = 0;
        const Message* row_ = nullptr;
        const Message* blockEnd_ = nullptr;
    };
    using iterator = const_iterator;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    RowList() = default;
    RowList(const QList<Message>& rows) {  // NOLINT: a list of rows is a column's rows
        for (const Message& m : rows) push_back(m);
    }
    RowList(std::initializer_list<Message> rows) {
        for (const Message& m : rows) push_back(m);
    }

    qsizetype size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }
    bool empty() const { return size_ == 0; }

    const Message& operator[](qsizetype i) const { return std::as_const(blocks_)[i / kBlockRows]->rows[size_t(i % kBlockRows)]; }
    // Writing copies the row's block when a copy of the list still shares it.
    Message& operator[](qsizetype i) { return blocks_[i / kBlockRows]->rows[size_t(i % kBlockRows)]; }
    const Message& at(qsizetype i) const { return (*this)[i]; }
    const Message& front() const { return (*this)[0]; }
    const Message& back() const { return (*this)[size_ - 1]; }
    Message& back() { return (*this)[size_ - 1]; }

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_reverse_iterator crbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator crend() const { return const_reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return crbegin(); }
    const_reverse_iterator rend() const { return crend(); }

    void push_back(Message m) {
        // A size that is a multiple of 64, zero included, means there is no block with room left.
        // The first row opens block 0 and the 65th opens block 1.
        if (size_ % kBlockRows == 0) {
            blocks_.push_back(QSharedDataPointer<Block>(new Block));
            blocks_.back()->rows.reserve(size_t(kBlockRows));
        }
        blocks_.back()->rows.push_back(std::move(m));
        ++size_;
    }
    void append(Message m) { push_back(std::move(m)); }
    // Does nothing: push_back reserves room one block at a time.
    void reserve(qsizetype) {}
    void clear() {
        blocks_.clear();
        size_ = 0;
    }

    // Keeps the rows that fail `drop`, in their order; the rows after the first dropped one are
    // laid into blocks anew.
    template <typename Drop>
    qsizetype removeIf(Drop drop) {
        qsizetype first = 0;
        while (first < size_ && !drop(std::as_const(*this)[first])) ++first;
        if (first == size_) return 0;
        RowList kept;
        // Rows before `first` are copied too, so the result shares no block with earlier copies.
        // `drop` sees the row at `first` twice and must answer the same both times.
        for (qsizetype i = 0; i < size_; ++i) {
            const Message& m = std::as_const(*this)[i];
            if (i < first || !drop(m)) kept.push_back(m);
        }
        const qsizetype removed = size_ - kept.size_;
        *this = std::move(kept);
        return removed;
    }

    QList<Message> toList() const {
        QList<Message> out;
        out.reserve(size_);
        for (const Message& m : *this) out.push_back(m);
        return out;
    }

    bool operator==(const RowList& o) const {
        if (size_ != o.size_) return false;
        for (qsizetype b = 0; b < blocks_.size(); ++b) {
            const auto& mine = std::as_const(blocks_)[b];
            const auto& theirs = std::as_const(o.blocks_)[b];
            // Equal sizes mean equal block layouts, so blocks pair up by index. A block both lists
            // share is equal without looking at its rows, which keeps comparing a copy with its
            // origin cheap.
            if (mine.constData() != theirs.constData() && mine->rows != theirs->rows) return false;
        }
        return true;
    }

private:
    QList<QSharedDataPointer<Block>> blocks_;
    qsizetype size_ = 0;
};

}  // namespace lintra
