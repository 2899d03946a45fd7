#include "main/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace runner {
namespace {

// Everything written to a temporary file, read back.
std::string WrittenBy(const std::vector<std::string_view>& pieces) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  Console console(fileno(file));
  console.Write(pieces);
  std::string text(4096, '\0');
  text.resize(static_cast<std::size_t>(
      pread(fileno(file), text.data(), text.size(), 0)));
  std::fclose(file);
  return text;
}

TEST(Console, WritesAllPiecesInOrder) {
  EXPECT_EQ(WrittenBy({"Testing ", "Path: 1 2 ", "", "1 \n"}),
            "Testing Path: 1 2 1 \n");
  // More pieces than one write takes still leave whole and in order.
  std::vector<std::string_view> many;
  std::string expected;
  static const char* const kWords[] = {"a", "bb", "",  "ccc", "d", "e",  "f",
                                       "g", "h",  "i", "j",   "k", "l\n"};
  for (const char* word : kWords) {
    many.push_back(word);
    expected += word;
  }
  EXPECT_EQ(WrittenBy(many), expected);
}

}  // namespace
}  // namespace runner
