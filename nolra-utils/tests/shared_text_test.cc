/*
 * Tests SharedText, a text value whose copies point at one buffer. Equality compares characters
 * against C strings, std::string and string_view in either order. Assigning to a copy rebinds only
 * that copy, and a move leaves its source empty. Copies made and dropped on four threads at once
 * leave the original intact.
 */
#include "nolra_utils/shared_text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace nolra_utils {
namespace {

TEST(SharedText, CopiesShareOneBufferAndCompareAsText) {
  const SharedText uri = "file:///p/m.py";
  SharedText copy = uri;
  // Equal data pointers show the copy shares the buffer rather than holding its own characters.
  EXPECT_EQ(copy.view().data(), uri.view().data());  // one buffer
  EXPECT_EQ(copy, uri);
  EXPECT_EQ(copy, "file:///p/m.py");
  EXPECT_EQ(copy, std::string("file:///p/m.py"));
  EXPECT_EQ(std::string_view("file:///p/m.py"), copy);
  // Equal text in another buffer is equal too.
  EXPECT_EQ(SharedText(std::string("file:///p/m.py")), uri);
  EXPECT_FALSE(copy == "file:///p/m.pyc");

  copy = "file:///elsewhere.py";  // the original keeps its text
  EXPECT_EQ(uri.view(), "file:///p/m.py");
  EXPECT_EQ(copy.str(), "file:///elsewhere.py");

  SharedText moved = std::move(copy);
  EXPECT_EQ(moved, "file:///elsewhere.py");
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty

  const SharedText empty;
  EXPECT_EQ(empty, "");
  EXPECT_EQ(empty, SharedText(""));
  // The explicit length keeps the embedded NUL, so all three bytes are counted.
  EXPECT_EQ(SharedText(std::string_view("a\0b", 3)).size(), 3u);
}

TEST(SharedText, ThreadsCopyAndDropOneTextAtOnce) {
  const SharedText text = "shared by every thread";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&text] {
      // Each thread makes and then drops 1000 copies of the same text, so copying and releasing
      // overlap across threads.
      std::vector<SharedText> copies(1000, text);
      for (const SharedText& copy : copies) ASSERT_EQ(copy, "shared by every thread");
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(text, "shared by every thread");
}

}  // namespace
}  // namespace nolra_utils
