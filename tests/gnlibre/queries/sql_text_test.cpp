#include <velora/gnlibre/queries/sql_text.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <velora/data/squery.h>
#include <velora/gnlibre/tdtm_gnlibre.h>
#include <velora/platform/exceptions.h>
#include "tests/gnlibre/errorlog/log_fixture.h"
#include "tests/support/expect_raises.h"

namespace velora::queries {
namespace {

using testing::ExpectRaises;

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
      {"SELECT A FROM T WHERE B = 'ORDER BY'", "WHERE B = "},  // the quote before it is left out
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
      "NOM_EMPL",
      "NOM_EMPL, COD_EMPL",
      "E.COD_EMPL DESC",
      "2",
      "1 asc, 2 Desc",
      "  A  ,  B  ",
      "A\r\n, B",
      "A ASC,B DESC,3",
      "nom_empl desc ",
      "T1.C2",
      "_X",
      "E.COD_EMPL ASC, 10 DESC",
  };
  for (const char* list : lists) EXPECT_TRUE(IsOrderColumnList(list)) << list;
}

TEST(SqlText, IsOrderColumnListRejectsAnythingElse) {
  const char* const texts[] = {
      "",
      "   ",
      "A,",
      ",A",
      "A,,B",
      "A B",
      "A ASC DESC",
      "1A",
      "A.",
      ".A",
      "A.B.C",
      "T. COL",
      "A; DROP TABLE X",
      "A -- x",
      "A /* x */",
      "(SELECT 1)",
      "A NULLS FIRST",
      "'A'",
      "\"A\"",
      "A + 1",
      "-1",
      "A ASC,",
      "\xC3\x91",
      "A DESCX",
      "1.5",
      "A.1",
      "A B C",
  };
  for (const char* text : texts) EXPECT_FALSE(IsOrderColumnList(text)) << text;
  // Names are bounded like every name the data layer puts into a statement.
  EXPECT_TRUE(IsOrderColumnList(std::string(63, 'A')));
  EXPECT_FALSE(IsOrderColumnList(std::string(64, 'A')));
  EXPECT_FALSE(IsOrderColumnList(std::string("A\0B", 3)));
}

// ---- VerOrden on SQLite and PostgreSQL --------------------------------------------------------

class VerOrdenTest : public velora::testing::TLogDbTest {
 protected:
  void SetUp() override {
    TLogDbTest::SetUp();
    if (IsSkipped()) return;
    FDb->Exec("CREATE TABLE NM_PRUEB (COD_EMPR SMALLINT, NOM_PRUE VARCHAR(20), VAL_PRUE INTEGER)");
    FDb->Exec("INSERT INTO NM_PRUEB VALUES (1, 'B', 10)");
    FDb->Exec("INSERT INTO NM_PRUEB VALUES (1, 'A', 20)");
    FDb->Exec("INSERT INTO NM_PRUEB VALUES (2, 'C', 20)");
    FQry = std::make_unique<SQuery>(&FDb->Db());
    FQry->SetName("QryPrueba");
    FQry->SQL().Add("SELECT P.COD_EMPR, P.NOM_PRUE, P.VAL_PRUE FROM NM_PRUEB P");
    FQry->SQL().Add("WHERE P.COD_EMPR >= :PSM_COD_EMPR");
    FQry->SQL().Add("ORDER BY P.NOM_PRUE");
    FQry->ParamByName("PSM_COD_EMPR").SetAsSmallInt(1);
    FQry->Open();
  }
  std::string Names() {
    std::string names;
    for (FQry->First(); !FQry->Eof(); FQry->Next())
      names += FQry->FieldByName("NOM_PRUE").AsString();
    return names;
  }

  std::unique_ptr<SQuery> FQry;
  TDtmGnLibre FLib;
};

TEST_P(VerOrdenTest, ReplacesTheOrderingWithANewLastLine) {
  EXPECT_EQ(Names(), "ABC");
  FLib.VerOrden(*FQry, "P.VAL_PRUE DESC, cod_empr");
  EXPECT_TRUE(FQry->Active());
  EXPECT_EQ(Names(), "ACB");
  EXPECT_EQ(FQry->SQL().Lines(),
            (std::vector<std::string>{"SELECT P.COD_EMPR, P.NOM_PRUE, P.VAL_PRUE FROM NM_PRUEB P",
                                      "WHERE P.COD_EMPR >= :PSM_COD_EMPR",
                                      " ORDER BY P.VAL_PRUE DESC, cod_empr"}));
  EXPECT_EQ(FQry->ParamByName("PSM_COD_EMPR").Value().AsInteger(), 1);  // values are kept
  // The blank that led the old ordering line stays before the new one.
  FLib.VerOrden(*FQry, "2");
  EXPECT_EQ(Names(), "ABC");
  EXPECT_EQ(FQry->SQL().Lines(),
            (std::vector<std::string>{"SELECT P.COD_EMPR, P.NOM_PRUE, P.VAL_PRUE FROM NM_PRUEB P",
                                      "WHERE P.COD_EMPR >= :PSM_COD_EMPR", " ", " ORDER BY 2"}));
}

TEST_P(VerOrdenTest, ABlankOrderingRemovesIt) {
  for (const char* blank : {"", "   ", "\t\r\n"}) {
    FLib.VerOrden(*FQry, blank);
    EXPECT_TRUE(FQry->Active());
    EXPECT_EQ(FQry->SQL().Lines(),
              (std::vector<std::string>{"SELECT P.COD_EMPR, P.NOM_PRUE, P.VAL_PRUE FROM NM_PRUEB P",
                                        "WHERE P.COD_EMPR >= :PSM_COD_EMPR"}));
    EXPECT_EQ(FQry->RecordCount(), 3u);
  }
}

// Without an ORDER BY the lines are left exactly as they are, even one that holds a line break.
TEST_P(VerOrdenTest, AStatementWithoutOrderingKeepsItsLines) {
  FQry->Close();
  FQry->SQL().Clear();
  FQry->SQL().Add("SELECT P.NOM_PRUE FROM NM_PRUEB P\nWHERE P.COD_EMPR >= :PSM_COD_EMPR");
  FQry->ParamByName("PSM_COD_EMPR").SetAsSmallInt(2);
  const std::vector<std::string> before = FQry->SQL().Lines();
  FLib.VerOrden(*FQry, " ");
  EXPECT_EQ(FQry->SQL().Lines(), before);
  EXPECT_EQ(Names(), "C");
  FLib.VerOrden(*FQry, "NOM_PRUE");
  EXPECT_EQ(FQry->SQL().Lines(), (std::vector<std::string>{before[0], " ORDER BY NOM_PRUE"}));
  EXPECT_EQ(Names(), "C");
}

// Anything but a column list would become part of the statement: refused, query untouched.
TEST_P(VerOrdenTest, AnythingButAColumnListIsRefused) {
  const std::vector<std::string> before = FQry->SQL().Lines();
  const char* const orderings[] = {
      "NOM_PRUE; DELETE FROM NM_PRUEB",  "NOM_PRUE -- x", "(SELECT 1)", "NOM_PRUE, ", "'A'",
      "NOM_PRUE UNION SELECT 1, 'x', 1",
  };
  for (const char* ordering : orderings) {
    SCOPED_TRACE(::testing::Message() << ordering);
    ExpectRaises<Exception>([&] { FLib.VerOrden(*FQry, ordering); },
                            std::string("Error VerOrden: el orden \"") + ordering +
                                "\" de la consulta QryPrueba no es una lista de columnas");
    EXPECT_TRUE(FQry->Active());
    EXPECT_EQ(FQry->SQL().Lines(), before);
  }
  EXPECT_EQ(FDb->Rows("SELECT COUNT(*) FROM NM_PRUEB"),
            (std::vector<std::vector<std::string>>{{"3"}}));
}

// A column the table does not have: the database's error, the query closed with the new text.
TEST_P(VerOrdenTest, AFailedReopenLeavesTheQueryClosed) {
  EXPECT_THROW(FLib.VerOrden(*FQry, "NOM_NOEX"), EDatabaseError);
  EXPECT_FALSE(FQry->Active());
  EXPECT_EQ(FQry->SQL().Lines().back(), " ORDER BY NOM_NOEX");
}

VELORA_INSTANTIATE_DRIVERS(VerOrdenTest);

TEST(SqlText, TheModuleForwardsSentenciaWhere) {
  const TDtmGnLibre lib;
  EXPECT_EQ(lib.SentenciaWhere("SELECT A FROM T WHERE A = 1 ORDER BY A"), "WHERE A = 1");
}

}  // namespace
}  // namespace velora::queries
