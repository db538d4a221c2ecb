// Keyword files and the keyword test: the input's first byte gives the length of the field
// at its end; the bytes between are a keyword file. The parsed keywords and the automaton
// must agree with a plain keyword-by-keyword search; a UTF-8 file gives trimmed, non-empty
// keywords.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "keywords/keyword_list.h"
#include "keywords/keyword_matcher.h"
#include "text/gbk_text.h"

namespace {

bool referenceFinds(const std::vector<orvex::Text>& keywords, std::string_view field) {
    return std::any_of(keywords.begin(), keywords.end(), [&](const orvex::Text& keyword) {
        return orvex::findTextIgnoreAsciiCase(field, keyword) != orvex::kNotFound;
    });
}

bool referenceMatches(const std::vector<orvex::Text>& keywords, std::string_view field) {
    field = orvex::cutAtNul(field);
    return field.size() > 2 && referenceFinds(keywords, field);
}

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t fieldLength = std::min<std::size_t>(data[0], input.size());
    const std::string_view file = input.substr(0, input.size() - fieldLength);
    const std::string_view field = input.substr(input.size() - fieldLength);

    const std::vector<orvex::Text> keywords = orvex::parseKeywordLines(file);
    for (const orvex::Text& keyword : keywords) {
        check(!keyword.empty());
        check(orvex::trimBlanks(keyword).size() == keyword.size());
    }
    // The file as read from disk: GBK as above, or UTF-8 converted keyword by keyword.
    const std::vector<orvex::Text> fileKeywords = orvex::parseKeywordFile(file);
    for (const orvex::Text& keyword : fileKeywords) {
        check(!keyword.empty());
        check(orvex::trimBlanks(keyword).size() == keyword.size());
    }
    check(fileKeywords.size() <=
          keywords.size() + static_cast<std::size_t>(std::count(file.begin(), file.end(), '\n')) +
              1);
    // Full transition rows for every state, and for the states near the root only (as for
    // a large keyword set), the budget taken from the input.
    const orvex::KeywordMatcher matchers[] = {orvex::KeywordMatcher(keywords),
                                              orvex::KeywordMatcher(keywords, data[0] * 4u)};
    for (const orvex::KeywordMatcher& matcher : matchers) {
        check(matcher.empty() == keywords.empty());
        // The field, and the field one byte shorter at either end, which moves every
        // character boundary.
        for (const std::string_view probe :
             {field, field.substr(std::min<std::size_t>(1, field.size())),
              field.substr(0, field.empty() ? 0 : field.size() - 1)}) {
            check(matcher.findsKeywordIn(probe) == referenceFinds(keywords, probe));
            check(matcher.matches(probe) == referenceMatches(keywords, probe));
        }
    }
    return 0;
}
