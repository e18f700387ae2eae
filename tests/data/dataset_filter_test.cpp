#include <velora/data/dataset_filter.h>

#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <string>
#include <vector>

#include <velora/platform/exceptions.h>
#include <velora/platform/tdatetime.h>
#include "tests/support/expect_raises.h"

namespace velora {
namespace {

using testing::ExpectRaises;

// One row of the test table; std::nullopt is a null cell.
struct TRow {
  std::optional<int64_t> Cod;
  std::optional<std::string> Nom;
  std::optional<double> Imp;
  std::optional<TDateTime> Fec;
  std::optional<int64_t> Anio;
  std::optional<std::string> NomCompleto;
};

void PushNum(TColumnData& pColumn, std::optional<uint64_t> pValue) {
  pColumn.Nulls.push_back(pValue ? 0 : 1);
  pColumn.Nums.push_back(pValue.value_or(0));
}

void PushText(TColumnData& pColumn, const std::optional<std::string>& pValue) {
  pColumn.Nulls.push_back(pValue ? 0 : 1);
  pColumn.Texts.push_back(pValue.value_or(""));
}

std::optional<uint64_t> IntBits(std::optional<int64_t> pValue) {
  if (!pValue) return std::nullopt;
  return static_cast<uint64_t>(*pValue);
}

std::optional<uint64_t> FloatBits(std::optional<double> pValue) {
  if (!pValue) return std::nullopt;
  return std::bit_cast<uint64_t>(*pValue);
}

TTableData MakeTable() {
  TTableData table;
  table.Fields = {{"COD_PAIS", TFieldType::SmallInt}, {"NOM_PAIS", TFieldType::String, 40},
                  {"IMP_BASE", TFieldType::Float},    {"FEC_INGR", TFieldType::DateTime},
                  {"AÑO_PROC", TFieldType::Integer},  {"Nombre Completo", TFieldType::String, 60}};
  table.Columns.resize(table.Fields.size());
  const TRow rows[] = {
      {0, "Sin pais", 0.0, EncodeDate(1899, 12, 30), 2020, "Nadie"},
      {57, "Colombia", 52.5, CombineDateTime(EncodeDate(2024, 1, 1), EncodeTime(8, 0, 0, 0)), 2024,
       "Ana O'Neill"},
      {56, "Chile", 19.25, EncodeDate(2023, 12, 31), 2023, std::nullopt},
      {593, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "Bogotá D.C."},
      {-1, "Perú", -3.5, CombineDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0)), 1899,
       ""},
      {std::nullopt, "Ecuador", 1e6,
       CombineDateTime(EncodeDate(1899, 12, 29), EncodeTime(18, 0, 0, 0)), 2024, "Zoe"},
  };
  for (const TRow& row : rows) {
    PushNum(table.Columns[0], IntBits(row.Cod));
    PushText(table.Columns[1], row.Nom);
    PushNum(table.Columns[2], FloatBits(row.Imp));
    PushNum(table.Columns[3],
            FloatBits(row.Fec ? std::optional<double>(row.Fec->Value()) : std::nullopt));
    PushNum(table.Columns[4], IntBits(row.Anio));
    PushText(table.Columns[5], row.NomCompleto);
    ++table.RowCount;
  }
  return table;
}

std::vector<std::size_t> Passing(const TTableData& pTable, const std::string& pStFilter) {
  const TFilterProgram program = CompileFilter(pStFilter, pTable.Fields);
  std::vector<std::size_t> rows;
  for (std::size_t row = 0; row < pTable.RowCount; ++row) {
    if (EvaluateFilter(program, pTable.Columns, row)) rows.push_back(row);
  }
  return rows;
}

TEST(DatasetFilter, SelectsTheRowsThatPass) {
  struct TCase {
    const char* Filter;
    std::vector<std::size_t> Rows;
  };
  const TCase cases[] = {
      // The lookups' own filters.
      {"cod_pais > 0", {1, 2, 3}},
      {"COD_PAIS >= 0", {0, 1, 2, 3}},
      {"cod_pais<>57", {0, 2, 3, 4}},  // a null code fails every comparison, <> included
      {"cod_pais = 593", {3}},
      {"cod_pais <= -1", {4}},
      {"cod_pais < 1e2", {0, 1, 2, 4}},
      {"cod_pais > 56.9", {1, 3}},
      {"cod_pais = -1.0", {4}},
      {"cod_pais > 99999999999999999999", {}},  // beyond 64 bits, compared as a number
      {"imp_base > 19.25", {1, 5}},
      {"imp_base >= 19.25 and imp_base <= 52.5", {1, 2}},
      {"imp_base < -3.4", {4}},
      // Texts: exact, byte by byte, with doubled quotes.
      {"nom_pais = 'Chile'", {2}},
      {"nom_pais = 'chile'", {}},
      {"nom_pais >= 'Chile' AND nom_pais < 'Ecuador'", {1, 2}},
      {"nom_pais > 'P'", {0, 4}},
      {"[Nombre Completo] = 'Ana O''Neill'", {1}},
      {"[nombre completo] = ''", {4}},
      {"[Nombre Completo] = 'Bogotá D.C.'", {3}},
      {"aÑo_proc = 2024", {1, 5}},
      {"AÑO_PROC < 2000", {4}},
      // AND binds tighter than OR; parentheses regroup.
      {"cod_pais = 57 or cod_pais = 56 and nom_pais = 'Colombia'", {1}},
      {"(cod_pais = 57 or cod_pais = 56) and nom_pais = 'Chile'", {2}},
      {"cod_pais > 0 AnD (imp_base < 20 Or [Nombre Completo] = 'Bogotá D.C.')", {2, 3}},
      {"((((cod_pais = 0))))", {0}},
      {"(cod_pais=0)or(cod_pais=56)", {0, 2}},
      // Dates as ISO texts or day counts; before 1899-12-30 the order is that of the instants.
      {"fec_ingr >= '2023-12-31'", {1, 2}},
      {"fec_ingr = '2024-01-01 08:00'", {1}},
      {"fec_ingr = '2024-01-01T08:00:00.000'", {1}},
      {"fec_ingr > '1899-12-29 12:00'", {0, 1, 2, 5}},
      {"fec_ingr < '1899-12-29 12:00'", {4}},
      {"fec_ingr < 0", {4, 5}},
      {"fec_ingr > 45000", {1, 2}},
  };
  const TTableData table = MakeTable();
  for (const TCase& c : cases) EXPECT_EQ(Passing(table, c.Filter), c.Rows) << c.Filter;
}

TEST(DatasetFilter, MalformedFiltersNameTheFaultAndItsPosition) {
  struct TCase {
    const char* Filter;
    const char* Detail;  // the message after the quoted filter
  };
  const TCase cases[] = {
      {"", "se esperaba el nombre de un campo (posición 1)"},
      {"cod_pais", "se esperaba un operador de comparación (=, <>, <, >, <=, >=) (posición 9)"},
      {"cod_pais ! 0",
       "se esperaba un operador de comparación (=, <>, <, >, <=, >=) (posición 10)"},
      {"cod_pais => 0", "se esperaba un número o un texto entre comillas (posición 11)"},
      {"cod_pais > 0 or", "se esperaba el nombre de un campo (posición 16)"},
      {"and cod_pais > 0", "campo 'and' no encontrado (posición 1)"},
      {"cod_pais > 0 cod_pais < 5", "texto inesperado (posición 14)"},
      {"cod_pais > 0 not cod_pais < 5", "texto inesperado (posición 14)"},
      {"cod_pais > 1 2", "texto inesperado (posición 14)"},
      {"((cod_pais > 0)", "falta el paréntesis de cierre (posición 16)"},
      {"cod_pais > (0)", "se esperaba un número o un texto entre comillas (posición 12)"},
      {"nom_pais = 'Chile", "falta la comilla de cierre del texto (posición 12)"},
      {"nom_pais = \"Chile\"", "se esperaba un número o un texto entre comillas (posición 12)"},
      {"nom_pais = Chile", "se esperaba un número o un texto entre comillas (posición 12)"},
      {"nom_pais = 5", "el campo 'nom_pais' es de texto y se compara con un número (posición 12)"},
      {"cod_pais = '57'",
       "el campo 'cod_pais' es numérico y se compara con un texto (posición 12)"},
      {"cod_pais = 1.2.3", "texto inesperado (posición 15)"},
      {"cod_pais = 12abc", "número no válido (posición 14)"},
      {"cod_pais = -", "se esperaba un número o un texto entre comillas (posición 12)"},
      {"cod_paisx = 1", "campo 'cod_paisx' no encontrado (posición 1)"},
      {"año_proc = 1", "campo 'año_proc' no encontrado (posición 1)"},  // only ASCII letters fold
      {"cod_pais > 0 and [Nombre] = 'x'", "campo 'Nombre' no encontrado (posición 18)"},
      {"[Nombre Completo = 'x'", "falta el corchete de cierre del nombre de campo (posición 1)"},
      {"[] = 1", "el nombre de campo entre corchetes está vacío (posición 1)"},
      {"fec_ingr > '2024-13-01'",
       "el texto '2024-13-01' no es una fecha válida para el campo 'fec_ingr' (AAAA-MM-DD "
       "HH:MM:SS) "
       "(posición 12)"},
      {"fec_ingr > '01/02/2024'",
       "el texto '01/02/2024' no es una fecha válida para el campo 'fec_ingr' (AAAA-MM-DD "
       "HH:MM:SS) "
       "(posición 12)"},
  };
  const TTableData table = MakeTable();
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Filter << ": no error");
    ExpectRaises<EDatabaseError>(
        [&] { CompileFilter(c.Filter, table.Fields); },
        "Error en el filtro \"" + std::string(c.Filter) + "\": " + c.Detail);
  }
}

TEST(DatasetFilter, SyntaxCheckWithoutFields) {
  // Names and literal kinds are checked only once the fields are known.
  const char* accepted[] = {"cod_pais > 0", "desconocido = 'x'",
                            "[Sin Campo] <> 5 or (a = 1 and b = 'z')", "fec = 'no es fecha'"};
  for (const char* filter : accepted) EXPECT_NO_THROW(CheckFilterSyntax(filter)) << filter;
  struct TCase {
    const char* Filter;
    const char* Detail;
  };
  const TCase refused[] = {
      {"cod_pais >", "se esperaba un número o un texto entre comillas (posición 11)"},
      {"(a = 1", "falta el paréntesis de cierre (posición 7)"},
      {"a = 1)", "texto inesperado (posición 6)"},
      {"a = 'x", "falta la comilla de cierre del texto (posición 5)"},
  };
  for (const TCase& c : refused) {
    SCOPED_TRACE(::testing::Message() << c.Filter << ": no error");
    ExpectRaises<EDatabaseError>(
        [&] { CheckFilterSyntax(c.Filter); },
        "Error en el filtro \"" + std::string(c.Filter) + "\": " + c.Detail);
  }
}

TEST(DatasetFilter, DepthIsBoundedButLongChainsAreFine) {
  const TTableData table = MakeTable();
  const std::string deep = std::string(101, '(') + "cod_pais > 0" + std::string(101, ')');
  EXPECT_THROW(CompileFilter(deep, table.Fields), EDatabaseError);
  const std::string allowed = std::string(100, '(') + "cod_pais > 0" + std::string(100, ')');
  EXPECT_EQ(Passing(table, allowed), (std::vector<std::size_t>{1, 2, 3}));
  std::string chain = "cod_pais = 0";
  for (int i = 0; i < 50000; ++i) chain += " or cod_pais = " + std::to_string(1000 + i);
  EXPECT_EQ(Passing(table, chain), (std::vector<std::size_t>{0}));
}

}  // namespace
}  // namespace velora
