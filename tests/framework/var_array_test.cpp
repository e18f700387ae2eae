/*
 * Checks that ValOfVarArray() returns the addressed element of a variant array and otherwise the
 * caller's default, here -1. One table covers the limits of the index and values that are no
 * array.
 */
#include <velora/framework/var_array.h>

#include <gtest/gtest.h>

namespace velora {
namespace {

TEST(ValOfVarArray, ElementOrDefault) {
  const Variant totals =
      Variant::ArrayOf({int32_t(1), Variant::Null(), int32_t(25), "x", Variant()});
  const struct {
    const char* Case;
    Variant Array;
    int32_t Index;
    Variant Expected;
  } cases[] = {
      {"element 2", totals, 2, int32_t(25)},
      {"text element", totals, 3, "x"},
      {"last index", totals, 4, Variant()},
      {"past the end", totals, 5, int32_t(-1)},
      {"negative", totals, -1, int32_t(-1)},
      {"no array", Variant(int32_t(7)), 0, int32_t(-1)},
      {"unassigned", Variant(), 0, int32_t(-1)},
      {"empty array", Variant::ArrayOf({}), 0, int32_t(-1)},
  };
  for (const auto& item : cases) {
    const Variant value = ValOfVarArray(item.Array, item.Index, int32_t(-1));
    EXPECT_EQ(value.Type(), item.Expected.Type()) << item.Case;
    // An unassigned expectation is settled by its type alone; the others are compared by value
    // too.
    if (!item.Expected.IsEmpty()) {
      EXPECT_TRUE(value == item.Expected) << item.Case;
    }
  }
  // A null element is the element, not the default.
  EXPECT_TRUE(ValOfVarArray(totals, 1, int32_t(-1)).IsNull());
}

}  // namespace
}  // namespace velora
