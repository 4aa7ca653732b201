#pragma once

// Reads what the program writes as JSON (the report): strict JSON only, as the tools that read
// a report accept it; no comments, no trailing commas, no NaN.

#include <gtest/gtest.h>

#include <json/json.h>

#include <memory>
#include <string>

namespace kelo::test {

// The document in text; a failure of the test, and a null value, when text is not strict JSON.
inline Json::Value ParseStrictJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << errors << "\n" << text;
  return root;
}

}  // namespace kelo::test
