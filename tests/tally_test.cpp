/*
 * Checks how a file name yields its key and how a Tally sums files. The key is the lowered text
 * after the last dot, or "なし" when there is no dot. Rows stay in the order their keys were first
 * met, with counts and 128-bit size sums. ResetTally clears every counter and the key lookup.
 * After SortResult reorders the rows, files still reach their own row, and new keys are added at
 * the end.
 */
#include "scan/tally.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "results/result_order.h"
#include "walk_hosts.h"

namespace kestrum {
namespace {

using testing::Keys;

// ".profile" keys as "profile" because only the last dot counts. "notes." gives an empty key,
// which is not the same as "なし".
TEST(ExtensionKeyTest, TakenFromTheLastDotOfTheName) {
  const struct {
    std::string name;
    std::string key;
  } cases[] = {
      {"Report.TXT", "txt"},
      {"archive.tar.gz", "gz"},
      {".profile", "profile"},
      {"README", "なし"},
      {"memo.なし", "なし"},
      {"notes.", ""},
      {"PHOTO.JPEG", "jpeg"},
      {"ＦＵＬＬ.ＴＸＴ", "ｔｘｔ"},
      {"x.ÉTÉ", "été"},
      {"back\\slash.a\\B", "a\\b"},  // only "/" separates paths here
      {"semi;colon.C;D", "c;d"},
      {"bad.\x83"
       "E",
       "\x83"
       "e"},  // malformed bytes kept, letters still lowered
      {"tab.\tX", "\tx"},
      {"formula.=SUM", "=sum"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtensionKey(c.name), c.key) << c.name;
}

TEST(TallyTest, RowsInFirstMetOrderWithExactSums) {
  Tally tally;
  tally.CheckFile("Report.TXT", 100);
  // The two jpeg sizes together pass 2^64, so both sums are compared as Uint128 rather than 64-bit
  // values.
  tally.CheckFile("a.jpeg", 5'000'000'000ULL);
  tally.CheckFile("notes.txt", 0);
  tally.CheckFile("README", 7);
  tally.CheckFile("b.JPEG", ~0ULL);

  EXPECT_EQ(Keys(tally), (std::vector<std::string>{"txt", "jpeg", "なし"}));
  EXPECT_EQ(tally.rows()[0].count, 2u);
  EXPECT_EQ(tally.rows()[0].size, Uint128(100));
  EXPECT_EQ(tally.rows()[1].count, 2u);
  EXPECT_EQ(tally.rows()[1].size, Uint128(5'000'000'000ULL) + Uint128(~0ULL));
  EXPECT_EQ(tally.FileCount(), 5u);
  EXPECT_EQ(tally.TotalSize(), Uint128(5'000'000'107ULL) + Uint128(~0ULL));
  // Three rows give 2 here and none give -1 after a reset, so ExtLast reads as the index of the
  // last row.
  EXPECT_EQ(tally.ExtLast(), 2);
}

TEST(TallyTest, ZeroLengthFileCountsButAddsNoBytes) {
  Tally tally;
  tally.CheckFile("empty.log", 0);
  ASSERT_EQ(tally.rows().size(), 1u);
  EXPECT_EQ(tally.rows()[0].count, 1u);
  EXPECT_EQ(tally.rows()[0].size, Uint128(0));
  EXPECT_EQ(tally.FileCount(), 1u);
  EXPECT_EQ(tally.TotalSize(), Uint128(0));
}

TEST(TallyTest, ResetLeavesNothingOfTheEarlierRun) {
  Tally tally;
  tally.CheckFile("a.txt", 10);
  tally.CountDirectory();
  tally.CountSkipped();
  tally.ResetTally();
  EXPECT_EQ(tally.ExtLast(), -1);
  EXPECT_EQ(tally.FileCount(), 0u);
  EXPECT_EQ(tally.DirCount(), 0u);
  EXPECT_EQ(tally.SkipCount(), 0u);
  EXPECT_EQ(tally.TotalSize(), Uint128(0));
  tally.CheckFile("b.txt", 1);
  EXPECT_EQ(tally.rows()[0].count, 1u);  // no stale index entry
}

TEST(TallyTest, RowsFoundByKeyAfterReorderAndNewRowsAppendedLast) {
  Tally tally;
  tally.CheckFile("a.c", 1);
  tally.CheckFile("a.b", 1);
  tally.CheckFile("a.a", 1);
  SortResult(tally, SortMode::kNameAscending);
  ASSERT_EQ(Keys(tally), (std::vector<std::string>{"a", "b", "c"}));
  // "x.c" adds to the existing "c" row at index 2, making count 2 and size 1 + 5 = 6. "x.0" is
  // appended after it rather than sorted in.
  tally.CheckFile("x.c", 5);
  tally.CheckFile("x.0", 1);
  EXPECT_EQ(Keys(tally), (std::vector<std::string>{"a", "b", "c", "0"}));
  EXPECT_EQ(tally.rows()[2].count, 2u);
  EXPECT_EQ(tally.rows()[2].size, Uint128(6));
}

}  // namespace
}  // namespace kestrum
