#include "gnlibre/queries/sql_text.h"

#include <gtest/gtest.h>

#include <string>

namespace velora {
namespace {

struct TTextCase {
  const char* FStInput;
  const char* FStExpected;
};

TEST(SqlText, SentenciaWhereCutsTheClause) {
  const TTextCase cases[] = {
      // The department lookup's text: no end keyword, the clause runs through the line break.
      {"select  cod_pais,cod_dpto,nom_mpio from gn_divip where  cod_mpio =  0\r\n",
       "where  cod_mpio =  0\r\n"},
      {"select  cod_pais,cod_dpto,nom_mpio from gn_divip where  cod_mpio =  0\n",
       "where  cod_mpio =  0\n"},
      {"SELECT A FROM T WHERE A = 1 ORDER BY A", "WHERE A = 1"},
      {"SELECT A FROM T WHERE A = 1  ORDER BY A", "WHERE A = 1 "},
      {"SELECT A FROM T WHERE A > 1 GROUP BY A", "WHERE A > 1"},
      // ORDER BY wins over GROUP BY, so the grouping stays in the clause.
      {"SELECT A, COUNT(*) FROM T WHERE A > 1 GROUP BY A ORDER BY A", "WHERE A > 1 GROUP BY A"},
      // Only the last character of a line break before the keyword is left out.
      {"SELECT A FROM T\r\nWHERE A = 1\r\nORDER BY A", "WHERE A = 1\r"},
      {"select a from t where a = 1 order by a", "where a = 1"},
      {"Select A From T Where A = 1 Order By A", "Where A = 1"},
      {"SELECT A FROM T", ""},
      {"", ""},
      // The first ORDER BY stands before the first WHERE.
      {"SELECT * FROM (SELECT A FROM T ORDER BY A) X WHERE A = 1", ""},
      {"SELECT * FROM (SELECT A FROM T GROUP BY A) X WHERE A = 1", ""},
      // Plain substring search: inside a longer word or a literal counts too.
      {"SELECT NOWHERES FROM T", "WHERES FROM T"},
      {"SELECT A FROM T WHERE B = 'ORDER BY'", "WHERE B ="},
      {"WHERE ORDER BY", "WHERE"},
      {"WHEREORDER BY", "WHER"},
      // A character of several bytes before the keyword is left out whole.
      {"SELECT A FROM T WHERE N = '\xC3\x91'\xC2\xA0ORDER BY A", "WHERE N = '\xC3\x91'"},
  };
  for (const TTextCase& c : cases) {
    EXPECT_EQ(SentenciaWhere(c.FStInput), c.FStExpected) << c.FStInput;
  }
}

TEST(SqlText, StatementWithoutOrderKeepsWhatPrecedes) {
  const TTextCase cases[] = {
      {"SELECT A FROM T ORDER BY A", "SELECT A FROM T "},
      {"SELECT A FROM T\r\norder by A DESC\r\n", "SELECT A FROM T\r\n"},
      {"SELECT A FROM T", "SELECT A FROM T"},
      {"SELECT A FROM T ORDER BY A ORDER BY B", "SELECT A FROM T "},
      {"", ""},
  };
  for (const TTextCase& c : cases) {
    EXPECT_EQ(StatementWithoutOrder(c.FStInput), c.FStExpected) << c.FStInput;
  }
}

TEST(SqlText, IsOrderColumnListAcceptsColumnLists) {
  const char* const lists[] = {
      "NOM_EMPL",       "NOM_EMPL, COD_EMPL", "E.COD_EMPL DESC", "2",
      "1 asc, 2 Desc",  "  A  ,  B  ",        "A\r\n, B",        "A ASC,B DESC,3",
      "nom_empl desc ", "T1.C2", "_X", "E.COD_EMPL ASC, 10 DESC",
  };
  for (const char* list : lists) EXPECT_TRUE(IsOrderColumnList(list)) << list;
}

TEST(SqlText, IsOrderColumnListRejectsAnythingElse) {
  const char* const texts[] = {
      "",         "   ",       "A,",           ",A",          "A,,B",
      "A B",      "A ASC DESC", "1A",          "A.",          ".A",
      "A.B.C",    "T. COL",    "A; DROP TABLE X", "A -- x",   "A /* x */",
      "(SELECT 1)", "A NULLS FIRST", "'A'",    "\"A\"",       "A + 1",
      "-1",       "A ASC,",    "\xC3\x91",     "A DESCX",
      "1.5",      "A.1",       "A B C",
  };
  for (const char* text : texts) EXPECT_FALSE(IsOrderColumnList(text)) << text;
  // Names are bounded like every name the data layer puts into a statement.
  EXPECT_TRUE(IsOrderColumnList(std::string(63, 'A')));
  EXPECT_FALSE(IsOrderColumnList(std::string(64, 'A')));
  EXPECT_FALSE(IsOrderColumnList(std::string("A\0B", 3)));
}

}  // namespace
}  // namespace velora
