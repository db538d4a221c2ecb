#include "output/rule_dedupe.h"

#include <cerrno>
#include <string>
#include <unordered_set>

#include "output/output_file.h"
#include "text/line_reader.h"
#include "ui/form_data.h"

namespace orvex {

namespace {

Text removeCarriageReturns(std::string_view text) {
    Text out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c != '\r') {
            out += c;
        }
    }
    return out;
}

}  // namespace

const Text& dedupeConfirmationText() {
    return gbkText(
        "********************************************************\r\n"
        "** 程序将自动清除优化iptbales规则里的重复规则 **\r\n"
        "** Orvex 项目网站: https://orvex.example.org/ **\r\n"
        "********************************************************");
}

const Text& dedupeConfirmationTitle() {
    return gbkText("  鹬鸮 Orvex Web Log Analysis Tool--KESTRA");
}

Text dedupeCompletionText(std::int64_t dropped, const std::filesystem::path& written) {
    return gbkText("** 所有优化操作完毕! **\r\n** 总共优化了: ") + integerToText(dropped) +
           gbkText(" 项重复项目 **\r\n** 更新后的文件路径: ") + fullPathText(written);
}

const Text& dedupeCompletionTitle() {
    return gbkText("** All operations completed **");
}

Text dedupeStoppedEarlyText(std::int64_t dropped, const std::filesystem::path& written,
                            std::int64_t line) {
    return dedupeCompletionText(dropped, written) + gbkText("\r\n** 注意: 读取在第 ") +
           integerToText(line) +
           gbkText(
               " 行提前结束 (遇到 0x00 或 0x1A 字节), 其后的内容未处理! **\r\n"
               "** Note: reading stopped early at line ") +
           integerToText(line) +
           gbkText(" (a 0x00 or 0x1A byte); the rest of the file was not processed. **");
}

const Text& dedupeStoppedEarlyTitle() {
    return gbkText("** Reading stopped early **");
}

UniqueLines readUniqueLines(const std::filesystem::path& file) {
    UniqueLines result;
    std::error_code error;
    if (std::filesystem::is_directory(file, error)) {
        result.error = std::make_error_code(std::errc::is_a_directory);
        return result;
    }
    {
        errno = 0;
        LineReader reader(file);
        if (!reader.isOpen()) {
            const int cause = errno != 0 ? errno : ENOENT;
            result.error = std::error_code(cause, std::generic_category());
            return result;
        }
        std::unordered_set<std::string> seenLines;
        std::string line;
        bool lastLineCut = false;  // the text ended inside the last line read
        while (reader.readLine(line)) {
            if (seenLines.insert(line).second) {
                result.text += line;
                result.text += '\n';
                ++result.linesKept;
            }
            ++result.linesRead;
            lastLineCut = reader.endOfText();
        }
        // A 0x00 or 0x1A byte ended the text. It counts as stopping early only when bytes
        // follow it: a lone end-of-file mark at the very end leaves nothing unread.
        if (reader.endOfText() && reader.position() + 1 < reader.fileLength()) {
            result.stoppedAtLine = lastLineCut ? result.linesRead : result.linesRead + 1;
        }
    }
    result.text = Text(trimBlanks(result.text));
    return result;
}

void dedupeRules(const Window& window) {
    if (window.dialogs.messageBox(dedupeConfirmationText(), kStyleYesNo,
                                  dedupeConfirmationTitle()) != kResultYes) {
        return;
    }
    // A cancelled dialog ends the command; it never falls back to a file chosen earlier,
    // which may well be the log.
    if (!window.dialogs.openFileDialog()) {
        return;
    }
    const std::filesystem::path chosen = window.controls.chosenFileName();
    if (chosen.empty()) {
        return;
    }
    const UniqueLines lines = readUniqueLines(chosen);
    if (lines.error) {
        // upiptables.sh is left as it was.
        window.dialogs.messageBox(readFailureText(chosen, lines.error), kStyleOk, fileErrorTitle());
        return;
    }
    std::filesystem::path written;
    if (const std::error_code error = writeOutputFile(outputFolder(window.dialogs), "upiptables.sh",
                                                      removeCarriageReturns(lines.text), written)) {
        window.dialogs.messageBox(writeFailureText(written, error), kStyleOk, fileErrorTitle());
        return;
    }
    // The number counts the lines this run dropped.
    const std::int64_t dropped = lines.linesRead - lines.linesKept;
    if (lines.stoppedAtLine > 0) {
        // upiptables.sh holds only what stands before the byte that ended the text: say so.
        window.dialogs.messageBox(dedupeStoppedEarlyText(dropped, written, lines.stoppedAtLine),
                                  kStyleOk, dedupeStoppedEarlyTitle());
        return;
    }
    window.dialogs.messageBox(dedupeCompletionText(dropped, written), kStyleOk,
                              dedupeCompletionTitle());
}

}  // namespace orvex
