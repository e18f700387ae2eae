#pragma once
// The statements the suite's clients send to the application server's providers, and the one
// reader of them that the query-by-example core and the server share.
//
// A client statement is one of the known statements below, as its dataset holds it, optionally
// followed by the conditions that the query-by-example core (TVSDBQbe) writes:
//   <known statement> [WHERE|AND] <condition> {AND <condition>}
//   condition: <column> <op> <literal> | <column> IS [NOT] NULL | ( condition {AND condition} )
//              | 1 = 0   (a program's "no rows until the user asks", TVSDBQbe::Vquery)
// where the column is one the statement reads (or its company column COD_EMPR), qualified by
// the statement's table alias where it has two tables, the operator one of the core's, and the
// literal one of the column's type as SqlLiteral writes it (quoted text, decimal number, quoted
// ISO date). The first condition starts with WHERE when the statement has no WHERE clause, and
// with AND otherwise. Blanks, line breaks and the letter case of words do not matter; anything
// else (comments, other tables, functions, sub-queries, unions, parameters) is not read.
// (The server may accept further fixed statements of its own; see server/client_statements.h.)
//   const TClientStatement parsed = ReadClientStatement(text);
//   // parsed.Known->Name == "empleados", parsed.Filters[0].Column->Name == "NOM_EMPL"

#include <velora/data/data_type.h>
#include <velora/data/table_data.h>
#include <velora/platform/api.h>
#include <velora/platform/variant.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velora {

// The statements of the employee data module's two datasets, line by line as they hold them.
inline constexpr const char* kEmployeeStatementLines[] = {
    "SELECT COD_EMPL,NOM_EMPL,APE_EMPL,", "TEL_MOVI,BOX_MAIL,TIP_DOCU,",
    "PAI_RESI,DTO_RESI,MPI_RESI,", "NAC_IONA,DIR_RESI", "FROM BI_EMPLE"};
inline constexpr const char* kContractStatementLines[] = {
    "SELECT A.COD_EMPL,A.NRO_CONT,A.COD_AREA,",
    "A.COD_CARG,A.FEC_INGR,A.SUE_BASI,",
    "B.NOM_EMPL,B.APE_EMPL,B.DIR_RESI,",
    "B.SEX_EMPL,B.TEL_TRAB,B.TEL_MOVI,",
    "B.BOX_MAIL",
    "FROM NM_CONTR A,BI_EMPLE B",
    "WHERE A.COD_EMPR = B.COD_EMPR",
    "AND A.COD_EMPL = B.COD_EMPL"};

// The command texts of the geographic lookups' four datasets.
inline constexpr const char* kCountryStatement = "select * from gn_paise\n";
inline constexpr const char* kDepartmentStatement =
    "select  cod_pais,cod_dpto,nom_mpio from gn_divip where  cod_mpio =  0\n";
inline constexpr const char* kMunicipalityStatement =
    "select   cod_pais,cod_dpto,cod_mpio,nom_mpio from gn_divip where   cod_mpio  >  0 and "
    "cod_loca = 0\n";
inline constexpr const char* kLocalityStatement =
    "select cod_pais,cod_dpto,cod_mpio,cod_loca,nom_mpio from gn_divip where cod_loca > 0\n";
// The company record the error report heads its pages with: name, tax number and logo.
inline constexpr const char* kCompanyStatement =
    "SELECT COD_EMPR, NOM_EMPR, NIT_EMPR, BMP_REPO, PAI_EMPR FROM GN_EMPRE\n";

// A column a condition may name, as the statement writes it ("A.COD_EMPL" or "COD_EMPL"), and
// the type of its field in the client's dataset.
struct TStatementColumn {
  const char* Name;
  TFieldType Type;
};

struct TKnownStatement {
  const char* Name;  // for messages: "empleados"
  std::string Text;  // as the client sends it (the lines joined by line breaks)
  std::span<const TStatementColumn> Columns;
  // The company column of the table whose rows the statement answers ("A.COD_EMPR"), or
  // nullptr for a statement whose tables belong to no company.
  const char* CompanyColumn;
  bool HasWhere;  // whether the text already has its WHERE clause
};

// The employee and contract statements, then the four lookups and the company record.
VELORA_API std::span<const TKnownStatement> KnownStatements();

// One operator of the query-by-example core, as it is written into a statement.
struct TQbeOperator {
  std::string_view Text;
  bool NeedsValue;
  bool TextOnly;
};
// The operator of a text ("=", "not  like", "IS NULL"; case and inner blanks ignored), or
// nullptr for one that is not the core's.
VELORA_API const TQbeOperator* FindQbeOperator(std::string_view pStOperator) noexcept;

// The type of parameter that binds a value of a field of that type.
VELORA_API TDataType ParamTypeOf(TFieldType pType) noexcept;

struct TQbeFilter {
  const TStatementColumn* Column;
  const TQbeOperator* Operator;
  Variant Value;  // of the column's type; unassigned for IS [NOT] NULL
};

struct TClientStatement {
  const TKnownStatement* Known = nullptr;
  std::vector<TQbeFilter> Filters;
  bool NoRows = false;  // a condition "1 = 0" was among them
};

// Reads a client statement as a known statement with its conditions. Raises Exception "Error
// en la consulta: ..." naming what it could not read and where.
VELORA_API TClientStatement ReadClientStatement(std::string_view pStText);

}  // namespace velora
