// The main window's form: its title, size, controls and list columns, as data that every
// window implementation builds itself from. Texts are given in UTF-8 here and converted to
// GBK once (`gbk()` members).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "text/gbk_text.h"

namespace orvex {

// The controls of the main window, by their form names.
enum class Control : int {
    选择框1,
    选择框2,
    选择框3,
    选择框4,
    编辑框1,
    导入_按钮,
    ip_按钮,
    按钮2,
    ip_按钮2,
    优化_按钮,
    About_按钮,
    ip_超级列表框,
    IP_编辑框,
    标签1,
    标签2,
    标签3,
    标签4,
    IP_通用对话框,
};
inline constexpr int kControlCount = static_cast<int>(Control::IP_通用对话框) + 1;

enum class ControlKind { CheckBox, LineEdit, TextEdit, Button, ListView, Label, FileDialog };

struct ControlForm {
    Control id;
    std::string_view name;  // form name, UTF-8
    ControlKind kind;
    int left, top, width, height;  // in the window's client area; 0 for the dialog
    std::string_view initialText;  // UTF-8
    bool initiallyEnabled;
};

struct ColumnForm {
    std::string_view title;  // UTF-8
    int width;
};

inline constexpr std::string_view kWindowTitle = " 鹬鸮 Orvex Web Log Analysis Tool--KESTRA";
inline constexpr int kWindowOuterWidth = 850;
inline constexpr int kWindowOuterHeight = 475;

// The columns of the visitor list, in their order.
inline constexpr int kAddressColumn = 0;    // "IP地址": the client address, the row's key
inline constexpr int kVisitsColumn = 1;     // "访问次数": the number of visits
inline constexpr int kLocationColumn = 2;   // "IP所在地址": the location
inline constexpr int kMethodColumn = 3;     // "协议模式": the request method
inline constexpr int kUserAgentColumn = 4;  // "User-Agent"
inline constexpr int kVisitorColumnCount = 5;

std::span<const ControlForm> formControls();
const ControlForm& controlForm(Control id);
std::optional<Control> controlByName(std::string_view utf8Name);
std::span<const ColumnForm> visitorListColumns();

// The same constant texts as GBK, converted once.
const Text& gbkText(std::string_view utf8Constant);

}  // namespace orvex
