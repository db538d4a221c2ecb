#include "output/html_report.h"

#include <array>
#include <filesystem>

#include "output/output_file.h"
#include "ui/form_data.h"

namespace orvex {

namespace {

struct FooterLink {
    std::string_view url;
    std::string_view label;  // UTF-8
};

// Reference pages for the reader of a report: the firewall, the log format, the protocol
// and the address registries.
constexpr std::array<FooterLink, 6> kFooterLinks{{
    {"https://www.netfilter.org/documentation/", "netfilter/iptables 文档"},
    {"https://man7.org/linux/man-pages/man8/iptables.8.html", "iptables 手册"},
    {"https://httpd.apache.org/docs/current/logs.html", "Apache 日志文件"},
    {"https://httpd.apache.org/docs/current/mod/mod_log_config.html", "Apache 日志格式"},
    {"https://www.rfc-editor.org/rfc/rfc9110", "HTTP 语义 (RFC 9110)"},
    {"https://www.iana.org/numbers", "IANA 地址分配"},
}};

Text reportFooter() {
    Text footer = "<br><br>";
    for (std::size_t i = 0; i < kFooterLinks.size(); ++i) {
        if (i > 0) {
            footer += '|';
        }
        footer += "<a href=\"";
        footer += kFooterLinks[i].url;
        footer += "\" target=\"_blank\">";
        footer += gbkText(kFooterLinks[i].label);
        footer += "</a>";
    }
    return footer;
}

// The report is GBK and says so, so that every browser shows it right whatever its locale.
constexpr std::string_view kCharsetDeclaration = "<meta charset=\"gbk\">\r\n";

}  // namespace

Text escapeHtml(std::string_view text) {
    Text out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

Text visitorBlock(const VisitorRecord& record, std::int64_t visits) {
    // Every field comes from the log, so each one is escaped: the report is read in a browser.
    Text block = gbkText("<br>\r\n<b>*来访IP地址: ");
    block += escapeHtml(record.ip);
    block += gbkText("</b><br>\r\n*访问次数: <b>");
    block += integerToText(visits);
    block += gbkText("</b><br>\r\n*访问类型: ");
    block += escapeHtml(record.method);
    block += gbkText("<br>\r\n*访问时间: ");
    block += escapeHtml(record.time);
    block += gbkText("<br>\r\n*来源地区: ");
    block += escapeHtml(record.location);
    block += gbkText("<br>\r\n*访问页面: ");
    block += escapeHtml(record.url);
    block += "<br>\r\n*User-Agent: ";
    block += escapeHtml(record.userAgent);
    block += "<br>\r\n";
    return block;
}

Text reportDocument(const ProgramState& state, std::string_view body) {
    Text head = state.reportHead;
    const std::size_t headTag = findText(head, "<head>");
    std::size_t at = 0;
    if (headTag != kNotFound) {
        at = headTag + 6;
        if (head.compare(at, 2, "\r\n") == 0) {
            at += 2;
        }
    }
    head.insert(at, kCharsetDeclaration);
    Text document;
    document.reserve(head.size() + body.size() + 1024 + state.reportTail.size());
    document += head;
    document += body;
    document += reportFooter();
    document += state.reportTail;
    return document;
}

void appendVisitorBlocks(ProgramState& state, const Window& window, std::string_view address,
                         Text& body) {
    const VisitorTable& table = state.visitorTable;
    // Records appended while this address is handled belong to a later report.
    const std::size_t recordsAtStart = table.size();
    const Text progress = gbkText("正在处理: ") + Text(address);
    for (const std::size_t index : table.recordsOf(address, recordsAtStart)) {
        const VisitorRecord record = table.at(index);
        // An import started while events were let through may have emptied the table.
        if (record.ip == address) {
            body += visitorBlock(record, countVisits(table, address));
            window.controls.setCaption(Control::标签4, progress);
        }
        window.dialogs.processPendingEvents();
    }
}

void appendVisitorBlocks(ProgramState& state, const Window& window, std::string_view address) {
    appendVisitorBlocks(state, window, address, state.reportBody);
}

void writeHtmlReport(ProgramState& state, const Window& window) {
    WindowControls& controls = window.controls;
    const int rows = controls.rowCount();
    if (rows <= 0) {
        return;
    }
    // Every report starts from an empty body and holds the blocks of its own rows once. The
    // body is this run's own, so a report started while this one lets events through writes
    // its file without mixing its blocks into this one's.
    Text body;
    for (int row = 0; row < rows; ++row) {
        if (controls.checkState(row) == 1) {
            appendVisitorBlocks(state, window, controls.cellText(row, kAddressColumn), body);
        }
        window.dialogs.processPendingEvents();
    }
    state.reportBody = body;

    std::filesystem::path file;
    if (const std::error_code error = writeOutputFile(outputFolder(window.dialogs), "iptables.html",
                                                      reportDocument(state, body), file)) {
        controls.setCaption(Control::标签4, gbkText("报告未能保存! "));
        window.dialogs.messageBox(writeFailureText(file, error), kStyleOk, fileErrorTitle());
        return;
    }
    controls.setCaption(Control::标签4, gbkText("所有信息处理完毕! "));
}

}  // namespace orvex
