#pragma once

// Names for the cases of parameterised tests. ctest lists every case by the name gtest gives
// it (the build discovers the tests with NO_PRETTY_VALUES), so each table names its cases
// itself: a name of letters, digits and '_', short enough for one line.

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace kelo::test {

// A case's description as a name: letters and digits are kept, every other run of characters
// becomes one '_', and the name ends after at most maxLength characters. Two descriptions that
// differ only in punctuation give the same name, which gtest reports as a duplicate.
inline std::string CaseName(std::string_view text, std::size_t maxLength = 40) {
  std::string name;
  bool gap = false;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0 && static_cast<unsigned char>(c) < 0x80) {
      if (gap && !name.empty()) name += '_';
      gap = false;
      name += c;
    } else {
      gap = true;
    }
    if (name.size() >= maxLength) break;
  }
  return name;
}

// Names each case of a table by its what field.
struct NameByWhat {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return CaseName(info.param.what);
  }
};

}  // namespace kelo::test
