#pragma once

#include "app/domain/settings/value_equality.h"
#include "app/domain/text/text_form.h"

#include <QHash>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace lintra {

// A small map from text keys to values that keeps the order in which keys arrived (so a file is
// written back in the order it was read) while comparing by content, whatever the order.
template <typename V>
class StringKeyMap {
public:
    using Entry = std::pair<QString, V>;

    StringKeyMap() = default;
    StringKeyMap(std::initializer_list<Entry> entries) {
        for (const auto& e : entries) insert(e.first, e.second);
    }

    bool isEmpty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    bool contains(const QString& key) const { return find(key) != entries_.end(); }

    std::optional<V> value(const QString& key) const {
        auto it = find(key);
        return it == entries_.end() ? std::nullopt : std::optional<V>(it->second);
    }
    V value(const QString& key, const V& fallback) const {
        auto it = find(key);
        return it == entries_.end() ? fallback : it->second;
    }

    // Replaces the value of a present key in place, else appends the entry.
    void insert(const QString& key, V v) {
        if (auto it = index_.constFind(key); it != index_.constEnd()) {
            entries_[*it].second = std::move(v);
            return;
        }
        index_.insert(key, entries_.size());
        entries_.emplace_back(key, std::move(v));
    }
    bool remove(const QString& key) {
        auto it = index_.constFind(key);
        if (it == index_.constEnd()) return false;
        entries_.erase(entries_.begin() + std::ptrdiff_t(*it));
        index_.clear();
        for (std::size_t i = 0; i < entries_.size(); ++i) index_.insert(entries_[i].first, i);
        return true;
    }

    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    friend bool operator==(const StringKeyMap& a, const StringKeyMap& b) {
        if (a.size() != b.size()) return false;
        for (const auto& [k, v] : a.entries_) {
            auto it = b.find(k);
            if (it == b.entries_.end() || !settings_detail::sameValue(v, it->second)) return false;
        }
        return true;
    }

    // Independent of entry order, like equality.
    std::size_t hash() const {
        std::size_t h = 0;
        for (const auto& [k, v] : entries_) h += settings_detail::hashCombine(::qHash(k), settings_detail::valueHash(v));
        return h;
    }

private:
    typename std::vector<Entry>::const_iterator find(const QString& key) const {
        auto it = index_.constFind(key);
        return it == index_.constEnd() ? entries_.end() : entries_.begin() + std::ptrdiff_t(*it);
    }

    std::vector<Entry> entries_;
    QHash<QString, std::size_t> index_;  // key -> position in entries_
};

template <typename V>
QString textForm(const StringKeyMap<V>& map) {
    QString out = QStringLiteral("{");
    bool first = true;
    for (const auto& [k, v] : map) {
        if (!first) out += QStringLiteral(", ");
        first = false;
        out += k + QStringLiteral(": ") + textForm(v);
    }
    return out + QStringLiteral("}");
}

}  // namespace lintra
