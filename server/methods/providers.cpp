// The providers. "DtsPNmPidun", "DtsPContr" and "DtsPTemporal" read the client's statement and
// run the server's own statement built from it (server/client_statements.h) through the
// read-only runner. "DtsPGnRgpro" and "DtsPGnDloge" run the server's own statement on the
// registry and the error log of one company and of the session's user, with the client's
// values bound: a text parameter sent without a value matches every program (and every user,
// of whom only the session's own rows are there to read).
#include <velora/data/squery.h>
#include <velora/platform/text.h>
#include <velora/server/client_statements.h>
#include <velora/server/method_table.h>
#include <velora/server/query_packet.h>

namespace velora {

namespace {

const TProviderParam* Given(const std::vector<TProviderParam>& pParams, std::string_view pStName) {
  for (const TProviderParam& param : pParams) {
    if (SameText(param.Name, pStName)) return &param;
  }
  return nullptr;
}

// Runs the server's statement with the request's values bound by name, each as the type the
// statement declares; the company must be one the user works in.
std::string OwnStatement(TCallContext& pContext, std::string_view pStProvider,
                         const std::string& pStSql,
                         const std::vector<std::pair<const char*, TDataType>>& pTypes,
                         const std::vector<TProviderParam>& pParams) {
  try {
    const TProviderParam* company = Given(pParams, "PSM_COD_EMPR");
    if (company == nullptr || company->Value.IsEmptyOrNull())
      throw EAppServerError(kErrInvalidParams, "falta el parámetro PSM_COD_EMPR");
    RequireCompany(pContext, company->Value.AsInt64());
    TConnectionPool::TLease lease = pContext.Core.Pool().Acquire();
    SQuery query(&lease.Db());
    query.SQL().SetText(pStSql);
    for (const auto& [name, type] : pTypes) {
      SParam& param = query.ParamByName(name);
      param.SetDataType(type);
      const TProviderParam* given = Given(pParams, name);
      param.SetValue(given ? given->Value : Variant::Null());
    }
    SParam& user = query.ParamByName("PST_USUA_SESION");
    user.SetDataType(ftString);
    user.SetValue(Variant(pContext.Session.User.Code));
    query.Open();
    return QueryToPacket(query);
  } catch (const EAppServerError& e) {
    throw EAppServerError(e.Code(), std::string(pStProvider) + ": " + e.what());
  } catch (const std::exception& e) {
    throw EAppServerError(kErrServer, std::string(pStProvider) + ": " +
                                          pContext.Core.Settings().Database.Scrub(e.what()));
  }
}

}  // namespace

std::string ClientStatementProvider(TCallContext& pContext, std::string_view pStCommandText,
                                    const std::vector<TProviderParam>& pParams,
                                    const TPacketRequest& pRequest) {
  const TOwnStatement own = OwnStatementOf(pContext, pStCommandText, pParams);
  return pContext.Core.Runner().Packet(own.Sql, own.Params, pRequest);
}

// The registry and the error log of one session are short: they answer every row, whatever
// the request (a packet without more rows to come).
std::string GnRgproProvider(TCallContext& pContext, std::string_view,
                            const std::vector<TProviderParam>& pParams, const TPacketRequest&) {
  return OwnStatement(
      pContext, "DtsPGnRgpro",
      "SELECT RMT_IPRO, COD_EMPR, COD_EMPL, NOM_EMPL, NRO_REGI, COD_USUA, COD_PROG, RES_RGPR,"
      " DES_RGPR, FEC_RGPR, NUM_RGPR FROM GN_RGPRO"
      " WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_IPRO = :PIN_RMT_IPRO"
      " AND (:PST_COD_PROG IS NULL OR UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG)))"
      " AND (:PST_COD_USUA IS NULL OR UPPER(RTRIM(COD_USUA)) = UPPER(RTRIM(:PST_COD_USUA)))"
      " AND UPPER(RTRIM(COD_USUA)) = :PST_USUA_SESION"
      " ORDER BY NRO_REGI DESC, FEC_RGPR DESC",
      {{"PSM_COD_EMPR", ftSmallint},
       {"PIN_RMT_IPRO", ftInteger},
       {"PST_COD_PROG", ftString},
       {"PST_COD_USUA", ftString}},
      pParams);
}

std::string GnDlogeProvider(TCallContext& pContext, std::string_view,
                            const std::vector<TProviderParam>& pParams, const TPacketRequest&) {
  return OwnStatement(
      pContext, "DtsPGnDloge",
      "SELECT COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, FEC_PROC, RMT_ERRO, TXT_ERRO FROM GN_DLOGE"
      " WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_LOGP = :PIN_RMT_LOGP"
      " AND (:PST_COD_PROG IS NULL OR UPPER(RTRIM(COD_PROG)) = UPPER(RTRIM(:PST_COD_PROG)))"
      " AND UPPER(RTRIM(COD_USUA)) = :PST_USUA_SESION"
      " ORDER BY RMT_ERRO",
      {{"PSM_COD_EMPR", ftSmallint}, {"PIN_RMT_LOGP", ftInteger}, {"PST_COD_PROG", ftString}},
      pParams);
}

}  // namespace velora
