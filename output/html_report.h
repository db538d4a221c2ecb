// The HTML visitor report iptables.html of the checked addresses.
#pragma once

#include <string_view>

#include "state/program_state.h"
#include "ui/window.h"

namespace orvex {

// The click handler of 按钮2: one block per record of every checked address, written with
// the head, footer and tail as iptables.html in the output folder. Runs on the
// user-interface thread and lets pending events through after every row and record.
void writeHtmlReport(ProgramState& state, const Window& window);

// Appends the blocks of one address's records to `state.reportBody`.
void appendVisitorBlocks(ProgramState& state, const Window& window, std::string_view address);
// The same, appending to `body`.
void appendVisitorBlocks(ProgramState& state, const Window& window, std::string_view address,
                         Text& body);

// One record's block (GBK), its fields HTML-escaped.
Text visitorBlock(const VisitorRecord& record, std::int64_t visits);

// `text` with & < > " ' written as character references. Bytes are escaped one by one,
// also where one would be the second byte of a GBK character: a browser reads such a byte
// on its own after an invalid pair, so it must never be markup.
Text escapeHtml(std::string_view text);

// The whole document: head with the charset declaration, body, footer and tail.
Text reportDocument(const ProgramState& state, std::string_view body);

}  // namespace orvex
