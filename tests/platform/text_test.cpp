/*
 * Checks the text helpers with tables of inputs and expected results: trimming, ASCII case mapping
 * and comparison, UTF-8 measuring, cutting, decoding and validation, then search and replacement.
 * Two rules run through the tables. Case folding touches ASCII letters only, and a byte that
 * belongs to no well-formed UTF-8 sequence counts as one character of its own. The non-ASCII
 * literals rely on the source being compiled as UTF-8.
 */
#include <velora/platform/text.h>

#include <gtest/gtest.h>

#include <string>

namespace velora {
namespace {

constexpr std::size_t npos = std::string_view::npos;

TEST(Text, Trimming) {
  struct Case {
    std::string_view Input, Both, Left, Right;
  };
  // Codes 0 to 32 are cut and the rest stays, so "\x1F" goes and "!" (33) is kept. The NUL row
  // gives its lengths explicitly, since a plain literal would end at the first NUL.
  const Case cases[] = {
      {"  abc  ", "abc", "abc  ", "  abc"},
      {"\t\r\n abc\x01\x1F", "abc", "abc\x01\x1F", "\t\r\n abc"},
      {"", "", "", ""},
      {"   ", "", "", ""},
      {"a b", "a b", "a b", "a b"},
      {std::string_view("\0x\0", 3), "x", std::string_view("x\0", 2), std::string_view("\0x", 2)},
      {" \xC3\xB1 ", "\xC3\xB1", "\xC3\xB1 ", " \xC3\xB1"},  // bytes above 127 are text
      {"!x!", "!x!", "!x!", "!x!"},                          // 33 is kept
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Trim(c.Input), c.Both);
    EXPECT_EQ(TrimLeft(c.Input), c.Left);
    EXPECT_EQ(TrimRight(c.Input), c.Right);
  }
}

TEST(Text, AsciiCaseMapping) {
  struct Case {
    std::string_view Input, Upper, Lower;
  };
  // The bytes of "ñ" and "ú" pass through unchanged, so "ñandú" becomes "ñANDú" and not "ÑANDÚ".
  const Case cases[] = {
      {"Abc xYz 09", "ABC XYZ 09", "abc xyz 09"},
      {"@[`{", "@[`{", "@[`{"},  // the neighbours of the letters stay
      {"ñandú Ñ", "ñANDú Ñ", "ñandú Ñ"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpperCase(c.Input), c.Upper);
    EXPECT_EQ(LowerCase(c.Input), c.Lower);
  }
}

TEST(Text, SameText) {
  struct Case {
    std::string_view Left, Right;
    bool Same;
  };
  // "@" and "`" are 64 and 96, "[" and "{" are 91 and 123: 32 apart, like a letter and its other
  // case. A comparison that merely ignored that bit would call them equal.
  const Case cases[] = {
      {"Textos.ini", "TEXTOS.INI", true},
      {"", "", true},
      {"a", "", false},
      {"abc", "abd", false},
      {"ñ", "Ñ", false},
      {"@", "`", false},
      {"[", "{", false},
      {"Versión", "VERSIóN", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SameText(c.Left, c.Right), c.Same) << c.Left << "|" << c.Right;
}

TEST(Text, Utf8LengthCountsCodePoints) {
  struct Case {
    std::string_view Input;
    std::size_t Length;
  };
  // A broken sequence is not counted as a unit: the two bytes of a cut euro sign give 2, and the
  // three of an encoded surrogate give 3. In "\xC3x" the lead byte counts 1 and the "x" still
  // counts as itself.
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"año", 3},
      {"\xE2\x82\xAC", 1},       // euro sign
      {"\xF0\x9F\x98\x80!", 2},  // emoji and "!"
      {"\xFF\xFE", 2},           // bytes that start nothing
      {"\x80\x80", 2},           // stray continuation bytes
      {"\xC3", 1},               // cut short at the end
      {"\xE2\x82", 2},           // cut short: each byte alone
      {"\xC0\xAF", 2},           // overlong "/"
      {"\xED\xA0\x80", 3},       // a surrogate
      {"\xF4\x90\x80\x80", 4},   // beyond U+10FFFF
      {"\xC3x", 2},              // lead byte followed by no continuation
  };
  for (const Case& c : cases)
    EXPECT_EQ(Utf8Length(c.Input), c.Length) << testing::PrintToString(c.Input);
}

TEST(Text, Utf8Copy) {
  struct Case {
    std::string_view Input;
    std::size_t Start, Count;
    std::string_view Copy;
  };
  // Start is a zero-based code point index, so 1 in "año nuevo" is the "ñ". A start past the end
  // gives "", and a count of npos must not overflow when added to the start. The literal with \xFF
  // is split because "b" would otherwise be read as a further hex digit.
  const Case cases[] = {
      {"año nuevo", 1, 2, "ño"},
      {"año", 0, 100, "año"},
      {"año", 3, 1, ""},
      {"año", 10, 1, ""},
      {"año", 0, 0, ""},
      {"año", 1, std::string::npos, "ño"},
      {"\xE2\x82\xAC\xE2\x82\xAC", 1, 1, "\xE2\x82\xAC"},
      {"a\xFF"
       "b",
       1, 1, "\xFF"},
      {"ab\xE2\x82", 2, 1, "\xE2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8Copy(c.Input, c.Start, c.Count), c.Copy)
        << c.Input << " " << c.Start << " " << c.Count;
  }
}

TEST(Text, Utf8LeftAndRight) {
  struct Case {
    std::string_view Input;
    std::size_t Count;
    std::string_view Left, Right;
  };
  // Counting from the right follows the same rule for broken bytes: the last character of
  // "ab\xE2\x82" is the lone "\x82". A count beyond the length gives the whole text.
  const Case cases[] = {
      {"año nuevo", 2, "añ", "vo"},
      {"año", 3, "año", "año"},
      {"año", 100, "año", "año"},
      {"año", 0, "", ""},
      {"", 5, "", ""},
      {"\xF0\x9F\x98\x80x\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       2, "a\xFF",
       "\xFF"
       "b"},
      {"ab\xE2\x82", 1, "a", "\x82"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8Left(c.Input, c.Count), c.Left) << c.Input << " " << c.Count;
    EXPECT_EQ(Utf8Right(c.Input, c.Count), c.Right) << c.Input << " " << c.Count;
  }
}

TEST(Text, Utf8DecodeAndEncode) {
  struct Case {
    std::string_view Text;
    std::u32string_view CodePoints;
  };
  // The long row holds the code points at the edges of the encoded lengths: 7F, then 80 and 7FF,
  // 800 and FFFF, 10000 and 10FFFF.
  const Case cases[] = {
      {"", U""},
      {"año", U"año"},
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u20AC\U0001F600"},
      {"\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
       U"\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF"},
  };
  for (const Case& c : cases) {
    // These rows are well formed, so decoding and encoding undo each other. That does not hold for
    // broken input, as the next check shows.
    EXPECT_EQ(Utf8Decode(c.Text), c.CodePoints);
    EXPECT_EQ(Utf8Encode(c.CodePoints), c.Text);
  }
  // Each broken byte turns into U+FFFD, so the original byte is lost and cannot be encoded back.
  EXPECT_EQ(Utf8Decode("a\xFF"
                       "b\xC3"),
            U"a\uFFFDb\uFFFD");
  // Values that are no valid code point, a surrogate or one above 10FFFF, are written as the three
  // bytes of U+FFFD.
  EXPECT_EQ(Utf8Encode(char32_t{0xD800}), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf8Encode(char32_t{0x110000}), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf8Encode(U'\u00F1'), "ñ");
}

TEST(Text, StrictUtf8) {
  using namespace std::string_view_literals;
  // The NUL row needs the sv suffix: built from a plain literal, the view would stop at the NUL
  // and test a shorter text.
  const struct {
    std::string_view Text;
    bool Valid;
  } cases[] = {
      {"", true},
      {"plain ASCII, longer than eight bytes", true},
      {"año \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},
      {"with a NUL \0 inside"sv, true},
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong, three bytes
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"abcdefgh\xC3", false},      // cut short after an ASCII run
      {"\x80", false},              // a stray continuation
      {"caf\xE9", false},           // Windows-1252
      {"\xFF", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsValidUtf8(c.Text), c.Valid) << ::testing::PrintToString(c.Text);
  // The second argument is a byte offset and the answer a sequence length, with 0 where no
  // complete sequence starts.
  EXPECT_EQ(Utf8SequenceAt("a\xC3\xB1", 1), 2u);
  EXPECT_EQ(Utf8SequenceAt("a\xC3\xB1", 0), 1u);
  EXPECT_EQ(Utf8SequenceAt("a\xC3", 1), 0u);
}

TEST(Text, CaseInsensitiveSearch) {
  struct Case {
    std::string_view Needle, Text;
    std::size_t From, Position;
  };
  // Positions are byte offsets from the start of the text, not from From: searching from 17 skips
  // the match at 16 and answers 24. An empty needle or a From at or past the end finds nothing.
  const Case cases[] = {
      {"where", "SELECT * FROM T WHERE X", 0, 16},
      {"WHERE", "select * from t where x where", 17, 24},
      {"x", "abc", 0, npos},
      {"", "abc", 0, npos},
      {"abc", "ab", 0, npos},
      {"c", "abc", 3, npos},
      {"c", "abc", 10, npos},
      {"C", "abc", 2, 2},
      {"Ñ", "ñ", 0, npos},  // ASCII folding only
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PosText(c.Needle, c.Text, c.From), c.Position) << c.Needle << " in " << c.Text;
  }
  EXPECT_TRUE(ContainsText("Proceso DUNAR", "dunar"));
  EXPECT_FALSE(ContainsText("Proceso", "dunar"));
  // An empty needle is contained in no text, yet a few lines down it starts any text. Callers must
  // not swap one test for the other.
  EXPECT_FALSE(ContainsText("Proceso", ""));
  EXPECT_TRUE(StartsText("sel", "SELECT"));
  EXPECT_TRUE(StartsText("", "SELECT"));
  EXPECT_FALSE(StartsText("SELECTED", "SELECT"));
}

TEST(Text, Replacing) {
  struct Case {
    std::string_view Text, From, To, Insensitive, Exact;
  };
  // Inserted text is not searched again, so "aaa" with "a" to "aa" ends at six letters. Matches do
  // not overlap: "aaaa" holds "aa" at 0 and 2, giving "bb". An empty From leaves the text as it
  // is.
  const Case cases[] = {
      {"a AND b and c", "and", "OR", "a OR b OR c", "a AND b OR c"},
      {"aaa", "a", "aa", "aaaaaa", "aaaaaa"},
      {"aaaa", "aa", "b", "bb", "bb"},
      {"abc", "", "x", "abc", "abc"},
      {"abc", "abc", "", "", ""},
      {"", "a", "b", "", ""},
      {"xYx", "y", "-", "x-x", "xYx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceText(c.Text, c.From, c.To), c.Insensitive) << c.Text;
    EXPECT_EQ(ReplaceAll(c.Text, c.From, c.To), c.Exact) << c.Text;
  }
}

}  // namespace
}  // namespace velora
