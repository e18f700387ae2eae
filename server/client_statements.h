#pragma once
// What the server runs for a statement that a client sent: never the client's text, but the
// server's own statement built from it. The text is read as one of the suite's known client
// statements with its query-by-example conditions (framework/client_statement.h), or as one of
// the further statements that the settings list (TServerSettings::ClientStatements; the text
// must equal one of them after NormalizeBlanks). For a
// known statement the server writes the statement's own text, each condition with its value
// bound as a parameter of the column's type, and the company condition of the session on the
// table whose rows the statement answers (COD_EMPR = :PSM_COD_EMPR). A listed statement runs as
// the settings hold it, the client's values bound to its parameters by name; its parameter
// PSM_COD_EMPR, when it has one, must be one of the session's companies.
//   const TOwnStatement own = OwnStatementOf(context, commandText, params);
//   context.Core.Runner().Packet(own.Sql, own.Params);

#include <velora/protocol/app_server.h>
#include <velora/platform/api.h>
#include <velora/server/server_core.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velora {

struct TOwnStatement {
  std::string Sql;
  std::vector<TProviderParam> Params;
};

// The companies whose rows the session reads: that of its ProgramLogin, before it every
// company its user works in.
VELORA_API std::vector<int16_t> SessionCompanies(const TServerSession& pSession);

// The text with each run of blanks, tabs and line breaks made one blank, ends trimmed: how a
// client's text is compared with a fixed statement of the server's.
VELORA_API std::string NormalizeBlanks(std::string_view pStText);

// pBoEmployeesOnly: only the employee and the contract statement (the selections of a run).
// Raises EAppServerError kErrServer "Error en la consulta: ..." for a text it cannot read, a
// condition naming a company outside the session's, and a session without companies.
VELORA_API TOwnStatement OwnStatementOf(const TCallContext& pContext, std::string_view pStText,
                                        const std::vector<TProviderParam>& pParams,
                                        bool pBoEmployeesOnly = false);

}  // namespace velora
