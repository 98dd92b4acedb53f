// Accessibility tree: widgets add one node each during a pass; the tree of
// the last completed pass can be written as a JSON snapshot (tests and the
// automation helpers read it). Plugins may rework the tree at pass ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velto/gui/input.h"

namespace velto::gui {

enum class Role : std::uint8_t {
    Window,
    Group,
    Button,
    CheckBox,
    ComboBox,
    Label,
    Link,
    List,
    ListItem,
    Menu,
    MenuItem,
    ProgressBar,
    ScrollArea,
    Slider,
    Tab,
    TabList,
    TextInput,
    Dialog,
    Tooltip,
    Image,
    Status,
    Unknown,
};
std::string_view role_name(Role role);

struct A11yNode {
    std::uint32_t id = 0;         // widget id
    std::uint32_t parent = 0;     // 0: the root
    Role role = Role::Unknown;
    std::string label;
    std::string description;
    std::string value;
    std::string automation_id;    // e.g. "cmd.view.zoom-in", "panel.pages", "status.zoom"
    bool enabled = true;
    std::optional<bool> selected;
    std::optional<bool> expanded;
    std::optional<bool> checked;
    bool focused = false;
    bool live_polite = false;     // announced when its label or value changes
    std::optional<std::uint32_t> labelled_by;
    float x = 0, y = 0, width = 0, height = 0;  // bounds in window pixels
};

class A11yTree;

// Something that reworks the tree: begin_pass when a pass starts, end_pass
// when it ends, output_hook just before a snapshot is taken.
struct A11yPlugin {
    std::string name;
    std::function<void(A11yTree&)> begin_pass;
    std::function<void(A11yTree&)> end_pass;
    std::function<void(A11yTree&)> output_hook;
};

class A11yTree {
public:
    // Adds a node to the pass being built; a second node with the same id
    // replaces the first. Returns the stored node for further changes (valid
    // until the next add).
    A11yNode& add(A11yNode node);
    A11yNode* find(std::uint32_t id);
    A11yNode* find_automation_id(std::string_view automation_id);
    const std::vector<A11yNode>& nodes() const { return building_; }
    // The tree of the last pass that ended.
    const std::vector<A11yNode>& last_pass() const { return last_; }

    // Parent given to nodes added without one.
    void push_parent(std::uint32_t id) { parents_.push_back(id); }
    void pop_parent() {
        if (!parents_.empty()) parents_.pop_back();
    }

    void add_plugin(A11yPlugin plugin);

    // Called by the frame driver.
    void begin_pass();
    void end_pass();

    // JSON form of the last completed pass: {"nodes":[{...},...]}.
    std::string snapshot_json();
    // Writes the snapshot to `file` through a temporary file renamed over it.
    bool write_snapshot(const std::filesystem::path& file);

    // The test switch: when the environment variable VELTO_A11Y_SNAPSHOT names
    // a file, the shell writes the snapshot there after every drawn frame.
    static std::optional<std::filesystem::path> snapshot_file_from_env();

private:
    void reindex();

    std::vector<A11yNode> building_;
    std::unordered_map<std::uint32_t, std::size_t> index_;  // id → position in building_
    std::vector<A11yNode> last_;
    std::vector<std::uint32_t> parents_;
    std::vector<A11yPlugin> plugins_;
};

// Adds a node for the ImGui item drawn last: its id and bounds come from
// ImGui, its focus from ImGui's active item. Call right after the widget.
A11yNode& add_last_item_node(A11yTree& tree, Role role, std::string label, std::string automation_id = {});

}  // namespace velto::gui
