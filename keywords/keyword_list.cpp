// Placeholder until the keyword lists land.
#include "keywords/keyword_list.h"

namespace orvex {

struct KeywordList::Impl {};
KeywordList::KeywordList(std::filesystem::path) {}
KeywordList::~KeywordList() = default;
bool KeywordList::matches(std::string_view) { return false; }

KeywordLists::KeywordLists(const std::filesystem::path& programDir)
    : filter_(programDir / "kestra.ini"), autoCheck_(programDir / "auto.ini") {}

}  // namespace orvex
