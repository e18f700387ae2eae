#include <velora/data/squery.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <velora/data/iso_datetime.h>
#include <velora/data/sdatabase.h>
#include <velora/data/sdriver.h>
#include <velora/platform/exceptions.h>
#include "test_databases.h"
#include "tests/support/expect_raises.h"
#include "tests/support/moment.h"
#include "tests/support/temp_folder.h"

namespace velora {
namespace {

using testing::ExpectRaises;
using testing::TDatabaseTest;

using testing::At;

// ---------------------------------------------------------------------------------------------
// Without a database: statement lines and parameters.

TEST(SQueryLines, ClearAddReplaceAndWholeText) {
  SQuery q;
  q.SQL().Add("SELECT COD_PROG");
  q.SQL().Add("FROM GN_PROGR");
  q.SQL().Add("WHERE UPPER (COD_PROG) = UPPER (:PSTCODPROG)");
  EXPECT_EQ(q.SQL().Count(), 3u);
  EXPECT_EQ(q.SQL().Text(),
            "SELECT COD_PROG\r\nFROM GN_PROGR\r\nWHERE UPPER (COD_PROG) = UPPER (:PSTCODPROG)\r\n");
  ASSERT_EQ(q.ParamCount(), 1u);
  q.ParamByName("pstcodprog").SetAsString("VNMPIDUN");

  q.SQL().SetString(2, "WHERE COD_PROG = :PSTCODPROG AND X = :PIN_X");
  EXPECT_EQ(q.SQL()[2], "WHERE COD_PROG = :PSTCODPROG AND X = :PIN_X");
  ASSERT_EQ(q.ParamCount(), 2u);
  EXPECT_EQ(q.Params()[0].Name(), "PSTCODPROG");
  EXPECT_EQ(q.Params()[0].AsString(), "VNMPIDUN") << "a name that stays keeps its value";
  EXPECT_EQ(q.Params()[1].Name(), "PIN_X");
  EXPECT_TRUE(q.Params()[1].IsNull());

  q.SQL().Clear();
  EXPECT_TRUE(q.SQL().IsEmpty());
  EXPECT_EQ(q.ParamCount(), 0u);

  q.SQL().SetText("SELECT 1\nFROM A\r\nWHERE B = :P\r");
  EXPECT_EQ(q.SQL().Count(), 3u);
  EXPECT_EQ(q.SQL()[1], "FROM A");
  EXPECT_EQ(q.ParamCount(), 1u);
}

TEST(SQueryParams, TypesAndDirection) {
  SQuery q;
  q.SQL().SetText("SELECT :PST_A, :PSM_B, :PIN_C, :PDT_D, :PST_A");
  ASSERT_EQ(q.ParamCount(), 4u);
  for (std::size_t i = 0; i < q.ParamCount(); ++i) {
    EXPECT_EQ(q.Params()[i].ParamType(), ptInput);
    EXPECT_EQ(q.Params()[i].DataType(), ftUnknown);
    EXPECT_TRUE(q.Params()[i].IsNull());
  }
  q.Params()[0].SetAsString("x");
  q.Params()[1].SetAsSmallInt(7);
  q.Params()[2].SetAsInteger(70000);
  q.Params()[3].SetAsDateTime(At(2024, 3, 5, 14, 7, 30, 250));
  EXPECT_EQ(q.ParamByName("PST_A").DataType(), ftString);
  EXPECT_EQ(q.ParamByName("PSM_B").DataType(), ftSmallint);
  EXPECT_EQ(q.ParamByName("PIN_C").DataType(), ftInteger);
  EXPECT_EQ(q.ParamByName("PDT_D").DataType(), ftDateTime);
  q.Params()[2].SetParamType(ptOutput);
  EXPECT_EQ(q.ParamByName("PIN_C").ParamType(), ptOutput);

  // A typed parameter keeps its type whatever it is given; an untyped one takes the value's.
  SParam typed("T");
  typed.SetDataType(ftSmallint);
  typed.SetValue(Variant(int32_t{12}));
  EXPECT_EQ(typed.DataType(), ftSmallint);
  SParam untyped("U");
  untyped.SetValue(Variant(int64_t{12}));
  EXPECT_EQ(untyped.DataType(), ftLargeint);
}

TEST(SQueryParams, LookupFailures) {
  SQuery q;
  q.SQL().SetText("SELECT :A");
  ExpectRaises<EDatabaseError>([&] { q.ParamByName("NOPE"); }, "Parámetro 'NOPE' no encontrado");
  EXPECT_EQ(q.FindParam("NOPE"), nullptr);
  EXPECT_THROW(q.Params()[1], ERangeError);
  EXPECT_THROW(q.FieldByName("A"), EDatabaseError) << "a closed query has no fields";
  ExpectRaises<EDatabaseError>([&] { q.Open(); }, ::testing::HasSubstr("no tiene conexión"));
}

// ---------------------------------------------------------------------------------------------
// On each backend.

class SQueryDb : public TDatabaseTest {
 protected:
  void CreateTypes() {
    Exec(std::string(
             "CREATE TABLE TIPOS (ID INTEGER PRIMARY KEY, S VARCHAR(200), SM SMALLINT, I INTEGER, "
             "L BIGINT, D DOUBLE PRECISION, DT TIMESTAMP, B ") +
         TestDb().BlobType() + ")");
  }
};

struct TRoundTrip {
  const char* Label;
  const char* Column;
  std::function<void(SParam&)> Set;
  std::function<void(const SField&)> Check;
};

std::vector<TRoundTrip> RoundTrips() {
  const std::string utf8 = "Año ñandú – 漢字 😀 'q' \"dq\" \\ :PNOPARAM";
  const std::string bytes(
      "\0\x01\x7f\x80\xff"
      "ab",
      7);
  const auto isNull = [](const SField& f) {
    EXPECT_TRUE(f.IsNull());
    EXPECT_TRUE(f.AsVariant().IsNull());
  };
  const auto dateText = [](const char* pExpected) {
    return [pExpected](const SField& f) {
      EXPECT_FALSE(f.IsNull());
      EXPECT_EQ(FormatIsoDateTime(f.AsDateTime(), TIsoForm::DateTime), pExpected);
    };
  };
  return {
      {"text utf8", "S", [utf8](SParam& p) { p.SetAsString(utf8); },
       [utf8](const SField& f) { EXPECT_EQ(f.AsString(), utf8); }},
      {"empty text is not null", "S", [](SParam& p) { p.SetAsString(""); },
       [](const SField& f) {
         EXPECT_FALSE(f.IsNull());
         EXPECT_EQ(f.AsString(), "");
       }},
      {"text null", "S",
       [](SParam& p) {
         p.SetDataType(ftString);
         p.Clear();
       },
       isNull},
      {"int16 min", "SM", [](SParam& p) { p.SetAsSmallInt(-32768); },
       [](const SField& f) { EXPECT_EQ(f.AsSmallInt(), -32768); }},
      {"int16 max", "SM", [](SParam& p) { p.SetAsSmallInt(32767); },
       [](const SField& f) { EXPECT_EQ(f.AsInteger(), 32767); }},
      {"int32 min", "I", [](SParam& p) { p.SetAsInteger(INT32_MIN); },
       [](const SField& f) { EXPECT_EQ(f.AsInteger(), INT32_MIN); }},
      {"int32 max", "I", [](SParam& p) { p.SetAsInteger(INT32_MAX); },
       [](const SField& f) { EXPECT_EQ(f.AsInteger(), INT32_MAX); }},
      {"int32 from text by declared type", "I",
       [](SParam& p) {
         p.SetDataType(ftInteger);
         p.SetValue(Variant("12"));
       },
       [](const SField& f) { EXPECT_EQ(f.AsInteger(), 12); }},
      {"int64 beyond double", "L", [](SParam& p) { p.SetAsLargeInt(9007199254740993LL); },
       [](const SField& f) { EXPECT_EQ(f.AsLargeInt(), 9007199254740993LL); }},
      {"int64 min", "L", [](SParam& p) { p.SetAsLargeInt(INT64_MIN); },
       [](const SField& f) { EXPECT_EQ(f.AsLargeInt(), INT64_MIN); }},
      {"integer null", "I",
       [](SParam& p) {
         p.SetDataType(ftInteger);
         p.Clear();
       },
       [](const SField& f) {
         EXPECT_TRUE(f.IsNull());
         EXPECT_EQ(f.AsInteger(), 0);
       }},
      {"untyped null", "L", [](SParam& p) { p.SetValue(Variant::Null()); }, isNull},
      {"double third", "D", [](SParam& p) { p.SetAsFloat(1.0 / 3.0); },
       [](const SField& f) { EXPECT_EQ(f.AsFloat(), 1.0 / 3.0); }},
      {"double large negative", "D", [](SParam& p) { p.SetAsFloat(-1.25e300); },
       [](const SField& f) { EXPECT_EQ(f.AsFloat(), -1.25e300); }},
      {"date-time with ms", "DT",
       [](SParam& p) { p.SetAsDateTime(At(2024, 3, 5, 14, 7, 30, 250)); },
       dateText("2024-03-05 14:07:30.250")},
      {"date-time before 1899", "DT",
       [](SParam& p) { p.SetAsDateTime(At(1850, 6, 15, 8, 30, 0, 125)); },
       dateText("1850-06-15 08:30:00.125")},
      {"date-time last ms of day", "DT",
       [](SParam& p) { p.SetAsDateTime(At(2023, 12, 31, 23, 59, 59, 999)); },
       dateText("2023-12-31 23:59:59.999")},
      {"date only", "DT", [](SParam& p) { p.SetAsDate(At(2024, 2, 29, 18, 0, 0, 0)); },
       dateText("2024-02-29 00:00:00.000")},
      {"date-time null", "DT",
       [](SParam& p) {
         p.SetDataType(ftDateTime);
         p.Clear();
       },
       isNull},
      {"blob bytes", "B",
       [bytes](SParam& p) {
         p.SetDataType(ftBlob);
         p.SetValue(Variant(bytes));
       },
       [bytes](const SField& f) {
         EXPECT_EQ(f.DataType(), ftBlob);
         EXPECT_EQ(f.AsString(), bytes);
       }},
      {"blob null", "B",
       [](SParam& p) {
         p.SetDataType(ftBlob);
         p.Clear();
       },
       isNull},
  };
}

TEST_P(SQueryDb, TypedRoundTrips) {
  CreateTypes();
  int id = 0;
  for (const TRoundTrip& c : RoundTrips()) {
    SCOPED_TRACE(c.Label);
    ++id;
    SQuery ins(&Db());
    ins.SQL().Add(std::string("INSERT INTO TIPOS (ID, ") + c.Column + ")");
    ins.SQL().Add("VALUES (:PIN_ID, :P_VALOR)");
    ins.ParamByName("PIN_ID").SetAsInteger(id);
    c.Set(ins.ParamByName("P_VALOR"));
    EXPECT_EQ(ins.ExecSQL(), 1);

    SQuery sel(&Db());
    sel.SQL().SetText(std::string("SELECT ") + c.Column + " AS V FROM TIPOS WHERE ID = :PIN_ID");
    sel.Params()[0].SetAsInteger(id);  // by position
    sel.Open();
    ASSERT_EQ(sel.RecordCount(), 1u);
    c.Check(sel.FieldByName("v"));
  }
}

TEST_P(SQueryDb, FieldTypesOfColumns) {
  CreateTypes();
  SQuery q(&Db());
  q.SQL().SetText("SELECT ID, S, SM, I, L, D, DT, B FROM TIPOS WHERE 1 = 0");
  q.Open();
  EXPECT_TRUE(q.IsEmpty());
  const TDataType expected[] = {ftInteger,  ftWideString, ftSmallint,  ftInteger,
                                ftLargeint, ftFloat,      ftTimeStamp, ftBlob};
  ASSERT_EQ(q.FieldCount(), std::size(expected));
  for (std::size_t i = 0; i < q.FieldCount(); ++i) {
    EXPECT_EQ(q.Fields()[i].DataType(), expected[i]) << q.Fields()[i].FieldName();
  }
}

TEST_P(SQueryDb, RepeatedNameIsOneParameterBoundEverywhere) {
  SQuery q(&Db());
  q.SQL().SetText("SELECT :PIN_X + :PIN_X AS DOBLE, :pin_x * 3 AS TRIPLE");
  ASSERT_EQ(q.ParamCount(), 1u);
  q.ParamByName("PIN_X").SetAsInteger(21);
  q.Open();
  EXPECT_EQ(q.FieldByName("DOBLE").AsInteger(), 42);
  EXPECT_EQ(q.FieldByName("TRIPLE").AsInteger(), 63);
}

TEST_P(SQueryDb, MarkersInLiteralsAndCommentsStayText) {
  SQuery q(&Db());
  q.SQL().Add("SELECT ':NO' AS A, -- :NI");
  q.SQL().Add("  /* :NE */ :PST_SI AS B");
  ASSERT_EQ(q.ParamCount(), 1u);
  q.ParamByName("PST_SI").SetAsString("si");
  q.Open();
  EXPECT_EQ(q.FieldByName("A").AsString(), ":NO");
  EXPECT_EQ(q.FieldByName("B").AsString(), "si");
}

// The engine's own reading decides what is a marker: a marker the engine sees and nobody bound
// is an error naming it, never a NULL.
TEST_P(SQueryDb, EveryMarkerTheEngineSeesIsBound) {
  SQuery q(&Db());
  q.SQL().SetText("SELECT /* /* */ 2 AS N, :A AS V -- */");
  ASSERT_EQ(q.ParamCount(), IsPg() ? 0u : 1u) << "SQLite comments do not nest";
  if (!IsPg()) {
    q.ParamByName("A").SetAsInteger(7);
    q.Open();
    EXPECT_EQ(q.FieldByName("V").AsInteger(), 7);
  }
  if (IsPg()) return;  // the server answers an unbound $n itself ("there is no parameter $1")
  // SQLite's own marker forms are never bound by this layer.
  const struct {
    const char* Sql;
    const char* Marker;
  } unbound[] = {
      {"SELECT ? AS V", "?"},
      {"SELECT ?1 AS V", "?1"},
      {"SELECT ?3 AS V", "?3"},
      {"SELECT :1 AS V", ":1"},
      {"SELECT $A AS V", "$A"},
      {"SELECT @A AS V", "@A"},
      {"SELECT :B AS B, ? AS V", "?"},
      {"SELECT :B AS B, @C AS V", "@C"},
      {"SELECT :B AS B, ?5 AS V", "?5"},
  };
  for (const auto& c : unbound) {
    SQuery other(&Db());
    other.SQL().SetText(c.Sql);
    if (SParam* b = other.FindParam("B")) b->SetAsInteger(1);
    ExpectRaises<EDatabaseError>([&] { other.Open(); },
                                 std::string("Error al abrir la consulta [") + c.Sql +
                                     "]: Error al preparar la sentencia: el parámetro '" +
                                     c.Marker + "' de la sentencia no tiene valor");
  }
  EXPECT_THROW(Db().ExecSQL("SELECT /* /* */ :A -- */"), EDatabaseError);
}

TEST_P(SQueryDb, ValueThatLooksLikeSqlStaysData) {
  CreateTypes();
  const char* hostile[] = {
      "x'); DROP TABLE TIPOS; --",
      "' OR '1'='1",
      "\"; DELETE FROM TIPOS; --",
      ":PIN_ID",
      "$1",
      "?1",
  };
  int id = 0;
  for (const char* value : hostile) {
    SQuery ins(&Db());
    ins.SQL().SetText("INSERT INTO TIPOS (ID, S) VALUES (:PIN_ID, :PST_S)");
    ins.ParamByName("PIN_ID").SetAsInteger(++id);
    ins.ParamByName("PST_S").SetAsString(value);
    ins.ExecSQL();
  }
  EXPECT_EQ(Count("TIPOS"), static_cast<int64_t>(std::size(hostile)));
  id = 0;
  for (const char* value : hostile) {
    SQuery sel(&Db());
    sel.SQL().SetText("SELECT ID FROM TIPOS WHERE S = :PST_S");
    sel.ParamByName("PST_S").SetAsString(value);
    sel.Open();
    ASSERT_EQ(sel.RecordCount(), 1u) << value;
    EXPECT_EQ(sel.FieldByName("ID").AsInteger(), ++id) << value;
  }
}

TEST_P(SQueryDb, NavigationAndRecordCount) {
  Exec("CREATE TABLE NAV (N INTEGER)");
  for (int n : {3, 1, 2}) {
    SQuery ins(&Db());
    ins.SQL().SetText("INSERT INTO NAV (N) VALUES (:PIN_N)");
    ins.ParamByName("PIN_N").SetAsInteger(n);
    ins.ExecSQL();
  }
  SQuery q(&Db());
  q.SQL().SetText("SELECT N FROM NAV ORDER BY N");
  EXPECT_FALSE(q.Active());
  q.Open();
  EXPECT_TRUE(q.Active());
  EXPECT_EQ(q.RecordCount(), 3u);
  std::vector<int> seen;
  for (; !q.Eof(); q.Next()) seen.push_back(q.FieldByName("N").AsInteger());
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  q.Next();
  EXPECT_TRUE(q.Eof());
  EXPECT_EQ(q.FieldByName("N").AsInteger(), 3) << "Eof stays on the last record";
  q.First();
  EXPECT_FALSE(q.Eof());
  EXPECT_EQ(q.RecNo(), 1u);
  EXPECT_EQ(q.FieldByName("N").AsInteger(), 1);

  q.SQL().SetText("SELECT N FROM NAV WHERE N > 10");
  EXPECT_FALSE(q.Active()) << "changing the statement closes the query";
  q.Open();
  EXPECT_TRUE(q.Eof());
  EXPECT_TRUE(q.Bof());
  EXPECT_EQ(q.RecordCount(), 0u);
  EXPECT_TRUE(q.FieldByName("N").IsNull());
  EXPECT_EQ(q.FieldByName("N").AsInteger(), 0);
  q.Close();
  EXPECT_FALSE(q.Active());
  EXPECT_EQ(q.FieldCount(), 0u);
}

// A query read a part at a time holds no more than a part, yields every row once in order,
// inside a transaction (PostgreSQL's cursor) and outside it, and leaves the connection free.
TEST_P(SQueryDb, FetchRowsReadsEveryRowAPartAtATime) {
  Exec("CREATE TABLE PARTES (N INTEGER, T VARCHAR(20))");
  {
    STransactionGuard tx(Db());
    SQuery ins(&Db());
    ins.SQL().SetText("INSERT INTO PARTES (N, T) VALUES (:PIN_N, :PST_T)");
    ins.Prepare();
    for (int n = 1; n <= 25; ++n) {
      ins.ParamByName("PIN_N").SetAsInteger(n);
      ins.ParamByName("PST_T").SetAsString("fila " + std::to_string(n));
      ins.ExecSQL();
    }
    tx.Commit();
  }
  std::vector<int> expected;
  for (int n = 11; n <= 25; ++n) expected.push_back(n);
  for (const bool inTransaction : {false, true}) {
    for (const std::size_t part : {std::size_t{1}, std::size_t{4}, std::size_t{15},
                                   std::size_t{100}}) {
      SCOPED_TRACE("part " + std::to_string(part) + (inTransaction ? " in a transaction" : ""));
      std::optional<STransactionGuard> tx;
      if (inTransaction) tx.emplace(Db());
      SQuery q(&Db());
      q.SQL().SetText("SELECT N, T FROM PARTES WHERE N > :PIN_DESDE ORDER BY N");
      q.ParamByName("PIN_DESDE").SetAsInteger(10);
      q.SetFetchRows(part);
      q.Open();
      std::vector<int> seen;
      std::size_t most = 0;
      for (; !q.Eof(); q.Next()) {
        most = std::max(most, q.RecordCount());
        seen.push_back(q.FieldByName("N").AsInteger());
        EXPECT_EQ(q.FieldByName("T").AsString(), "fila " + std::to_string(seen.back()));
      }
      EXPECT_EQ(seen, expected);
      EXPECT_LE(most, part);
      if (part < expected.size()) {
        ExpectRaises<EDatabaseError>([&] { q.First(); },
                                     "Error al recorrer la consulta: la consulta solo avanza");
      }
      // The connection runs other statements while the query is open, and after it.
      SQuery other(&Db());
      other.SQL().SetText("SELECT COUNT(*) FROM PARTES");
      other.Open();
      EXPECT_EQ(other.Fields()[0].AsInteger(), 25);
      other.Close();
      q.Close();
      q.Open();
      EXPECT_EQ(q.FieldByName("N").AsInteger(), 11) << "a closed query reads from the start again";
    }
  }
}

// Closing a query in the middle of its rows releases its cursor: the transaction goes on.
TEST_P(SQueryDb, FetchRowsClosedHalfWayLeavesTheTransactionUsable) {
  Exec("CREATE TABLE MITAD (N INTEGER)");
  Exec("INSERT INTO MITAD (N) VALUES (1)");
  Exec("INSERT INTO MITAD (N) VALUES (2)");
  Exec("INSERT INTO MITAD (N) VALUES (3)");
  STransactionGuard tx(Db());
  SQuery q(&Db());
  q.SQL().SetText("SELECT N FROM MITAD ORDER BY N");
  q.SetFetchRows(1);
  q.Open();
  q.Next();
  EXPECT_EQ(q.FieldByName("N").AsInteger(), 2);
  ExpectRaises<EDatabaseError>([&] { q.Last(); },
                               "Error al recorrer la consulta: la consulta solo avanza");
  q.Close();
  Db().ExecSQL("DELETE FROM MITAD WHERE N = 1");
  tx.Commit();
  SQuery count(&Db());
  count.SQL().SetText("SELECT COUNT(*) FROM MITAD");
  count.Open();
  EXPECT_EQ(count.Fields()[0].AsInteger(), 2);
}

TEST_P(SQueryDb, NullFieldsReadAsNeutralValues) {
  SQuery q(&Db());
  q.SQL().SetText("SELECT CAST(NULL AS INTEGER) AS I, CAST(NULL AS VARCHAR(5)) AS S");
  q.Open();
  const SField& i = q.FieldByName("I");
  const SField& s = q.FieldByName("S");
  EXPECT_TRUE(i.IsNull());
  EXPECT_EQ(i.AsInteger(), 0);
  EXPECT_EQ(i.AsLargeInt(), 0);
  EXPECT_EQ(i.AsFloat(), 0.0);
  EXPECT_FALSE(i.AsBoolean());
  EXPECT_EQ(i.AsDateTime().Value(), 0.0);
  EXPECT_TRUE(s.IsNull());
  EXPECT_EQ(s.AsString(), "");
}

TEST_P(SQueryDb, ExecSQLAnswersRowsAffected) {
  Exec("CREATE TABLE AFECT (N INTEGER)");
  Exec("INSERT INTO AFECT (N) VALUES (1)");
  Exec("INSERT INTO AFECT (N) VALUES (2)");
  Exec("INSERT INTO AFECT (N) VALUES (3)");
  SQuery q(&Db());
  q.SQL().SetText("UPDATE AFECT SET N = N + 10 WHERE N >= :PIN_N");
  q.ParamByName("PIN_N").SetAsInteger(2);
  EXPECT_EQ(q.ExecSQL(), 2);
  EXPECT_EQ(q.RowsAffected(), 2);
  q.ParamByName("PIN_N").SetAsInteger(100);
  EXPECT_EQ(q.ExecSQL(), 0);
  q.SQL().SetText("CREATE TABLE AFECT2 (N INTEGER)");
  EXPECT_EQ(q.ExecSQL(), 0) << "a statement that changes no row answers 0";
}

TEST_P(SQueryDb, FailuresRaiseWithTheirMessages) {
  Exec("CREATE TABLE FALLA (N INTEGER)");
  const struct {
    const char* Label;
    std::function<void(SQuery&)> Run;
    const char* Message;  // part of the message
  } cases[] = {
      {"open of a statement without rows",
       [](SQuery& q) {
         q.SQL().SetText("INSERT INTO FALLA (N) VALUES (1)");
         q.Open();
       },
       "Error al abrir la consulta: la sentencia no devuelve filas"},
      {"missing field",
       [](SQuery& q) {
         q.SQL().SetText("SELECT N FROM FALLA");
         q.Open();
         q.FieldByName("NOPE");
       },
       "Campo 'NOPE' no encontrado"},
      {"missing table",
       [](SQuery& q) {
         q.SQL().SetText("SELECT N FROM no_existe");
         q.Open();
       },
       "no_existe"},
      {"value that does not convert to the declared type",
       [](SQuery& q) {
         q.SQL().SetText("INSERT INTO FALLA (N) VALUES (:PIN_N)");
         q.ParamByName("PIN_N").SetDataType(ftInteger);
         q.ParamByName("PIN_N").SetValue(Variant("doce"));
         q.ExecSQL();
       },
       ""},
      {"two statements in one text",
       [](SQuery& q) {
         q.SQL().SetText("INSERT INTO FALLA (N) VALUES (1); INSERT INTO FALLA (N) VALUES (2)");
         q.ExecSQL();
       },
       ""},
      {"writing a field outside append",
       [](SQuery& q) {
         q.SQL().SetText("SELECT N FROM FALLA");
         q.Open();
         q.FieldByName("N").SetAsInteger(1);
       },
       "no está en modo de inserción"},
      {"cached mode changed on an open query",
       [](SQuery& q) {
         q.SQL().SetText("SELECT N FROM FALLA");
         q.Open();
         q.SetCachedUpdates(true);
       },
       "la consulta está abierta"},
  };
  for (const auto& c : cases) {
    SQuery q(&Db());
    SCOPED_TRACE(c.Label);
    ExpectRaises<Exception>([&] { c.Run(q); }, ::testing::HasSubstr(c.Message));
  }
  EXPECT_EQ(Count("FALLA"), 1) << "only the open of the insert ran a statement";
}

// A statement the server refuses keeps its class and codes, and says which operation on which
// query and statement failed.
TEST_P(SQueryDb, StatementErrorsNameTheOperationAndTheStatement) {
  Exec("CREATE TABLE UNICA (N INTEGER PRIMARY KEY)");
  Exec("INSERT INTO UNICA (N) VALUES (1)");
  SQuery q(&Db());
  q.SetName("QryUnica");
  q.SQL().Add("INSERT INTO UNICA (N)");
  q.SQL().Add("  VALUES (:PIN_N)");
  q.ParamByName("PIN_N").SetAsInteger(1);
  const auto insert = ExpectRaises<ESqlError>(
      [&] { q.ExecSQL(); },
      ::testing::StartsWith(
          "Error al ejecutar la consulta QryUnica [INSERT INTO UNICA (N) VALUES (:PIN_N)]: "));
  if (insert) {
    EXPECT_EQ(insert->SqlState(), "23505");
  }

  SQuery unnamed(&Db());
  unnamed.SQL().SetText("SELECT N FROM NO_EXISTE WHERE N = :PIN_N");
  unnamed.ParamByName("PIN_N").SetAsInteger(1);
  ExpectRaises<ESqlError>(
      [&] { unnamed.Open(); },
      ::testing::AllOf(
          ::testing::StartsWith(
              "Error al abrir la consulta [SELECT N FROM NO_EXISTE WHERE N = :PIN_N]: "),
          ::testing::ContainsRegex("(NO_EXISTE|no_existe)")));

  // A long statement is quoted up to 300 characters.
  SQuery longer(&Db());
  longer.SQL().SetText("SELECT N FROM NO_EXISTE WHERE N IN (" + std::string(400, '1') + ")");
  ExpectRaises<ESqlError>(
      [&] { longer.Open(); },
      ::testing::StartsWith("Error al abrir la consulta [SELECT N FROM NO_EXISTE WHERE N IN (" +
                            std::string(300 - 36, '1') + "...]: "));
}

// A connection that cannot be made is no failure of the statement: the query passes the
// connection's own message on as it is, whether it runs the statement once or keeps it.
TEST(SQueryConnect, AFailedConnectKeepsTheConnectionsMessage) {
  const testing::TTempFolder folder("velora-squery-connect");
  TDatabaseSettings settings;
  settings.DriverName = "SQLITE";
  settings.Database = (folder.Path() / "velora.db").string();
  SDatabase db(settings);
  SQuery kept(&db);
  kept.SQL().SetText("SELECT :PIN_N AS N");
  kept.ParamByName("PIN_N").SetAsInteger(1);
  kept.Prepare();
  kept.Open();
  kept.Close();
  db.Close();
  std::filesystem::remove(settings.Database);
  settings.CreateDatabase = false;
  db.SetSettings(settings);
  const std::string expected = "Error al conectar (driver=SQLITE database=" + settings.Database +
                               "): no existe el archivo de la base de datos " + settings.Database;
  ExpectRaises<ESqlError>([&] { kept.Open(); }, expected);
  SQuery once(&db);
  once.SQL().SetText("SELECT 1 AS N");
  ExpectRaises<ESqlError>([&] { once.Open(); }, expected);
  ExpectRaises<ESqlError>([&] { once.ExecSQL(); }, expected);
}

TEST_P(SQueryDb, QueryOutlivingItsConnectionIsUnbound) {
  auto other = TestDb().Connect();
  SQuery q(other.get());
  q.SQL().SetText("SELECT 1 AS N");
  q.Open();
  other.reset();
  EXPECT_FALSE(q.Active());
  EXPECT_EQ(q.Connection(), nullptr);
  EXPECT_THROW(q.Open(), EDatabaseError);
  q.SetConnection(&Db());
  q.Open();
  EXPECT_EQ(q.FieldByName("N").AsInteger(), 1);
}

// Statements the server keeps for this session (PostgreSQL); -1 elsewhere.
int64_t ServerPreparedCount(SDatabase& pDatabase, bool pBoPg) {
  if (!pBoPg) return -1;
  SQuery q(&pDatabase);
  q.SQL().SetText("SELECT COUNT(*) AS N FROM pg_prepared_statements");
  q.Open();
  return q.FieldByName("N").AsLargeInt();
}

TEST_P(SQueryDb, PreparedStatementRunsAgainWithNewValues) {
  Exec("CREATE TABLE PREP (A INTEGER, B VARCHAR(20))");
  SQuery insert(&Db());
  insert.SQL().SetText("INSERT INTO PREP (A, B) VALUES (:PA, :PB)");
  insert.Prepare();
  EXPECT_TRUE(insert.Prepared());
  for (int32_t i = 1; i <= 4; ++i) {
    insert.Params()[0].SetAsInteger(i);
    insert.Params()[1].SetAsString("fila " + std::to_string(i));
    EXPECT_EQ(insert.ExecSQL(), 1);
  }
  // One statement on the server however often it ran, none once it is released.
  const int64_t before = ServerPreparedCount(Db(), IsPg());
  insert.Params()[0].SetAsInteger(5);
  insert.ExecSQL();
  EXPECT_EQ(ServerPreparedCount(Db(), IsPg()), before);

  SQuery select(&Db());
  select.SQL().SetText("SELECT B FROM PREP WHERE A = :PA");
  select.Prepare();
  for (int32_t i : {2, 4, 9}) {
    select.Close();
    select.ParamByName("PA").SetAsInteger(i);
    select.Open();
    EXPECT_EQ(select.IsEmpty() ? std::string("-") : select.FieldByName("B").AsString(),
              i == 9 ? std::string("-") : "fila " + std::to_string(i));
  }
  if (IsPg()) {
    EXPECT_GT(before, 0);
  }
  insert.Unprepare();
  select.Unprepare();
  EXPECT_FALSE(insert.Prepared());
  if (IsPg()) {
    EXPECT_EQ(ServerPreparedCount(Db(), true), 0);
  }
  EXPECT_EQ(Count("PREP"), 5);
}

// A new text, or a connection that closed in between, never runs a statement kept from before.
TEST_P(SQueryDb, PreparedStatementFollowsTextAndConnection) {
  Exec("CREATE TABLE PREP (A INTEGER)");
  SQuery q(&Db());
  q.SQL().SetText("INSERT INTO PREP (A) VALUES (:PA)");
  q.Prepare();
  q.ParamByName("PA").SetAsInteger(1);
  q.ExecSQL();
  q.ExecSQL();
  Db().Close();  // the statement goes with the connection; the query prepares again
  EXPECT_TRUE(q.Prepared());
  q.ParamByName("PA").SetAsInteger(2);
  q.ExecSQL();
  q.ExecSQL();
  EXPECT_EQ(Scalar("SELECT SUM(A) AS S FROM PREP"), "6");
  q.SQL().SetText("DELETE FROM PREP WHERE A = :PA");
  EXPECT_FALSE(q.Prepared());
  q.ParamByName("PA").SetAsInteger(2);
  EXPECT_EQ(q.ExecSQL(), 2);
  q.Prepare();
  q.SetConnection(nullptr);
  EXPECT_FALSE(q.Prepared());
  // A connection destroyed under a prepared query leaves it unbound, not dangling.
  auto other = TestDb().Connect();
  SQuery kept(other.get());
  kept.SQL().SetText("SELECT A FROM PREP WHERE A = :PA");
  kept.ParamByName("PA").SetAsInteger(1);
  kept.Prepare();
  kept.Open();
  other.reset();
  EXPECT_FALSE(kept.Prepared());
  EXPECT_THROW(kept.Open(), EDatabaseError);
}

TEST_P(SQueryDb, PrepareWithoutConnectionOrWithAFaultyText) {
  SQuery alone;
  alone.SQL().SetText("SELECT 1 AS N");
  EXPECT_THROW(alone.Prepare(), EDatabaseError);
  EXPECT_FALSE(alone.Prepared());
  SQuery bad(&Db());
  bad.SQL().SetText("SELECT FROM WHERE");
  // SQLite refuses the text at once, PostgreSQL at its first run.
  EXPECT_THROW(
      {
        bad.Prepare();
        bad.Open();
      },
      EDatabaseError);
}

// Map rules of the library connection: decimals as double, stamps as date-time, wide texts as
// plain texts.
TEST_P(SQueryDb, DataTypeMapRules) {
  Exec("CREATE TABLE MAPA (N NUMERIC(12,4), T TIMESTAMP, W VARCHAR(20))");
  SQuery ins(&Db());
  ins.SQL().SetText("INSERT INTO MAPA (N, T, W) VALUES (:P_N, :P_T, :P_W)");
  ins.ParamByName("P_N").SetAsFloat(12.5);
  ins.ParamByName("P_T").SetAsDateTime(At(2024, 3, 5, 14, 7, 30, 250));
  ins.ParamByName("P_W").SetAsString("abc");
  ins.ExecSQL();

  SQuery q(&Db());
  q.SQL().SetText("SELECT N, T, W FROM MAPA");
  q.Open();
  EXPECT_EQ(q.FieldByName("N").DataType(), ftFMTBcd);
  EXPECT_EQ(q.FieldByName("N").AsVariant().Type(), TVarType::Currency);
  EXPECT_EQ(q.FieldByName("T").DataType(), ftTimeStamp);
  EXPECT_EQ(q.FieldByName("W").DataType(), ftWideString);

  Db().SetMapRules({{ftBCD, ftFloat},
                    {ftFMTBcd, ftFloat},
                    {ftTimeStamp, ftDateTime},
                    {ftWideString, ftString},
                    {ftWideString, ftMemo}});
  q.Close();
  q.Open();
  EXPECT_EQ(q.FieldByName("N").DataType(), ftFloat);
  EXPECT_EQ(q.FieldByName("N").AsVariant().Type(), TVarType::Double);
  EXPECT_EQ(q.FieldByName("N").AsFloat(), 12.5);
  EXPECT_EQ(q.FieldByName("T").DataType(), ftDateTime);
  EXPECT_EQ(FormatIsoDateTime(q.FieldByName("T").AsDateTime(), TIsoForm::DateTime),
            "2024-03-05 14:07:30.250");
  EXPECT_EQ(q.FieldByName("W").DataType(), ftString) << "the first matching rule applies";
  EXPECT_EQ(q.FieldByName("W").AsString(), "abc");
}

// ---------------------------------------------------------------------------------------------
// Cached updates.

class SQueryCached : public TDatabaseTest {
 protected:
  void SetUp() override {
    TDatabaseTest::SetUp();
    if (IsSkipped()) return;
    Exec(
        "CREATE TABLE CLAVES (COD INTEGER NOT NULL, TXT VARCHAR(50), CONSTRAINT UQ_CLAVES UNIQUE "
        "(COD))");
    Exec("INSERT INTO CLAVES (COD, TXT) VALUES (2, 'antes')");
    Exec("INSERT INTO CLAVES (COD, TXT) VALUES (4, 'antes')");
  }

  // A cache with one appended row per code.
  void Fill(SQuery& pQuery, std::initializer_list<int> pCodes) {
    pQuery.SetCachedUpdates(true);
    pQuery.SQL().SetText("SELECT COD, TXT FROM CLAVES WHERE 1 = 0");
    pQuery.Open();
    for (const int code : pCodes) {
      pQuery.Append();
      pQuery.FieldByName("COD").SetAsInteger(code);
      pQuery.FieldByName("TXT").SetAsString("fila " + std::to_string(code));
      pQuery.Post();
    }
  }

  std::vector<TUpdateStatus> Statuses(const SQuery& pQuery) {
    std::vector<TUpdateStatus> statuses;
    for (std::size_t i = 0; i < pQuery.ChangeCount(); ++i)
      statuses.push_back(pQuery.UpdateStatus(i));
    return statuses;
  }
};

constexpr TUpdateStatus kApplied = TUpdateStatus::Applied;
constexpr TUpdateStatus kFailed = TUpdateStatus::Failed;
constexpr TUpdateStatus kPending = TUpdateStatus::Pending;

TEST_P(SQueryCached, AppendedRowsWaitInTheChangeLog) {
  SQuery q(&Db());
  Fill(q, {1, 3});
  EXPECT_EQ(q.ChangeCount(), 2u);
  EXPECT_EQ(q.RecordCount(), 2u);
  EXPECT_EQ(Count("CLAVES"), 2) << "nothing reaches the table before ApplyUpdates";
  EXPECT_EQ(q.ApplyUpdates(-1), 0);
  EXPECT_EQ(Count("CLAVES"), 4);
  EXPECT_EQ(q.ChangeCount(), 2u) << "the log stays until CommitUpdates";
  q.CommitUpdates();
  EXPECT_EQ(q.ChangeCount(), 0u);
  EXPECT_EQ(q.ApplyUpdates(-1), 0);
  EXPECT_EQ(Count("CLAVES"), 4);
}

TEST_P(SQueryCached, FailingRowsAreCountedAndTheOthersStored) {
  SQuery q(&Db());
  Fill(q, {1, 2, 3, 4, 5});
  EXPECT_EQ(q.ChangeCount(), 5u);

  // The flow of the cached error log: a batch with failures stays pending, the transaction is
  // rolled back and the whole batch applied again, so that every good row is stored once.
  Db().StartTransaction();
  EXPECT_EQ(q.ApplyUpdates(-1), 2);
  EXPECT_EQ(Statuses(q), (std::vector{kApplied, kFailed, kApplied, kFailed, kApplied}));
  ASSERT_EQ(q.UpdateFailures().size(), 2u);
  EXPECT_EQ(q.UpdateFailures()[0].RecNo, 2u);
  EXPECT_EQ(q.UpdateFailures()[1].RecNo, 4u);
  EXPECT_TRUE(Db().InTransaction()) << "a failing row does not end the transaction";
  Db().Rollback();
  EXPECT_EQ(Count("CLAVES"), 2);

  Db().StartTransaction();
  EXPECT_EQ(q.ApplyUpdates(-1), 2);
  q.CommitUpdates();
  Db().Commit();
  EXPECT_EQ(q.ChangeCount(), 2u) << "the failed rows stay pending";
  EXPECT_EQ(Statuses(q), (std::vector{kFailed, kFailed}));
  EXPECT_EQ(Count("CLAVES"), 5);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM CLAVES WHERE TXT LIKE 'fila %'"), "3");

  q.CancelUpdates();
  EXPECT_EQ(q.ChangeCount(), 0u);
  EXPECT_EQ(q.RecordCount(), 3u);
}

TEST_P(SQueryCached, MaxErrorsStopsTheApply) {
  const struct {
    int MaxErrors;
    int Failed;
    std::vector<TUpdateStatus> Statuses;
  } cases[] = {
      {-1, 2, {kApplied, kFailed, kFailed, kApplied}},
      {0, 1, {kApplied, kFailed, kPending, kPending}},
      {1, 2, {kApplied, kFailed, kFailed, kPending}},
      {5, 2, {kApplied, kFailed, kFailed, kApplied}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.MaxErrors);
    SQuery q(&Db());
    Fill(q, {1, 2, 4, 6});
    STransactionGuard tx(Db());
    EXPECT_EQ(q.ApplyUpdates(c.MaxErrors), c.Failed);
    EXPECT_EQ(Statuses(q), c.Statuses);
    // The guard rolls back, so every case starts from the same table.
  }
  EXPECT_EQ(Count("CLAVES"), 2);
}

TEST_P(SQueryCached, AutoIncrementFieldIsFilledByTheDatabase) {
  Exec(IsPg() ? "CREATE TABLE NUMERADA (ID SERIAL PRIMARY KEY, TXT VARCHAR(20))"
              : "CREATE TABLE NUMERADA (ID INTEGER PRIMARY KEY AUTOINCREMENT, TXT VARCHAR(20))");
  SQuery q(&Db());
  q.SetCachedUpdates(true);
  q.SQL().SetText("SELECT ID, TXT FROM NUMERADA WHERE 1 = 0");
  q.Open();
  q.FieldByName("ID").SetAutoIncrement(true);
  for (const char* text : {"a", "b", "c"}) {
    q.Append();
    EXPECT_THROW(q.FieldByName("ID").SetAsInteger(99), EDatabaseError);
    q.FieldByName("TXT").SetAsString(text);
    q.Post();
  }
  EXPECT_EQ(q.ApplyUpdates(-1), 0);
  q.CommitUpdates();
  EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT ID) FROM NUMERADA WHERE ID <> 99"), "3");
}

TEST_P(SQueryCached, PostWithoutCacheInsertsAtOnce) {
  SQuery q(&Db());
  q.SQL().SetText("SELECT COD, TXT FROM CLAVES WHERE 1 = 0");
  q.Open();
  q.Append();
  q.FieldByName("COD").SetAsInteger(7);
  q.Post();
  EXPECT_EQ(Count("CLAVES"), 3);
  q.Append();
  q.FieldByName("COD").SetAsInteger(7);
  EXPECT_THROW(q.Post(), EDatabaseError) << "a duplicate key raises at once";
  q.Cancel();
  EXPECT_EQ(q.RecordCount(), 1u);
  EXPECT_EQ(q.ChangeCount(), 0u);
}

VELORA_INSTANTIATE_BACKENDS(SQueryDb);
VELORA_INSTANTIATE_BACKENDS(SQueryCached);

}  // namespace
}  // namespace velora
