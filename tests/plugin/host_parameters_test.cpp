/*
 * Checks how one parameter string is split into items and a filter, and how a version is cut from
 * a date. SepararParametros works in place: the string goes in whole and comes back holding just
 * the filter, while the items land in the vector passed beside it. A table drives the ordinary
 * splits, and two further tests take the length limit from both sides.
 */
#include <gtest/gtest.h>
#include <velora/platform/exceptions.h>
#include <velora/plugin/host_parameters.h>

#include <string>
#include <vector>

namespace velora {
namespace {

struct TCase {
  const char* Name;
  std::string Text;
  std::vector<std::string> Items;
  std::string Filter;  // gStParHpv afterwards
};

class SepararParametrosCases : public ::testing::TestWithParam<TCase> {};

TEST_P(SepararParametrosCases, GivesTheItemsAndTheFirstFilter) {
  std::string hpv = GetParam().Text;
  // The old item must be gone afterwards, which shows that a split replaces the list and does not
  // append to it.
  std::vector<std::string> items{"de antes"};
  SepararParametros(hpv, items);
  EXPECT_EQ(items, GetParam().Items);
  EXPECT_EQ(hpv, GetParam().Filter);
}

// A filter is recognised by its first letters, AND in either case, so ANDES counts as one. In
// TwoFiltersTheFirstWins the second filter is dropped: it reaches neither the items nor the
// string.
const TCase kCases[] = {
    {"TwoWords", "abc def", {"abc", "def"}, ""},
    {"QuotedFilterThenItem", "\"AND COD_EMPL = 5\" x", {"x"}, "AND COD_EMPL = 5"},
    {"TwoFiltersTheFirstWins",
     "\"AND COD_EMPL = 5\" y \"AND COD_EMPL = 6\"",
     {"y"},
     "AND COD_EMPL = 5"},
    {"LowerCaseQuotedFilter", "\"and x\" z", {"z"}, "and x"},
    {"AndesIsAFilterToo", "ANDES z", {"z"}, "ANDES"},
    {"LeadingBlanksGiveAnEmptyFirstItem", "   abc", {"", "abc"}, ""},
    {"QuotedItemKeepsItsBlanks", "\"a  b\" c", {"a  b", "c"}, ""},
    {"QuoteWithoutItsPair", "\"abc", {"", "abc"}, ""},
    {"EmptyQuotes", "\"\" x", {"", "x"}, ""},
    {"RepeatedItem", "x x", {"x", "x"}, ""},
    {"BlanksBetweenItemsCollapse", "a    b", {"a", "b"}, ""},
    {"TabInsideAnItem", "a\tb c", {"a\tb", "c"}, ""},
    {"TrailingControlCharacters", "a b\r\n", {"a", "b"}, ""},
    {"Utf8Items", "año \"niño grande\"", {"año", "niño grande"}, ""},
    // A quote inside an item ends it; the quote starts a quoted item.
    {"QuoteInsideAnItem", "ab\"c d\"e", {"ab", "c d", "e"}, ""},
    {"QuoteRightAfterAnItem", "x=\"AND A = 1\"", {"x="}, "AND A = 1"},
};

INSTANTIATE_TEST_SUITE_P(Table, SepararParametrosCases, ::testing::ValuesIn(kCases),
                         [](const auto& pInfo) { return std::string(pInfo.param.Name); });

TEST(SepararParametros, TakesTheLongestStringInCharacters) {
  // 32,767 characters of two bytes each: the bound counts characters, not bytes.
  std::string hpv;
  // Each ñ takes two bytes in UTF-8, so the string has 65,534 bytes and still passes.
  for (std::size_t i = 0; i < kMaxParametros; ++i) hpv += "ñ";
  std::vector<std::string> items;
  SepararParametros(hpv, items);
  ASSERT_EQ(items.size(), 1U);
  EXPECT_EQ(items[0].size(), 2 * kMaxParametros);
}

TEST(SepararParametros, RefusesALongerStringAndChangesNothing) {
  // One character over the limit. Both arguments are compared afterwards, because a refused call
  // must leave them as they were.
  std::string hpv(kMaxParametros + 1, 'a');
  const std::string before = hpv;
  std::vector<std::string> items{"de antes"};
  try {
    SepararParametros(hpv, items);
    FAIL() << "a string of 32,768 characters was taken";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(),
                 "Error SepararParametros: la cadena de parámetros tiene 32768 caracteres; el "
                 "máximo es 32767");
  }
  EXPECT_EQ(hpv, before);
  EXPECT_EQ(items, std::vector<std::string>{"de antes"});
}

TEST(SepararVersionFecha, SplitsAtTheFirstSemicolon) {
  const struct {
    const char* Text;
    const char* Version;
    const char* Fecha;
  } cases[] = {
      {"5.2;2024-01-31", "5.2", "2024-01-31"},
      {"5.2", "5.2", ""},
      {"5.2;2024-01-31;x", "5.2", "2024-01-31;x"},
      {";2024-01-31", "", "2024-01-31"},
      {"", "", ""},
  };
  // Without a semicolon the whole text is the version; after the first one, later semicolons stay
  // in the date.
  for (const auto& c : cases) {
    const TVersionFecha split = SepararVersionFecha(c.Text);
    EXPECT_EQ(split.StVersion, c.Version) << c.Text;
    EXPECT_EQ(split.StFecha, c.Fecha) << c.Text;
  }
}

}  // namespace
}  // namespace velora
