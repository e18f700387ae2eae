#pragma once
// Statement texts of the error log, one line per element, chosen by the dialect of the
// connection's driver name (DialectOf: "MSSQL", "ORA", "SQLITE", "PG" in any letter case).
// Every value travels as a bound parameter; the texts never carry data.

#include <string>
#include <string_view>
#include <vector>

namespace velora {

using TSqlLines = std::vector<std::string>;

// QryGnProgr: the program code as the program master spells it. Parameter PSTCODPROG (text).
TSqlLines GnProgrSelectSql();

// QryGnDlogeCount: rows of one log key, as CONTEO. Parameters PSM_COD_EMPR, PIN_RMT_LOGP,
// PST_COD_USUA, PST_COD_PROG, PIN_RMT_THRD.
TSqlLines GnDlogeCountSql();

// QryUpdGnDloge: appends CR LF and PST_TXT_ERRO to the text of every row of one log key.
// "MSSQL" concatenates with "+"; every other driver with "||" ("ORA" text for any unknown name).
TSqlLines GnDlogeAppendSql(std::string_view pStDriverName);

// QryGnDlogeIns: inserts one row. Only "ORA" supplies RMT_ERRO (PIN_RMT_ERRO); every other
// driver leaves the row number to the database.
TSqlLines GnDlogeInsertSql(std::string_view pStDriverName);

// QryInsGnDlogeCache: the columns of GN_DLOGE without a row ("WHERE 1 = 0").
TSqlLines GnDlogeCacheSelectSql();

// Whether the insert of this driver carries RMT_ERRO (the writers then store 0).
bool InsertCarriesRmtErro(std::string_view pStDriverName) noexcept;

}  // namespace velora
