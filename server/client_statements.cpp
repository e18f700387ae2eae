/*
 * Turns the statement text a client sends into SQL taken from the server's own texts, with filter
 * values bound as parameters. OwnStatementOf first looks for the text among the statements listed
 * in the settings; failing that, it has the text parsed into a known statement and filters, and
 * rebuilds the SQL from those parts. The session's companies run through both paths: they are
 * checked against the company parameter of a listed statement and bound into a known one that has
 * a company column. Refusals leave as EAppServerError.
 */
#include <velora/framework/client_statement.h>
#include <velora/platform/text.h>
#include <velora/server/client_statements.h>

#include <algorithm>
#include <cctype>
#include <optional>

namespace velora {

namespace {

constexpr const char* kCompanyParam = "PSM_COD_EMPR";

// Being noreturn, it lets callers carry on as if their check had held, as ListedStatement does
// when it reads given->Value.
[[noreturn]] void Refuse(const std::string& pStReason) {
  throw EAppServerError(kErrServer, "Error en la consulta: " + pStReason);
}

// Looks only at what follows the first dot: A.COD_EMPR and COD_EMPR both match, A.COD_EMPL does
// not.
bool IsCompanyColumn(const char* pStName) {
  const std::string_view name(pStName);
  const std::size_t dot = name.find('.');
  return SameText(dot == std::string_view::npos ? name : name.substr(dot + 1), "COD_EMPR");
}

// A value that is no integer is refused like a foreign company. Comparing in 64 bits keeps large
// numbers whole: 65537 does not pass for company 1, as it would if cut to 16 bits.
void RequireSessionCompany(const std::vector<int16_t>& pCompanies, const Variant& pVaCompany,
                           const TServerSession& pSession) {
  const std::optional<int64_t> company = pVaCompany.TryAsInt64();
  if (!company || std::find(pCompanies.begin(), pCompanies.end(), *company) == pCompanies.end())
    Refuse("la empresa " + pVaCompany.AsString() + " no es de la sesión del usuario " +
           pSession.User.Code);
}

// Whether a listed statement has the parameter :NAME (not only a longer name that starts so).
bool HasParameter(std::string_view pStSql, std::string_view pStName) {
  const std::string upper = UpperCase(pStSql);
  const std::string marker = ":" + UpperCase(pStName);
  for (std::size_t at = upper.find(marker); at != std::string::npos;
       at = upper.find(marker, at + 1)) {
    // For PSM_COD_EMPR, the text ":PSM_COD_EMPR)" counts and ":PSM_COD_EMPR_1" does not; after a
    // longer name the search goes on, since the exact one may follow.
    const std::size_t end = at + marker.size();
    if (end == upper.size() ||
        !(std::isalnum(static_cast<unsigned char>(upper[end])) || upper[end] == '_'))
      return true;
  }
  return false;
}

// Hands back the listed text with the client's parameters. Where that text uses the company
// parameter, a missing or empty value is refused rather than run.
TOwnStatement ListedStatement(const std::string& pStSql, const std::vector<TProviderParam>& pParams,
                              const std::vector<int16_t>& pCompanies,
                              const TServerSession& pSession) {
  if (HasParameter(pStSql, kCompanyParam)) {
    const auto given = std::find_if(pParams.begin(), pParams.end(), [](const TProviderParam& p) {
      return SameText(p.Name, kCompanyParam);
    });
    if (given == pParams.end() || given->Value.IsEmptyOrNull())
      Refuse(std::string("falta el parámetro ") + kCompanyParam);
    RequireSessionCompany(pCompanies, given->Value, pSession);
  }
  return {pStSql, pParams};
}

}  // namespace

std::string NormalizeBlanks(std::string_view pStText) {
  std::string text;
  bool blank = false;
  for (const char ch : pStText) {
    if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\f' || ch == '\v') {
      blank = true;
      continue;
    }
    // The space is written only when another character follows, so blanks at either end vanish: "
    // SELECT \n 1 " becomes "SELECT 1".
    if (blank && !text.empty()) text += ' ';
    blank = false;
    text += ch;
  }
  return text;
}

// A program sign-in narrows the session to its one company; otherwise all the user's companies
// apply.
std::vector<int16_t> SessionCompanies(const TServerSession& pSession) {
  if (pSession.ProgramSignedIn) return {pSession.Company};
  return pSession.User.Companies;
}

TOwnStatement OwnStatementOf(const TCallContext& pContext, std::string_view pStText,
                             const std::vector<TProviderParam>& pParams, bool pBoEmployeesOnly) {
  const std::vector<int16_t> companies = SessionCompanies(pContext.Session);
  // Has to come before composing: without companies the condition below would read "IN ()".
  if (companies.empty())
    Refuse("el usuario " + pContext.Session.User.Code + " no trabaja en ninguna empresa");
  if (!pBoEmployeesOnly) {
    const std::string given = NormalizeBlanks(pStText);
    for (const std::string& listed : pContext.Core.Settings().ClientStatements) {
      if (NormalizeBlanks(listed) == given)
        return ListedStatement(listed, pParams, companies, pContext.Session);
    }
  }
  TClientStatement parsed;
  try {
    parsed = ReadClientStatement(pStText);
  } catch (const Exception& e) {
    throw EAppServerError(kErrServer, e.what());
  }

  // The check below compares addresses, so Known must point into KnownStatements() itself, and the
  // order of that table matters.
  const TKnownStatement& known = *parsed.Known;
  // The employee and the contract statement come first among the known ones.
  if (pBoEmployeesOnly && &known != &KnownStatements()[0] && &known != &KnownStatements()[1])
    Refuse(std::string("la selección de una ejecución es la consulta de empleados o la de "
                       "contratos, no la de ") +
           known.Name);
  TOwnStatement own;
  own.Sql = known.Text;
  bool where = known.HasWhere;
  // Writes WHERE once and AND from then on. "WHERE " has no blank in front, so a known text
  // without a condition must end in a blank or line break.
  const auto connector = [&] {
    own.Sql += where ? " AND " : "WHERE ";
    where = true;
  };
  if (known.CompanyColumn != nullptr) {
    connector();
    own.Sql += known.CompanyColumn;
    if (companies.size() == 1) {
      own.Sql += std::string(" = :") + kCompanyParam;
      own.Params.push_back({kCompanyParam, ftSmallint, Variant(companies[0])});
    } else {
      // Companies 1 and 3 give "IN (:PSM_COD_EMPR_1, :PSM_COD_EMPR_2)", bound to 1 and 3: the
      // suffix is the position, not the company.
      own.Sql += " IN (";
      for (std::size_t i = 0; i < companies.size(); ++i) {
        const std::string name = std::string(kCompanyParam) + "_" + std::to_string(i + 1);
        own.Sql += (i == 0 ? ":" : ", :") + name;
        own.Params.push_back({name, ftSmallint, Variant(companies[i])});
      }
      own.Sql += ")";
    }
  }
  for (std::size_t i = 0; i < parsed.Filters.size(); ++i) {
    const TQbeFilter& filter = parsed.Filters[i];
    const bool list = filter.Operator->Text == "IN";
    // Makes a request for a foreign company fail with a reason, where the company condition alone
    // would just give an empty list.
    if (IsCompanyColumn(filter.Column->Name) && filter.Operator->Text == "=")
      RequireSessionCompany(companies, filter.Value, pContext.Session);
    if (IsCompanyColumn(filter.Column->Name) && list) {
      for (std::size_t j = 0; j < filter.Value.ArrayLength(); ++j)
        RequireSessionCompany(companies, filter.Value[j], pContext.Session);
    }
    connector();
    own.Sql += std::string(filter.Column->Name) + " " + std::string(filter.Operator->Text);
    if (!filter.Operator->NeedsValue) continue;
    // Numbered by the filter's position, so names stay unique: a second filter binds :PQBE_2, or
    // :PQBE_2_1 and :PQBE_2_2 for a list of two. A filter without a value leaves a gap.
    const std::string name = "PQBE_" + std::to_string(i + 1);
    const TDataType type = ParamTypeOf(filter.Column->Type);
    if (!list) {
      own.Sql += " :" + name;
      own.Params.push_back({name, type, filter.Value});
      continue;
    }
    // One parameter per value of the list.
    own.Sql += " (";
    for (std::size_t j = 0; j < filter.Value.ArrayLength(); ++j) {
      const std::string item = name + "_" + std::to_string(j + 1);
      own.Sql += (j == 0 ? ":" : ", :") + item;
      own.Params.push_back({item, type, filter.Value[j]});
    }
    own.Sql += ")";
  }
  // A condition that no row meets: the statement still runs and yields its columns, but no rows.
  if (parsed.NoRows) {
    connector();
    own.Sql += "1 = 0";
  }
  // Conditions are appended to known.Text, so the order has to be kept apart from it and added
  // last.
  if (known.OrderBy != nullptr) own.Sql += std::string(" ORDER BY ") + known.OrderBy;
  own.Sql += "\n";
  return own;
}

}  // namespace velora
