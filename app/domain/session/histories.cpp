/*
 * Keeps the stored rooms as shared pointers and converts the list from and to a JSON array. Rooms
 * are matched by filename. The changing methods edit this list in place, and those that return by
 * value hand back a copy whose entries point to the same rooms. No entry may be null, because the
 * methods dereference them unchecked.
 */
#include "app/domain/session/histories.h"

#include <algorithm>
#include <exception>

namespace lintra {

using namespace json_read;

Histories Histories::fromJson(const Json& list, const SessionEnv& env) {
    QList<std::shared_ptr<Session>> rooms;
    if (!list.is_array()) return Histories();
    for (const Json& e : list) {
        if (!e.is_object()) continue;
        // A missing key reads as null, so absent and null fields are skipped alike.
        if (member(e, "title").is_null() || member(e, "filename").is_null() || member(e, "chatColumns").is_null())
            continue;
        try {
            rooms.push_back(std::make_shared<Session>(Session::fromJson(e, env)));
        } catch (const std::exception&) {
            // One unreadable room never costs the others.
        }
    }
    return Histories(std::move(rooms));
}

Json Histories::toJson() const {
    Json out = Json::array();
    for (const auto& r : rooms_) out.push_back(r->toJson());
    return out;
}

Histories Histories::sort() {
    // Stable, so rooms with equal times keep their order.
    std::stable_sort(rooms_.begin(), rooms_.end(),
                     [](const auto& a, const auto& b) { return a->modifiedAt() > b->modifiedAt(); });
    return *this;
}

Histories Histories::upsertHistory(std::shared_ptr<Session> room) {
    for (auto& r : rooms_)
        if (r->filename() == room->filename()) {
            r = std::move(room);
            return *this;
        }
    rooms_.push_back(std::move(room));
    return *this;
}

Histories& Histories::updateHistory(std::shared_ptr<Session> room) {
    for (auto& r : rooms_)
        if (r->filename() == room->filename()) {
            r = std::move(room);
            break;
        }
    return *this;
}

Histories Histories::removeHistory(const Session& room) {
    // Copied first, because `room` may itself be destroyed by the removal.
    const QString name = room.filename();
    rooms_.removeIf([&](const auto& r) { return r->filename() == name; });
    return *this;
}

bool Histories::operator==(const Histories& o) const {
    if (rooms_.size() != o.rooms_.size()) return false;
    // Compares room contents, not pointers, and order counts.
    for (qsizetype i = 0; i < rooms_.size(); ++i)
        if (!(*rooms_[i] == *o.rooms_[i])) return false;
    return true;
}

}  // namespace lintra
