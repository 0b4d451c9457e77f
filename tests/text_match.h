#ifndef GREET_TESTS_TEXT_MATCH_H
#define GREET_TESTS_TEXT_MATCH_H

#include <regex>
#include <string>
#include <vector>

namespace greet_test {

// Whether `pattern` (ECMAScript) matches somewhere in `text`.
inline bool contains(const std::string& text, const std::string& pattern)
{
    return std::regex_search(text, std::regex(pattern));
}

// The first group of every match of `pattern` in `text`, in order.
inline std::vector<std::string> captures(const std::string& text, const std::string& pattern)
{
    const std::regex regex(pattern);
    std::vector<std::string> result;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), regex);
         it != std::sregex_iterator(); ++it) {
        result.push_back((*it)[1]);
    }
    return result;
}

} // namespace greet_test

#endif
