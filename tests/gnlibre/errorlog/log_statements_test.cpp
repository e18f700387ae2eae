/*
 * Pins the exact text of the SQL that appends to, inserts into, counts and caches GN_DLOGE rows
 * and looks up GN_PROGR. The builders return lists of lines, compared by index or whole without a
 * database, so even a changed blank fails here. Driver names match in any letter case. An unknown
 * name is treated differently by the two driver-dependent builders: the append falls back to the
 * Oracle form, the insert to the form without RMT_ERRO.
 */
#include <velora/gnlibre/errorlog/log_statements.h>

#include <gtest/gtest.h>

namespace velora {
namespace {

TEST(LogStatements, AppendConcatenationByDriver) {
  // The old text may be null. In SQLite and PostgreSQL || with a null operand gives null, so
  // without COALESCE the new text would be lost too; Oracle reads null as an empty string. On SQL
  // Server a concatenation with no MAX operand is cut at 8000 bytes, which the cast prevents.
  struct {
    const char* driver;
    const char* line;
  } cases[] = {
      {"MSSQL",
       " TXT_ERRO = CAST(TXT_ERRO AS NVARCHAR(MAX)) + CHAR(13) + CHAR(10) + :PST_TXT_ERRO "},
      {"ORA", " TXT_ERRO = TXT_ERRO || CHR(13)||CHR(10) || :PST_TXT_ERRO "},
      {"SQLITE", " TXT_ERRO = COALESCE(TXT_ERRO, '') || CHAR(13) || CHAR(10) || :PST_TXT_ERRO "},
      {"PG", " TXT_ERRO = COALESCE(TXT_ERRO, '') || CHR(13) || CHR(10) || :PST_TXT_ERRO "},
      // The letter case of the name does not change the dialect.
      {"mssql",
       " TXT_ERRO = CAST(TXT_ERRO AS NVARCHAR(MAX)) + CHAR(13) + CHAR(10) + :PST_TXT_ERRO "},
      {"MsSql",
       " TXT_ERRO = CAST(TXT_ERRO AS NVARCHAR(MAX)) + CHAR(13) + CHAR(10) + :PST_TXT_ERRO "},
      {"ora", " TXT_ERRO = TXT_ERRO || CHR(13)||CHR(10) || :PST_TXT_ERRO "},
      {"sqlite", " TXT_ERRO = COALESCE(TXT_ERRO, '') || CHAR(13) || CHAR(10) || :PST_TXT_ERRO "},
      {"SqLite", " TXT_ERRO = COALESCE(TXT_ERRO, '') || CHAR(13) || CHAR(10) || :PST_TXT_ERRO "},
      {"pg", " TXT_ERRO = COALESCE(TXT_ERRO, '') || CHR(13) || CHR(10) || :PST_TXT_ERRO "},
      {"Pg", " TXT_ERRO = COALESCE(TXT_ERRO, '') || CHR(13) || CHR(10) || :PST_TXT_ERRO "},
      // Any other name gets the Oracle concatenation.
      {"ODBC", " TXT_ERRO = TXT_ERRO || CHR(13)||CHR(10) || :PST_TXT_ERRO "},
      {"", " TXT_ERRO = TXT_ERRO || CHR(13)||CHR(10) || :PST_TXT_ERRO "},
  };
  for (const auto& c : cases) {
    const TSqlLines lines = GnDlogeAppendSql(c.driver);
    // Has to be an ASSERT: the checks below index up to lines[6] and would read past the end of a
    // shorter list.
    ASSERT_EQ(lines.size(), 7u) << c.driver;
    EXPECT_EQ(lines[0], " UPDATE GN_DLOGE SET ");
    EXPECT_EQ(lines[1], c.line) << c.driver;
    // The filter has no RMT_ERRO, so one append changes every row that shares the five key
    // columns.
    EXPECT_EQ(lines[2], " WHERE COD_EMPR = :PSM_COD_EMPR ");
    EXPECT_EQ(lines[3], "   AND RMT_LOGP = :PIN_RMT_LOGP ");
    EXPECT_EQ(lines[4], "   AND UPPER(RTRIM(COD_USUA)) = UPPER(:PST_COD_USUA) ");
    EXPECT_EQ(lines[5], "   AND UPPER(RTRIM(COD_PROG)) = UPPER(:PST_COD_PROG) ");
    EXPECT_EQ(lines[6], "   AND RMT_THRD = :PIN_RMT_THRD ");
  }
}

TEST(LogStatements, InsertCarriesRowNumberOnlyForOracle) {
  const TSqlLines oracle = GnDlogeInsertSql("ORA");
  EXPECT_EQ(GnDlogeInsertSql("ora"), oracle);
  EXPECT_EQ(GnDlogeInsertSql("Ora"), oracle);
  // Twelve lines, of which elements 4 and 10 are the column RMT_ERRO and its parameter; both must
  // come or go together.
  const TSqlLines expectedOracle{" INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, ",
                                 "                       COD_EMPR, RMT_LOGP, COD_USUA, ",
                                 "                       COD_PROG, FEC_PROC, ",
                                 "                       RMT_THRD, TXT_ERRO  ",
                                 ", RMT_ERRO ",
                                 ") ",
                                 " VALUES (:PST_ACT_USUA, :PDT_ACT_HORA, :PST_ACT_ESTA, ",
                                 "         :PSM_COD_EMPR, :PIN_RMT_LOGP, :PST_COD_USUA, ",
                                 "         :PST_COD_PROG, :PDT_FEC_PROC, ",
                                 "         :PIN_RMT_THRD, :PST_TXT_ERRO  ",
                                 ", :PIN_RMT_ERRO ",
                                 ") "};
  EXPECT_EQ(oracle, expectedOracle);
  // The predicate has to agree with the text, because only the Oracle insert has a PIN_RMT_ERRO
  // parameter to bind.
  for (const char* driver : {"ORA", "ora", "oRa"}) EXPECT_TRUE(InsertCarriesRmtErro(driver));

  TSqlLines expectedOther = expectedOracle;
  // Element 10 goes before 4 so that the indexes stay valid. In the other order the parameter
  // would move to 9 and the closing parenthesis would be erased instead.
  expectedOther.erase(expectedOther.begin() + 10);
  expectedOther.erase(expectedOther.begin() + 4);
  for (const char* driver : {"MSSQL", "mssql", "SQLITE", "sqlite", "PG", "pg", "ORACLE", ""}) {
    EXPECT_EQ(GnDlogeInsertSql(driver), expectedOther) << driver;
    EXPECT_FALSE(InsertCarriesRmtErro(driver)) << driver;
  }
}

TEST(LogStatements, LookupCountAndCacheTexts) {
  EXPECT_EQ(GnProgrSelectSql(), (TSqlLines{"SELECT COD_PROG", "FROM GN_PROGR",
                                           "WHERE UPPER (COD_PROG) = UPPER (:PSTCODPROG)"}));
  // Filters on the same five columns as the append, so the count covers just the rows an append
  // would change.
  EXPECT_EQ(GnDlogeCountSql(),
            (TSqlLines{"SELECT COUNT(COD_EMPR) AS CONTEO", "FROM GN_DLOGE",
                       "WHERE COD_EMPR = :PSM_COD_EMPR", "  AND RMT_LOGP = :PIN_RMT_LOGP",
                       "  AND UPPER(RTRIM(COD_USUA)) = UPPER(:PST_COD_USUA)",
                       "  AND UPPER(RTRIM(COD_PROG)) = UPPER(:PST_COD_PROG)",
                       "  AND RMT_THRD = :PIN_RMT_THRD"}));
  // The condition 1 = 0 brings back the columns without a row; RMT_ERRO is among them for every
  // driver.
  EXPECT_EQ(GnDlogeCacheSelectSql(),
            (TSqlLines{"SELECT ACT_USUA, ACT_HORA, ACT_ESTA,", "COD_EMPR, RMT_LOGP, COD_USUA,",
                       "COD_PROG, FEC_PROC, RMT_ERRO,", "RMT_THRD, TXT_ERRO", "FROM GN_DLOGE",
                       "WHERE 1 = 0"}));
}

}  // namespace
}  // namespace velora
