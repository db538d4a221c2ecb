/*
 * Holds the main window's layout as two constant tables and hands out views of them, by position,
 * by control or by form name. The tables are fixed at compile time and need no locking. The one
 * changing state is the cache of converted texts in gbkText, which has its own mutex.
 */
#include "ui/form_data.h"

#include <map>
#include <mutex>
#include <string>

#include "text/encoding.h"

namespace orvex {

namespace {

using K = ControlKind;
using C = Control;

// Rows must stand in the order of the Control enum, because controlForm uses the enum value as the
// index: 按钮2 has the value 7 and is row 7, counted from 0.
constexpr std::array<ControlForm, kControlCount> kControls{{
    {C::选择框1, "选择框1", K::CheckBox, 8, 8, 72, 24, "是否过滤", true},
    {C::选择框2, "选择框2", K::CheckBox, 80, 8, 72, 24, "地理位置", true},
    {C::选择框3, "选择框3", K::CheckBox, 152, 8, 72, 24, "自动校准", true},
    {C::选择框4, "选择框4", K::CheckBox, 232, 8, 72, 24, "自动勾选", false},
    {C::编辑框1, "编辑框1", K::LineEdit, 304, 8, 128, 24, "大于此数自动勾选", true},
    {C::导入_按钮, "导入_按钮", K::Button, 436, 8, 48, 24, "..导入", true},
    {C::ip_按钮, "ip_按钮", K::Button, 486, 8, 72, 24, "校准IP位置", true},
    {C::按钮2, "按钮2", K::Button, 560, 8, 80, 24, "生成详细报告", true},
    {C::ip_按钮2, "ip_按钮2", K::Button, 640, 8, 96, 24, "iptables代码", true},
    {C::优化_按钮, "优化_按钮", K::Button, 736, 8, 64, 24, "优化规则", true},
    {C::About_按钮, "About_按钮", K::Button, 800, 8, 40, 24, "About", true},
    {C::ip_超级列表框, "ip_超级列表框", K::ListView, 3, 40, 837, 152, "", true},
    {C::IP_编辑框, "IP_编辑框", K::TextEdit, 3, 200, 837, 208, "", true},
    {C::标签1, "标签1", K::Label, 8, 416, 280, 20, "", true},
    {C::标签2, "标签2", K::Label, 296, 416, 160, 20, "", true},
    {C::标签3, "标签3", K::Label, 464, 416, 104, 20, "", true},
    {C::标签4, "标签4", K::Label, 568, 416, 272, 20, "", true},
    {C::IP_通用对话框, "IP_通用对话框", K::FileDialog, 0, 0, 0, 0, "", true},
}};

// The order must match the column constants in the header, such as kUserAgentColumn = 4 for the
// last row.
constexpr std::array<ColumnForm, kVisitorColumnCount> kColumns{{
    {"IP地址", 150},
    {"访问次数", 50},
    {"IP所在地址", 250},
    {"协议模式", 50},
    {"User-Agent", 350},
}};

}  // namespace

std::span<const ControlForm> formControls() {
    return kControls;
}

const ControlForm& controlForm(Control id) {
    return kControls[static_cast<std::size_t>(id)];
}

std::optional<Control> controlByName(std::string_view utf8Name) {
    for (const ControlForm& form : kControls) {
        if (form.name == utf8Name) {
            return form.id;
        }
    }
    return std::nullopt;
}

std::span<const ColumnForm> visitorListColumns() {
    return kColumns;
}

const Text& gbkText(std::string_view utf8Constant) {
    // Constants only: the set is small and fixed, so entries are never removed.
    static std::mutex mutex;
    // std::less<> lets find take the string_view without building a string. Map nodes never move,
    // so a returned reference stays valid while later texts are added.
    static std::map<std::string, Text, std::less<>> converted;
    // Held over both lookup and insertion, so two threads asking for the same new text convert it
    // once.
    std::lock_guard lock(mutex);
    auto it = converted.find(utf8Constant);
    if (it == converted.end()) {
        it = converted.emplace(std::string(utf8Constant), utf8ToGbk(utf8Constant)).first;
    }
    return it->second;
}

}  // namespace orvex
