#include "velto/gui/a11y.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace velto::gui {

std::string_view role_name(Role role) {
    switch (role) {
        case Role::Window: return "window";
        case Role::Group: return "group";
        case Role::Button: return "button";
        case Role::CheckBox: return "checkbox";
        case Role::ComboBox: return "combobox";
        case Role::Label: return "label";
        case Role::Link: return "link";
        case Role::List: return "list";
        case Role::ListItem: return "listitem";
        case Role::Menu: return "menu";
        case Role::MenuItem: return "menuitem";
        case Role::ProgressBar: return "progressbar";
        case Role::ScrollArea: return "scrollarea";
        case Role::Slider: return "slider";
        case Role::Tab: return "tab";
        case Role::TabList: return "tablist";
        case Role::TextInput: return "textinput";
        case Role::Dialog: return "dialog";
        case Role::Tooltip: return "tooltip";
        case Role::Image: return "image";
        case Role::Status: return "status";
        case Role::Unknown: break;
    }
    return "unknown";
}

A11yNode& A11yTree::add(A11yNode node) {
    if (node.parent == 0 && !parents_.empty() && parents_.back() != node.id) node.parent = parents_.back();
    if (A11yNode* existing = find(node.id)) {
        *existing = std::move(node);
        return *existing;
    }
    index_.emplace(node.id, building_.size());
    building_.push_back(std::move(node));
    return building_.back();
}

A11yNode* A11yTree::find(std::uint32_t id) {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &building_[it->second];
}

A11yNode* A11yTree::find_automation_id(std::string_view automation_id) {
    for (auto& n : building_)
        if (n.automation_id == automation_id) return &n;
    return nullptr;
}

void A11yTree::add_plugin(A11yPlugin plugin) {
    for (auto& p : plugins_) {
        if (p.name == plugin.name) {
            p = std::move(plugin);
            return;
        }
    }
    plugins_.push_back(std::move(plugin));
}

void A11yTree::reindex() {
    index_.clear();
    for (std::size_t i = 0; i < building_.size(); ++i) index_.insert_or_assign(building_[i].id, i);
}

void A11yTree::begin_pass() {
    building_.clear();
    index_.clear();
    parents_.clear();
    for (auto& p : plugins_)
        if (p.begin_pass) p.begin_pass(*this);
}

void A11yTree::end_pass() {
    for (auto& p : plugins_)
        if (p.end_pass) p.end_pass(*this);
    last_ = building_;
}

namespace {

void append_json_string(std::string& out, std::string_view s) {
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20)
                    out += fmt::format("\\u{:04x}", c);
                else
                    out += static_cast<char>(c);
        }
    }
    out += '"';
}

void append_opt_bool(std::string& out, const char* key, const std::optional<bool>& v) {
    if (!v) return;
    out += fmt::format(",\"{}\":{}", key, *v ? "true" : "false");
}

}  // namespace

std::string A11yTree::snapshot_json() {
    // The output hook sees the finished tree of the last pass.
    std::swap(building_, last_);
    reindex();
    for (auto& p : plugins_)
        if (p.output_hook) p.output_hook(*this);
    std::swap(building_, last_);
    reindex();

    std::string out = "{\"nodes\":[";
    bool first = true;
    for (const auto& n : last_) {
        if (!first) out += ',';
        first = false;
        out += fmt::format("{{\"id\":{},\"parent\":{},\"role\":\"{}\"", n.id, n.parent, role_name(n.role));
        out += ",\"label\":";
        append_json_string(out, n.label);
        if (!n.description.empty()) {
            out += ",\"description\":";
            append_json_string(out, n.description);
        }
        if (!n.value.empty()) {
            out += ",\"value\":";
            append_json_string(out, n.value);
        }
        out += ",\"automation_id\":";
        append_json_string(out, n.automation_id);
        out += fmt::format(",\"enabled\":{}", n.enabled ? "true" : "false");
        append_opt_bool(out, "selected", n.selected);
        append_opt_bool(out, "expanded", n.expanded);
        append_opt_bool(out, "checked", n.checked);
        if (n.focused) out += ",\"focused\":true";
        if (n.live_polite) out += ",\"live\":\"polite\"";
        if (n.labelled_by) out += fmt::format(",\"labelled_by\":{}", *n.labelled_by);
        out += fmt::format(",\"bounds\":[{},{},{},{}]}}", n.x, n.y, n.width, n.height);
    }
    out += "]}\n";
    return out;
}

bool A11yTree::write_snapshot(const std::filesystem::path& file) {
    const std::string text = snapshot_json();
    std::filesystem::path tmp = file;
    tmp += fmt::format(".{}.tmp", ::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

A11yNode& add_last_item_node(A11yTree& tree, Role role, std::string label, std::string automation_id) {
    A11yNode node;
    node.id = ImGui::GetItemID();
    node.role = role;
    node.label = std::move(label);
    node.automation_id = std::move(automation_id);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 size = ImGui::GetItemRectSize();
    node.x = min.x;
    node.y = min.y;
    node.width = size.x;
    node.height = size.y;
    ImGuiContext* g = ImGui::GetCurrentContext();
    node.focused = g && node.id != 0 && g->ActiveId == node.id;
    // Items drawn under BeginDisabled carry the disabled flag.
    node.enabled = !(g && (g->LastItemData.InFlags & ImGuiItemFlags_Disabled));
    return tree.add(std::move(node));
}

std::optional<std::filesystem::path> A11yTree::snapshot_file_from_env() {
    const char* v = std::getenv("VELTO_A11Y_SNAPSHOT");
    if (!v || !*v) return std::nullopt;
    return std::filesystem::path(v);
}

}  // namespace velto::gui
