/*
 * Supplies the SQL texts with which the error log looks up a program, counts, appends to and
 * inserts its rows. The append and insert texts depend on the driver name, which DialectOf turns
 * into a dialect; the other texts are the same for every driver. Count and append select by the
 * same five columns, so a count above zero means that the append has a row to extend.
 */
#include <velora/data/sql_dialect.h>
#include <velora/gnlibre/errorlog/log_statements.h>

namespace velora {

TSqlLines GnProgrSelectSql() {
  return {"SELECT COD_PROG", "FROM GN_PROGR", "WHERE UPPER (COD_PROG) = UPPER (:PSTCODPROG)"};
}

// The process date is not part of the condition: entries that differ only in FEC_PROC count as the
// same key. RTRIM is applied to the columns alone, so the parameters should come without trailing
// blanks.
TSqlLines GnDlogeCountSql() {
  return {"SELECT COUNT(COD_EMPR) AS CONTEO",
          "FROM GN_DLOGE",
          "WHERE COD_EMPR = :PSM_COD_EMPR",
          "  AND RMT_LOGP = :PIN_RMT_LOGP",
          "  AND UPPER(RTRIM(COD_USUA)) = UPPER(:PST_COD_USUA)",
          "  AND UPPER(RTRIM(COD_PROG)) = UPPER(:PST_COD_PROG)",
          "  AND RMT_THRD = :PIN_RMT_THRD"};
}

TSqlLines GnDlogeAppendSql(std::string_view pStDriverName) {
  TSqlLines lines{" UPDATE GN_DLOGE SET "};
  // Our own drivers read a null text as empty, as the "ORA" concatenation does, so an entry is
  // never lost on a row that another writer left without text.
  switch (DialectOf(pStDriverName)) {
    case TSqlDialect::SqlServer:
      // The cast makes the whole concatenation a MAX type; without it SQL Server would cut a
      // result of shorter types at 8000 bytes.
      lines.emplace_back(
          " TXT_ERRO = CAST(TXT_ERRO AS NVARCHAR(MAX)) + CHAR(13) + CHAR(10) + :PST_TXT_ERRO ");
      break;
    case TSqlDialect::Sqlite:
      lines.emplace_back(
          " TXT_ERRO = COALESCE(TXT_ERRO, '') || CHAR(13) || CHAR(10) || :PST_TXT_ERRO ");
      break;
    // Differs from the SQLite text only in the function name, CHR instead of CHAR.
    case TSqlDialect::Postgres:
      lines.emplace_back(
          " TXT_ERRO = COALESCE(TXT_ERRO, '') || CHR(13) || CHR(10) || :PST_TXT_ERRO ");
      break;
    case TSqlDialect::Oracle:
    case TSqlDialect::Other:
      lines.emplace_back(" TXT_ERRO = TXT_ERRO || CHR(13)||CHR(10) || :PST_TXT_ERRO ");
      break;
  }
  lines.emplace_back(" WHERE COD_EMPR = :PSM_COD_EMPR ");
  lines.emplace_back("   AND RMT_LOGP = :PIN_RMT_LOGP ");
  lines.emplace_back("   AND UPPER(RTRIM(COD_USUA)) = UPPER(:PST_COD_USUA) ");
  lines.emplace_back("   AND UPPER(RTRIM(COD_PROG)) = UPPER(:PST_COD_PROG) ");
  lines.emplace_back("   AND RMT_THRD = :PIN_RMT_THRD ");
  return lines;
}

TSqlLines GnDlogeInsertSql(std::string_view pStDriverName) {
  // One flag governs both the column and its value, so the lists stay equal in length: 11 and 11
  // for Oracle, 10 and 10 otherwise.
  const bool boOracle = InsertCarriesRmtErro(pStDriverName);
  TSqlLines lines{" INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, ",
                  "                       COD_EMPR, RMT_LOGP, COD_USUA, ",
                  "                       COD_PROG, FEC_PROC, ",
                  "                       RMT_THRD, TXT_ERRO  "};
  if (boOracle) lines.emplace_back(", RMT_ERRO ");
  lines.emplace_back(") ");
  lines.emplace_back(" VALUES (:PST_ACT_USUA, :PDT_ACT_HORA, :PST_ACT_ESTA, ");
  lines.emplace_back("         :PSM_COD_EMPR, :PIN_RMT_LOGP, :PST_COD_USUA, ");
  lines.emplace_back("         :PST_COD_PROG, :PDT_FEC_PROC, ");
  lines.emplace_back("         :PIN_RMT_THRD, :PST_TXT_ERRO  ");
  if (boOracle) lines.emplace_back(", :PIN_RMT_ERRO ");
  lines.emplace_back(") ");
  return lines;
}

// The false condition yields the column definitions with no rows; RMT_ERRO is among them whatever
// the driver.
TSqlLines GnDlogeCacheSelectSql() {
  return {"SELECT ACT_USUA, ACT_HORA, ACT_ESTA,",
          "COD_EMPR, RMT_LOGP, COD_USUA,",
          "COD_PROG, FEC_PROC, RMT_ERRO,",
          "RMT_THRD, TXT_ERRO",
          "FROM GN_DLOGE",
          "WHERE 1 = 0"};
}

// An unknown driver gets the Oracle append text but not the Oracle insert: its dialect is Other,
// so this returns false.
bool InsertCarriesRmtErro(std::string_view pStDriverName) noexcept {
  return DialectOf(pStDriverName) == TSqlDialect::Oracle;
}

}  // namespace velora
