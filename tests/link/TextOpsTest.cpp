/*
 * Checks text helpers that count positions from 1 and include both ends of a range, then the two
 * list types. A failed search returns 0, while trimming an all-blank range returns a position just
 * outside it.
 */
#include <gtest/gtest.h>

#include "link/Lists.h"
#include "link/TextOps.h"

namespace {

TEST(TextOps, SearchesCountFromOne) {
  // Each "\\n" is two characters, backslash and n, so the first pair fills positions 5 and 6.
  const std::string s = "Eins\\nZwei\\nDrei";
  EXPECT_EQ(Index(s, "\\n", 1), 5);
  EXPECT_EQ(Index(s, "\\n", 6), 11);
  EXPECT_EQ(Index(s, "\\n", 1, 5), 0);  // must end at or before `to`
  EXPECT_EQ(Index(s, "\\n", 1, 6), 5);
  EXPECT_EQ(Index(s, "xy", 1), 0);
  EXPECT_EQ(Index(s, "Drei", 100), 0);
  EXPECT_EQ(Index("", "a", 1), 0);

  EXPECT_EQ(Scan("12,5", ",."), 3);
  EXPECT_EQ(Scan("125", ",."), 0);
  EXPECT_EQ(Scan("a.b.c", ".", 3), 4);
  // Scan finds the first character in the set, Verify the first one outside it; 0 therefore means
  // all belong.
  EXPECT_EQ(Verify("0123", "0123456789"), 0);
  EXPECT_EQ(Verify("01a3", "0123456789"), 3);
  EXPECT_EQ(Verify("", "0123456789"), 0);
}

TEST(TextOps, TrimsReturnPositionsBeyondTheRangeWhenAllBlank) {
  EXPECT_EQ(LTrim("  ab", 1), 3);
  EXPECT_EQ(RTrim("ab  ", 1), 2);
  // Positions 2 to 4 are blank: LTrim gives 5, RTrim 1, and a copy from 5 to 1 is empty.
  EXPECT_EQ(LTrim("a \t b", 2, 4), 5);
  EXPECT_EQ(RTrim("a \t b", 2, 4), 1);
  EXPECT_EQ(LTrim("    ", 1), 5);
  EXPECT_EQ(RTrim("    ", 1), 0);
  EXPECT_EQ(LTrim("\tx", 1), 2);
}

TEST(TextOps, CopiesAreClippedToTheText) {
  EXPECT_EQ(CopyUntil("abcdef", 2, 4), "bcd");
  EXPECT_EQ(CopyUntil("abcdef", 4, 2), "");
  EXPECT_EQ(CopyUntil("abcdef", 5, 100), "ef");
  EXPECT_EQ(CopyUntil("abcdef", -3, 2), "ab");
  EXPECT_EQ(CopyUntil("abc", 10, 20), "");
  EXPECT_EQ(CopyFrom("abcdef", 3), "cdef");
  EXPECT_EQ(CopyFrom("abc", 4), "");
}

TEST(TextOps, EqualMatchesExactlyAtThePosition) {
  EXPECT_TRUE(Equal("MXNUMERICDISP", "MX", 1));
  EXPECT_TRUE(Equal("abcdef", "cd", 3));
  EXPECT_FALSE(Equal("abcdef", "cd", 2));
  // "cd" fills positions 3 and 4, so an end of 3 cuts it off.
  EXPECT_FALSE(Equal("abcdef", "cd", 3, 3));
  EXPECT_TRUE(Equal("abcdef", "cd", 3, 4));
  EXPECT_FALSE(Equal("abc", "cde", 3));
  EXPECT_FALSE(Equal("", "", 1));
  EXPECT_FALSE(Equal("Abc", "abc", 1));
}

TEST(Lists, AddReturnsIndexAndKeepsDuplicates) {
  TIntList ints;
  EXPECT_EQ(ints.Add(5), 0);
  EXPECT_EQ(ints.Add(5), 1);
  EXPECT_EQ(ints.Count(), 2);
  ints.Clear();
  EXPECT_EQ(ints.Count(), 0);
  // The constructor argument is a count, not a first element.
  EXPECT_EQ(TIntList(3).Count(), 3);

  int a = 0, b = 0;
  TPtrList<int> ptrs;
  ptrs.Add(&a);
  ptrs.Add(&b);
  ptrs.Add(&a);
  // Removes both entries of &a, not just the first.
  EXPECT_TRUE(ptrs.Remove(&a));
  EXPECT_EQ(ptrs.Count(), 1);
  EXPECT_EQ(ptrs[0], &b);
  EXPECT_FALSE(ptrs.Remove(&a));
}

}  // namespace
