#include <velora/data/sql_params.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velora {
namespace {

struct TParseCase {
  const char* Sql;
  std::vector<std::string> Names;    // distinct, in order of appearance
  std::vector<std::size_t> Indexes;  // parameter index of each marker, in text order
};

class SqlParamsParse : public ::testing::TestWithParam<TParseCase> {};

TEST_P(SqlParamsParse, FindsMarkersOutsideLiteralsCommentsAndCasts) {
  const TParseCase& c = GetParam();
  const TParsedSql parsed = ParseSqlParams(c.Sql);
  EXPECT_EQ(parsed.Names, c.Names) << c.Sql;
  std::vector<std::size_t> indexes;
  for (const TSqlMarker& marker : parsed.Markers) indexes.push_back(marker.Index);
  EXPECT_EQ(indexes, c.Indexes) << c.Sql;
}

const TParseCase kParseCases[] = {
    {"SELECT :A FROM T", {"A"}, {0}},
    {"WHERE A = :P1 OR B = :p1", {"P1"}, {0, 0}},
    {"a = :A and b = :B and c = :a", {"A", "B"}, {0, 1, 0}},
    {"VALUES (:PST_ACT_USUA, :PDT_ACT_HORA,\r\n :PSM_COD_EMPR)",
     {"PST_ACT_USUA", "PDT_ACT_HORA", "PSM_COD_EMPR"},
     {0, 1, 2}},
    {"WHERE UPPER (COD_PROG) = UPPER (:PSTCODPROG)", {"PSTCODPROG"}, {0}},
    {"SELECT :A||:B", {"A", "B"}, {0, 1}},
    {"SELECT :_X1, :x_2", {"_X1", "x_2"}, {0, 1}},
    {"x=:A", {"A"}, {0}},
    // Quoted literals and identifiers.
    {"SELECT ':B'", {}, {}},
    {"SELECT 'it''s :X', :Y", {"Y"}, {0}},
    {"SELECT \"col:J\", :K", {"K"}, {0}},
    {"SELECT \"a\"\":J\", :K", {"K"}, {0}},
    {"SELECT E'\\' :L', :M", {"M"}, {0}},
    {"SELECT N':L', :M", {"M"}, {0}},
    {"SELECT $$ :N $$, :O", {"O"}, {0}},
    {"SELECT $tag$ :P $tag$, :Q", {"Q"}, {0}},
    {"SELECT $1, :R", {"R"}, {0}},
    {"SELECT TIME '12:30:00', :T", {"T"}, {0}},
    {"SELECT ':A", {}, {}},
    // Comments.
    {"-- :C\nSELECT :D", {"D"}, {0}},
    {"SELECT 1 -- comment :A", {}, {}},
    {"/* :E */ :F", {"F"}, {0}},
    {"/* outer /* :G */ :H */ :I", {"I"}, {0}},
    // Casts and other colons.
    {"SELECT x::int, :Y", {"Y"}, {0}},
    {"SELECT :A::int", {"A"}, {0}},
    {"x := 1", {}, {}},
    {": A", {}, {}},
    {":1", {}, {}},
    {"arr[1:2]", {}, {}},
    {"", {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SqlParamsParse, ::testing::ValuesIn(kParseCases));

// Block comments as each engine reads them: nested on PostgreSQL and SQL Server, ended by the
// first "*/" on SQLite and Oracle.
TEST(SqlParams, BlockCommentsFollowTheDialect) {
  const struct {
    const char* Sql;
    std::vector<std::string> Nested;
    std::vector<std::string> Flat;
  } cases[] = {
      {"SELECT /* /* */ 2, :A -- */", {}, {"A"}},
      {"/* outer /* :G */ :H */ :I", {"I"}, {"H", "I"}},
      {"/* :E */ :F", {"F"}, {"F"}},
      {"/* /* /* */ :J */ */ :K", {"K"}, {"J", "K"}},
      {"/* unterminated :L", {}, {}},
  };
  const auto names = [](const char* pStSql, TCommentRule pRule) {
    return ParseSqlParams(pStSql, pRule).Names;
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names(c.Sql, TCommentRule::Nested), c.Nested) << c.Sql;
    EXPECT_EQ(names(c.Sql, TCommentRule::Flat), c.Flat) << c.Sql;
  }
  for (const char* driver : {"SQLITE", "sqlite", "ORA", "Ora"})
    EXPECT_EQ(CommentRuleOf(driver), TCommentRule::Flat) << driver;
  for (const char* driver : {"PG", "MSSQL", "mssql", "", "OTRO"})
    EXPECT_EQ(CommentRuleOf(driver), TCommentRule::Nested) << driver;
}

TEST(SqlParams, MarkerOffsetsCoverColonAndName) {
  const std::string sql = "A = :P1 AND B = ':X' AND C = :P22";
  const TParsedSql parsed = ParseSqlParams(sql);
  ASSERT_EQ(parsed.Markers.size(), 2u);
  EXPECT_EQ(sql.substr(parsed.Markers[0].Offset, parsed.Markers[0].Length), ":P1");
  EXPECT_EQ(sql.substr(parsed.Markers[1].Offset, parsed.Markers[1].Length), ":P22");
}

struct TRewriteCase {
  const char* Sql;
  const char* Expected;
};

TEST(SqlParams, RewriteReplacesOnlyMarkers) {
  const TRewriteCase cases[] = {
      {"a = :X and b = :X", "a = $1 and b = $1"},
      {":A, :B, :a", "$1, $2, $1"},
      {"x::int = :V -- :W", "x::int = $1 -- :W"},
      {"SELECT ':A', :B", "SELECT ':A', $1"},
      {"no markers", "no markers"},
  };
  for (const TRewriteCase& c : cases) {
    const TParsedSql parsed = ParseSqlParams(c.Sql);
    EXPECT_EQ(
        RewriteSqlParams(c.Sql, parsed, [](std::size_t i) { return "$" + std::to_string(i); }),
        c.Expected)
        << c.Sql;
  }
}

TEST(SqlParams, FindSelectTable) {
  const struct {
    const char* Sql;
    const char* Table;  // nullptr: none
  } cases[] = {
      {"SELECT * FROM GN_DLOGE WHERE 1 = 0", "GN_DLOGE"},
      {"SELECT ACT_USUA,\r\nTXT_ERRO\r\nFROM GN_DLOGE\r\nWHERE 1 = 0\r\n", "GN_DLOGE"},
      {"select a from sch.tab", "sch.tab"},
      {"SELECT EXTRACT(YEAR FROM X) AS Y FROM T1", "T1"},
      {"SELECT 'FROM X' AS A FROM T2", "T2"},
      {"SELECT A /* FROM X */ FROM /* c */ T3", "T3"},
      {"SELECT * FROM (SELECT 1) S", nullptr},
      {"SELECT * FROM \"My Table\" WHERE 1 = 0", nullptr},
      {"SELECT * FROM 'T' WHERE 1 = 0", nullptr},
      {"SELECT 1", nullptr},
      {"SELECT 1 FROM", nullptr},
  };
  for (const auto& c : cases) {
    const auto table = FindSelectTable(c.Sql);
    if (c.Table == nullptr) {
      EXPECT_FALSE(table.has_value()) << c.Sql << " -> " << table.value_or("");
    } else {
      EXPECT_EQ(table.value_or("<none>"), c.Table) << c.Sql;
    }
  }
}

TEST(SqlParams, IdentifiersAccepted) {
  for (const char* name : {"A", "_A", "GN_DLOGE", "a1_b2", "VELORA_APPLY_ROW"}) {
    EXPECT_TRUE(IsSqlIdentifier(name)) << name;
  }
  EXPECT_TRUE(IsSqlIdentifier("esquema.TABLA", true));
  EXPECT_TRUE(IsSqlIdentifier(std::string(63, 'A')));
}

TEST(SqlParams, IdentifiersRejected) {
  const char* rejected[] = {"",    "1A",  "A B", "A;DROP", "A--", "\"A\"",
                            "A.B", "año", "A$",  "A-B",    "'A'"};
  for (const char* name : rejected) EXPECT_FALSE(IsSqlIdentifier(name)) << name;
  EXPECT_FALSE(IsSqlIdentifier(std::string(64, 'A')));
  EXPECT_FALSE(IsSqlIdentifier("a.b.c", true));
  EXPECT_FALSE(IsSqlIdentifier(".b", true));
  EXPECT_FALSE(IsSqlIdentifier("a.", true));
}

}  // namespace
}  // namespace velora
