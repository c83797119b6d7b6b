/*
 * Turns a rule text into a list and answers from it whether a line is on. parseRules keeps the
 * rules in text order, and Rules::enabled walks the whole list, so the last match wins. Both rest
 * on the exact, case-sensitive spellings that categoryName and levelName return.
 */
#include "platform/log/log_rules.h"

namespace logging {

const char* levelName(Level level) {
  switch (level) {
    case Level::Debug:
      return "debug";
    case Level::Info:
      return "info";
    case Level::Warning:
      break;
  }
  return "warning";
}

namespace {

std::string trimmed(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r");
  // Blank text has to leave here: substr throws when it starts at npos.
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

bool matches(const std::string& pattern, const std::string& name) {
  // Only the part before the '*' is compared, so a lone '*' compares nothing and matches every
  // name.
  if (!pattern.empty() && pattern.back() == '*')
    return name.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  return pattern == name;
}

}  // namespace

const char* categoryName(Category category) {
  return category == Category::Device ? "quellpad.device" : "quellpad.isp";
}

bool Rules::enabled(Category category, Level level) const {
  bool on = level == Level::Warning;
  for (const Rule& rule : rules)
    if (matches(rule.category, categoryName(category)) &&
        (rule.level == "*" || rule.level == levelName(level)))
      on = rule.on;
  return on;
}

Rules parseRules(const std::string& text) {
  Rules result;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find_first_of(";\n", start);
    const std::string entry =
        trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    // After the last entry start goes one past the size, since a start equal to it would still
    // pass the loop's test.
    start = end == std::string::npos ? text.size() + 1 : end + 1;
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    const std::string value = trimmed(entry.substr(equals + 1));
    if (value != "true" && value != "false") continue;
    std::string name = trimmed(entry.substr(0, equals));
    Rules::Rule rule;
    rule.on = value == "true";
    rule.level = "*";
    // A trailing ".debug", ".info" or ".warning" is the level; without one the rule covers
    // every level ("quellpad.*" is a category pattern, as in Qt).
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
      const std::string last = name.substr(dot + 1);
      // "quellpad.isp.debug" splits into "quellpad.isp" and "debug"; in "quellpad.isp" the last
      // part is no level, so the name stays whole.
      if (last == "debug" || last == "info" || last == "warning") {
        rule.level = last;
        name.erase(dot);
      }
    }
    // Reached with an empty name by "=true" or ".debug=true".
    if (name.empty()) continue;
    rule.category = name;
    result.rules.push_back(std::move(rule));
  }
  return result;
}

}  // namespace logging
