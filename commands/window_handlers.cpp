/*
 * Copies two check boxes into flags that a running import reads, readies the threshold box for
 * typing and shows the About text.
 */
#include "commands/window_handlers.h"

namespace orvex {

// The import worker loads this flag for every line, so a click during an import applies from the
// next line handled.
void filterBoxClicked(ProgramState& state, const Window& window) {
    state.filterEnabled.store(window.controls.isChecked(Control::选择框1));
}

void geolocationBoxClicked(ProgramState& state, const Window& window) {
    state.geolocationEnabled.store(window.controls.isChecked(Control::选择框2));
}

// Emptying the box matters to the import command: with 选择框4 enabled and nothing typed, the next
// accepted log sets it to 100.
void thresholdBoxPressed(ProgramState&, const Window& window) {
    window.controls.setEditText(Control::编辑框1, Text());
    window.controls.setEnabled(Control::选择框4, true);
}

Text aboutText() {
    const std::string_view lines[] = {
        "********************************************************",
        "** 鹬鸮 Orvex Web Log Analysis Tool--KESTRA              **",
        "** Apache 访问日志分析: 访客列表, IP 定位, 报告与封禁规则 **",
        "** 作者: Orvex 开发组                                    **",
        "** 版权所有 (C) Orvex 开发组, 按 MIT 许可证发布          **",
        "** 网站: https://orvex.example.org                       **",
        "********************************************************",
    };
    Text text;
    for (const std::string_view line : lines) {
        // Breaks go only between lines, so the text does not end with one.
        if (!text.empty()) {
            text += "\r\n";
        }
        text += gbkText(line);
    }
    return text;
}

void showAbout(ProgramState&, const Window& window) {
    window.dialogs.messageBox(aboutText(), kStyleOk, gbkText(kWindowTitle));
}

}  // namespace orvex
