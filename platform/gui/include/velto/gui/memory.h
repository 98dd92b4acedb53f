// Per-id memory of typed values, in two sections: temporary (lives until it
// is cleared or the window closes) and persisted (written into the stored
// state by the shell's "persist toolkit memory" step and read back at the next
// start). Also the tag stack of nested areas and the rectangles widgets
// recorded during the previous pass.
#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "velto/gui/input.h"

namespace velto::gui {

using Id = std::uint32_t;  // ImGuiID

// Values that survive a restart.
using PersistedValue = std::variant<bool, std::int64_t, double, std::string, std::vector<double>>;

struct Rect {
    Vec2 min;
    Vec2 max;
};

class Memory {
public:
    // Temporary section: any copyable type, typed by the caller.
    template <class T>
    T* temp(Id id) {
        auto it = temp_.find(id);
        return it == temp_.end() ? nullptr : std::any_cast<T>(&it->second);
    }
    template <class T>
    T& temp_or_insert(Id id, T fallback = T{}) {
        auto it = temp_.find(id);
        if (it == temp_.end() || std::any_cast<T>(&it->second) == nullptr)
            it = temp_.insert_or_assign(id, std::any(std::move(fallback))).first;
        return *std::any_cast<T>(&it->second);
    }
    template <class T>
    void set_temp(Id id, T value) {
        temp_.insert_or_assign(id, std::any(std::move(value)));
    }
    void remove_temp(Id id) { temp_.erase(id); }
    void clear_temp() { temp_.clear(); }

    // Persisted section.
    const PersistedValue* persisted(Id id) const;
    template <class T>
    const T* persisted_as(Id id) const {
        const PersistedValue* v = persisted(id);
        return v ? std::get_if<T>(v) : nullptr;
    }
    void set_persisted(Id id, PersistedValue value) { persisted_.insert_or_assign(id, std::move(value)); }
    void remove_persisted(Id id) { persisted_.erase(id); }

    // Text form of the persisted section, and its reading. A text that does
    // not parse leaves the section empty and returns false.
    std::string serialize_persisted() const;
    bool restore_persisted(std::string_view text);

    // Tags of the nested areas being laid out.
    void push_tag(std::string tag) { tags_.push_back(std::move(tag)); }
    void pop_tag() {
        if (!tags_.empty()) tags_.pop_back();
    }
    const std::vector<std::string>& tags() const { return tags_; }

    // Rectangles recorded by widgets: those of the pass before this one.
    void record_rect(Id id, Rect rect) { rects_now_.insert_or_assign(id, rect); }
    std::optional<Rect> previous_rect(Id id) const;
    // Called by the frame driver when a pass ends.
    void end_pass();

private:
    std::unordered_map<Id, std::any> temp_;
    std::map<Id, PersistedValue> persisted_;
    std::vector<std::string> tags_;
    std::unordered_map<Id, Rect> rects_now_;
    std::unordered_map<Id, Rect> rects_before_;
};

}  // namespace velto::gui
