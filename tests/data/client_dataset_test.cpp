/*
 * Exercises TClientDataSet as a table in memory: navigation, typed reads and writes, posting,
 * filters, Locate, XML and moving a column between datasets. Many tests start from the six rows of
 * MakeCountries and rely on their order and values. VisibleCodes and CellsOf turn the rows in view
 * into something to compare, and both move the cursor, so a check of the current row must come
 * before them. The Spanish error texts are part of what is checked, so a change of wording in the
 * dataset shows up here.
 */
#include <gtest/gtest.h>
#include <velora/data/client_dataset.h>
#include <velora/platform/exceptions.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <velora/platform/exceptions.h>
#include "tests/support/expect_raises.h"

namespace velora {
namespace {

using testing::ExpectRaises;

// A small country table: cod_pais, nom_pais, abr_pais (nullable), fec_alta (date).
void MakeCountries(TClientDataSet& pCds) {
  // Code is a required field and carries a label other than its name, which lets
  // PostChecksRequiredFieldsByLabel tell which of the two an error shows.
  pCds.AddField("COD_PAIS", TFieldType::SmallInt, 0, true).SetDisplayLabel("Pais");
  pCds.AddField("NOM_PAIS", TFieldType::String, 40);
  pCds.AddField("ABR_PAIS", TFieldType::String, 8);
  pCds.AddField("POB_PAIS", TFieldType::Float);
  pCds.CreateDataSet();
  struct TRow {
    int16_t Code;
    const char* Name;
    const char* Abbrev;
    double Population;
  };
  // Tests count on this order, which is not sorted: record 2 is Colombia, 3 is Chile and 6 is
  // Ecuador. The codes 0 and -1 are there for the filters around zero, and the two null
  // abbreviations for the comparisons with null.
  const TRow rows[] = {{0, "Sin pais", nullptr, 0},      {57, "Colombia", "CO", 52.2},
                       {56, "Chile", "CL", 19.6},        {51, "Perú", "PE", 34.0},
                       {-1, "Pais de prueba", "XX", -1}, {593, "Ecuador", nullptr, 18.0}};
  for (const TRow& row : rows) {
    pCds.Append();
    pCds.FieldByName("COD_PAIS").SetValue(row.Code);
    pCds.FieldByName("NOM_PAIS").SetAsString(row.Name);
    // A field that is not assigned after Append stays null, which is not the same as an empty
    // text.
    if (row.Abbrev != nullptr) pCds.FieldByName("ABR_PAIS").SetAsString(row.Abbrev);
    pCds.FieldByName("POB_PAIS").SetAsFloat(row.Population);
    pCds.Post();
  }
}

// Walks the view from First to Eof, so rows hidden by a filter are left out and the cursor ends on
// the last visible row. A null code would be listed as 0, since AsInteger reads null as 0.
std::vector<int> VisibleCodes(TClientDataSet& pCds) {
  std::vector<int> codes;
  for (pCds.First(); !pCds.Eof(); pCds.Next())
    codes.push_back(pCds.FieldByName("cod_pais").AsInteger());
  return codes;
}

TEST(ClientDataSet, NavigatesRowsInInsertionOrder) {
  TClientDataSet cds;
  MakeCountries(cds);
  EXPECT_EQ(cds.RecordCount(), 6);
  cds.First();
  EXPECT_TRUE(cds.Bof());
  EXPECT_FALSE(cds.Eof());
  EXPECT_EQ(cds.RecNo(), 1);
  EXPECT_EQ(cds.FieldByName("NOM_PAIS").AsString(), "Sin pais");
  cds.Next();
  EXPECT_FALSE(cds.Bof());
  EXPECT_EQ(cds.RecNo(), 2);
  EXPECT_EQ(cds.FieldByName("nom_pais").AsString(), "Colombia");
  cds.Last();
  // Last raises Eof while the cursor is on a real row, so Eof here does not mean that there is no
  // current row.
  EXPECT_TRUE(cds.Eof());
  EXPECT_EQ(cds.RecNo(), 6);
  cds.Next();  // past the end: stays on the last row
  EXPECT_TRUE(cds.Eof());
  EXPECT_EQ(cds.FieldByName("COD_PAIS").AsInteger(), 593);
  // Prior starts from the row that stayed current, the sixth, and so lands on the fifth; Eof does
  // not count as a position of its own.
  cds.Prior();
  EXPECT_FALSE(cds.Eof());
  EXPECT_EQ(cds.RecNo(), 5);
  cds.SetRecNo(3);
  EXPECT_EQ(cds.FieldByName("NOM_PAIS").AsString(), "Chile");
  cds.First();
  // The mirror of Next at the end: Prior on the first row sets Bof and keeps the row.
  cds.Prior();
  EXPECT_TRUE(cds.Bof());
  EXPECT_EQ(cds.RecNo(), 1);
  EXPECT_EQ(VisibleCodes(cds), (std::vector<int>{0, 57, 56, 51, -1, 593}));
}

TEST(ClientDataSet, EmptyDatasetIsBothBofAndEof) {
  TClientDataSet cds;
  cds.AddField("TXT_ERRO", TFieldType::String, 1024);
  cds.CreateDataSet();
  cds.First();
  EXPECT_TRUE(cds.Bof());
  EXPECT_TRUE(cds.Eof());
  EXPECT_TRUE(cds.IsEmpty());
  // Record numbers start at 1, so 0 is free to mean that there is no row. Reading a field without
  // a row gives null and does not raise.
  EXPECT_EQ(cds.RecNo(), 0);
  EXPECT_TRUE(cds.FieldByName("TXT_ERRO").IsNull());
  EXPECT_EQ(cds.FieldByName("TXT_ERRO").AsString(), "");
}

TEST(ClientDataSet, TypedReadersAndNullValues) {
  TClientDataSet cds;
  MakeCountries(cds);
  cds.SetRecNo(6);  // Ecuador: no abbreviation
  const TField& abbrev = cds.FieldByName("ABR_PAIS");
  // IsNull is the way to tell a missing text, because AsString gives an empty text for null too.
  EXPECT_TRUE(abbrev.IsNull());
  EXPECT_TRUE(abbrev.Value().IsNull());
  EXPECT_EQ(abbrev.AsString(), "");
  const TField& code = cds.FieldByName("COD_PAIS");
  // The value keeps the type of its field, SmallInt here, while the readers widen it to what the
  // caller asks for.
  EXPECT_EQ(code.Value().Type(), TVarType::SmallInt);
  EXPECT_EQ(code.AsLargeInt(), 593);
  EXPECT_DOUBLE_EQ(code.AsFloat(), 593.0);
  EXPECT_DOUBLE_EQ(cds.FieldByName("POB_PAIS").AsFloat(), 18.0);
  EXPECT_EQ(cds.FieldByName("POB_PAIS").Value().Type(), TVarType::Double);
}

// Each field turns what it is given into its own type at the moment of the assignment, and the
// values are read back after Post. The lengths count characters: in UTF-8 the five of "ñandú" take
// 7 bytes, and a cut at 5 bytes would leave only "ñand".
TEST(ClientDataSet, WritersConvertToTheFieldType) {
  TClientDataSet cds;
  cds.AddField("TXT", TFieldType::String, 5);
  cds.AddField("MEM", TFieldType::Memo);
  cds.AddField("FEC", TFieldType::Date);
  cds.AddField("HOR", TFieldType::Time);
  cds.AddField("IND", TFieldType::Boolean);
  cds.AddField("NUM", TFieldType::Integer);
  cds.CreateDataSet();
  cds.Append();
  cds.FieldByName("TXT").SetAsString("ñandúes");  // cut to 5 characters, not bytes
  // Far longer than the text field allows, to show that a memo declared without a size does not
  // cut.
  cds.FieldByName("MEM").SetAsString(std::string(5000, 'x'));
  // One moment with both a day and a time goes into both fields: the date field drops 13:45:10.250
  // and the time field drops the 29th of February.
  const TDateTime moment = CombineDateTime(EncodeDate(2024, 2, 29), EncodeTime(13, 45, 10, 250));
  cds.FieldByName("FEC").SetAsDateTime(moment);
  cds.FieldByName("HOR").SetAsDateTime(moment);
  cds.FieldByName("IND").SetAsBoolean(true);
  cds.FieldByName("NUM").SetValue(int64_t{123456});
  cds.Post();
  EXPECT_EQ(cds.FieldByName("TXT").AsString(), "ñandú");
  EXPECT_EQ(cds.FieldByName("MEM").AsString().size(), 5000u);
  EXPECT_EQ(cds.FieldByName("FEC").AsDateTime(), EncodeDate(2024, 2, 29));
  EXPECT_EQ(cds.FieldByName("HOR").AsDateTime(), EncodeTime(13, 45, 10, 250));
  EXPECT_TRUE(cds.FieldByName("IND").AsBoolean());
  EXPECT_EQ(cds.FieldByName("NUM").AsInteger(), 123456);
  cds.Edit();
  // Clear makes the field null again, while its integer reading becomes 0; only IsNull tells this
  // from a stored 0.
  cds.FieldByName("NUM").Clear();
  cds.Post();
  EXPECT_TRUE(cds.FieldByName("NUM").IsNull());
  EXPECT_EQ(cds.FieldByName("NUM").AsInteger(), 0);
}

TEST(ClientDataSet, IntegerOutOfRangeIsRejected) {
  TClientDataSet cds;
  cds.AddField("COD_EMPR", TFieldType::SmallInt);
  cds.AddField("NRO", TFieldType::Byte);
  cds.CreateDataSet();
  cds.Append();
  // 70000 does not fit 16 bits. It has to raise, since a silent narrowing would store another
  // number (70000 - 65536 = 4464).
  ExpectRaises<EDatabaseError>(
      [&] { cds.FieldByName("COD_EMPR").SetValue(70000); },
      "Error al asignar el campo COD_EMPR: el valor 70000 está fuera del rango -32768 a 32767");
  // A Byte has no sign: -1 lies below its range, and 255, assigned next, is its top value.
  EXPECT_THROW(cds.FieldByName("NRO").SetValue(-1), EDatabaseError);
  cds.FieldByName("NRO").SetValue(255);
  // A refused assignment leaves the row in insert mode and the field untouched, so the row can
  // still be posted, with COD_EMPR null.
  cds.Post();
  EXPECT_EQ(cds.FieldByName("NRO").AsInteger(), 255);
  EXPECT_TRUE(cds.FieldByName("COD_EMPR").IsNull());
}

TEST(ClientDataSet, PostChecksRequiredFieldsByLabel) {
  TClientDataSet cds;
  MakeCountries(cds);
  cds.Append();
  cds.FieldByName("NOM_PAIS").SetAsString("Sin código");
  // The error names the field by its display label, 'Pais', and not COD_PAIS, because it is meant
  // for the user of a form.
  ExpectRaises<EDatabaseError>([&] { cds.Post(); },
                               "Error al grabar el registro: el campo 'Pais' debe tener un valor");
  EXPECT_EQ(cds.State(), TDataSetState::Insert);  // the caller can still fix the row
  cds.FieldByName("COD_PAIS").SetValue(int16_t{54});
  cds.Post();
  EXPECT_EQ(cds.State(), TDataSetState::Browse);
  EXPECT_EQ(cds.RecordCount(), 7);
  // The row that is accepted at the second try goes after the six others and stays the current
  // one.
  EXPECT_EQ(cds.RecNo(), 7);
}

// The required mark is read at each Post and not fixed when the dataset opens. First the code is
// freed, so a row without it goes in; then the name becomes required, and a row without any value
// fails on it.
TEST(ClientDataSet, RequiredCanBeSwitchedOnAnOpenDataSet) {
  TClientDataSet cds;
  MakeCountries(cds);
  cds.FieldByName("COD_PAIS").SetRequired(false);
  cds.Append();
  cds.FieldByName("NOM_PAIS").SetAsString("Sin código");
  cds.Post();
  EXPECT_TRUE(cds.FieldByName("COD_PAIS").IsNull());
  cds.FieldByName("NOM_PAIS").SetRequired(true);
  cds.Append();
  EXPECT_THROW(cds.Post(), EDatabaseError);
}

TEST(ClientDataSet, ClearFieldsOnlyWhileClosed) {
  TClientDataSet cds;
  MakeCountries(cds);
  // The rows hold a value for each field, so the fields can be dropped only after Close. Close by
  // itself keeps the definitions.
  EXPECT_THROW(cds.ClearFields(), EDatabaseError);
  EXPECT_EQ(cds.FieldCount(), 4);
  cds.Close();
  cds.ClearFields();
  EXPECT_EQ(cds.FieldCount(), 0);
  // A new structure starts with no rows of the old one.
  cds.AddField("COD_DPTO", TFieldType::Integer);
  cds.CreateDataSet();
  EXPECT_EQ(cds.RecordCount(), 0);
  EXPECT_THROW(cds.FieldByName("COD_PAIS"), EDatabaseError);
}

// Follows the current row through edits and deletions. The record numbers checked here are
// positions in the rows that are left, so they shift with each deletion.
TEST(ClientDataSet, EditCancelDeleteAndEmpty) {
  TClientDataSet cds;
  MakeCountries(cds);
  cds.SetRecNo(2);
  cds.Edit();
  cds.FieldByName("NOM_PAIS").SetAsString("Nueva Granada");
  EXPECT_EQ(cds.FieldByName("NOM_PAIS").AsString(), "Nueva Granada");  // the edit buffer
  // Cancel drops the edit buffer, and the row shows its stored value again.
  cds.Cancel();
  EXPECT_EQ(cds.FieldByName("NOM_PAIS").AsString(), "Colombia");
  cds.Edit();
  cds.FieldByName("NOM_PAIS").SetAsString("República de Colombia");
  cds.Next();  // navigation posts the changed row
  EXPECT_EQ(cds.State(), TDataSetState::Browse);
  cds.SetRecNo(2);
  EXPECT_EQ(cds.FieldByName("NOM_PAIS").AsString(), "República de Colombia");
  // The row after the deleted one moves into its place: the position stays 2 and Chile is now
  // there.
  cds.Delete();
  EXPECT_EQ(cds.RecordCount(), 5);
  EXPECT_EQ(cds.RecNo(), 2);
  EXPECT_EQ(cds.FieldByName("NOM_PAIS").AsString(), "Chile");
  cds.Last();
  // With no row after the deleted one the cursor falls back to the new last row: five rows become
  // four and RecNo becomes 4.
  cds.Delete();
  EXPECT_EQ(cds.RecNo(), 4);
  EXPECT_EQ(VisibleCodes(cds), (std::vector<int>{0, 56, 51, -1}));
  cds.Append();
  cds.Delete();  // deleting an unposted row cancels it
  EXPECT_EQ(cds.RecordCount(), 4);
  cds.EmptyDataSet();
  EXPECT_TRUE(cds.IsEmpty());
  EXPECT_TRUE(cds.Eof());
  // There is no row to delete here, and that raises instead of passing silently.
  EXPECT_THROW(cds.Delete(), EDatabaseError);
}

TEST(ClientDataSet, EditOnEmptyDatasetStartsANewRow) {
  TClientDataSet cds;
  cds.AddField("TXT_ERRO", TFieldType::String, 1024);
  cds.CreateDataSet();
  // There is no row to edit, so the dataset goes into insert mode, and the Post that follows adds
  // a row instead of replacing one.
  cds.Edit();
  EXPECT_EQ(cds.State(), TDataSetState::Insert);
  cds.FieldByName("TXT_ERRO").SetAsString("uno");
  cds.Post();
  EXPECT_EQ(cds.RecordCount(), 1);
}

TEST(ClientDataSet, MisuseRaisesDatabaseErrors) {
  // Run is a plain function pointer, which a lambda converts to only while it captures nothing;
  // that is why the dataset comes in as a parameter.
  struct TCase {
    const char* Name;
    void (*Run)(TClientDataSet&);
    const char* Message;
  };
  const TCase cases[] = {
      {"write in browse mode",
       [](TClientDataSet& pCds) { pCds.FieldByName("NOM_PAIS").SetAsString("x"); },
       "Error al asignar el campo NOM_PAIS: el conjunto de datos no está en modo de edición o "
       "inserción"},
      {"unknown field", [](TClientDataSet& pCds) { pCds.FieldByName("NOM_DPTO"); },
       "Error al buscar el campo: campo 'NOM_DPTO' no encontrado"},
      {"field added while open",
       [](TClientDataSet& pCds) { pCds.AddField("X", TFieldType::Integer); },
       "Error al definir el campo: el conjunto de datos está abierto"},
      {"closed dataset",
       [](TClientDataSet& pCds) {
         pCds.Close();
         pCds.Append();
       },
       "Error al agregar un registro: el conjunto de datos está cerrado"},
      {"locate without fields", [](TClientDataSet& pCds) { pCds.Locate(" ; ", Variant(1)); },
       "Error al localizar el registro: no se indicaron campos"},
  };
  // A fresh dataset for each case, because some of them change it before they raise: the "closed
  // dataset" case leaves it closed.
  for (const TCase& c : cases) {
    TClientDataSet cds;
    MakeCountries(cds);
    SCOPED_TRACE(::testing::Message() << c.Name);
    ExpectRaises<EDatabaseError>([&] { c.Run(cds); }, c.Message);
  }
  TClientDataSet cds;
  cds.AddField("A", TFieldType::Integer);
  // Field names are unique without regard to case, so "a" collides with "A".
  EXPECT_THROW(cds.AddField("a", TFieldType::String), EDatabaseError);
  TClientDataSet noFields;
  // A dataset needs at least one field before it can be created.
  EXPECT_THROW(noFields.CreateDataSet(), EDatabaseError);
}

TEST(ClientDataSet, LocateByKeyFields) {
  TClientDataSet cds;
  cds.AddField("COD_PAIS", TFieldType::SmallInt);
  cds.AddField("COD_DPTO", TFieldType::SmallInt);
  cds.AddField("COD_LOCA", TFieldType::Integer);
  cds.AddField("NOM_MPIO", TFieldType::String, 30);
  cds.CreateDataSet();
  struct TRow {
    int Pais, Dpto;
    // An absent value leaves the field null, so that a search for null can be told from a search
    // for 0.
    std::optional<int> Loca;
    const char* Name;
  };
  // Third and fifth rows share all three codes, to show that Locate stops at the first match. Only
  // Valparaiso has a null COD_LOCA.
  const TRow rows[] = {{57, 5, 0, "ANTIOQUIA"},
                       {57, 11, 0, "BOGOTA"},
                       {57, 11, 7, "USAQUEN"},
                       {56, 5, std::nullopt, "VALPARAISO"},
                       {57, 11, 7, "DUPLICADO"}};
  for (const TRow& row : rows) {
    cds.Append();
    cds.FieldByName("COD_PAIS").SetValue(row.Pais);
    cds.FieldByName("COD_DPTO").SetValue(row.Dpto);
    if (row.Loca) cds.FieldByName("COD_LOCA").SetValue(*row.Loca);
    cds.FieldByName("NOM_MPIO").SetAsString(row.Name);
    cds.Post();
  }
  struct TCase {
    const char* Fields;
    Variant Values;
    bool Found;
    const char* Name;  // the current row afterwards
  };
  // Keys are converted to the field before they are compared: 56, 56.0 and an array of one element
  // all find Valparaiso, and the text "57" finds Antioquia. A key that cannot be held exactly is a
  // miss and not an error: 56.5 is not rounded, and 70000, which a SmallInt field cannot store,
  // does not raise here.
  const TCase cases[] = {
      {"COD_PAIS;COD_DPTO", Variant::ArrayOf({57, 11}), true, "BOGOTA"},
      {"cod_pais; cod_dpto ;cod_loca", Variant::ArrayOf({57, 11, 7}), true,
       "USAQUEN"},  // first of two
      {"COD_PAIS;COD_DPTO;COD_LOCA", Variant::ArrayOf({56, 5, Variant::Null()}), true,
       "VALPARAISO"},
      {"COD_PAIS", Variant(int16_t{56}), true, "VALPARAISO"},
      {"COD_PAIS", Variant::ArrayOf({56}), true, "VALPARAISO"},
      {"COD_PAIS", Variant(56.0), true, "VALPARAISO"},
      {"COD_PAIS", Variant("57"), true, "ANTIOQUIA"},
      {"NOM_MPIO", Variant("BOGOTA"), true, "BOGOTA"},
      // Misses leave the current row (the last row) where it was.
      {"NOM_MPIO", Variant("bogota"), false, "DUPLICADO"},  // no case folding
      {"NOM_MPIO", Variant("BOGO"), false, "DUPLICADO"},    // no partial keys
      {"COD_PAIS", Variant(56.5), false, "DUPLICADO"},
      {"COD_PAIS", Variant(70000), false, "DUPLICADO"},
      {"COD_PAIS", Variant("abc"), false, "DUPLICADO"},
      {"COD_PAIS;COD_DPTO", Variant::ArrayOf({57, 12}), false, "DUPLICADO"},
      {"COD_LOCA", Variant::Null(), true, "VALPARAISO"},
  };
  for (const TCase& c : cases) {
    // Starting from the last row makes both outcomes visible: a hit at an earlier row proves that
    // the search does not begin at the cursor, and a miss shows as DUPLICADO, the row where it
    // started.
    cds.Last();
    EXPECT_EQ(cds.Locate(c.Fields, c.Values), c.Found) << c.Fields << " " << c.Name;
    EXPECT_EQ(cds.FieldByName("NOM_MPIO").AsString(), c.Name) << c.Fields;
  }
  // Unlike a key that matches nothing, a wrong call raises: a field that does not exist, or two
  // fields with an array of one value.
  EXPECT_THROW(cds.Locate("COD_PAIS;NOPE", Variant::ArrayOf({57, 1})), EDatabaseError);
  EXPECT_THROW(cds.Locate("COD_PAIS;COD_DPTO", Variant::ArrayOf({57})), EVariantIndexError);
}

TEST(ClientDataSet, FilterSelectsRows) {
  struct TCase {
    const char* Filter;
    // The codes of the rows that pass, in no particular order, since both sides are sorted before
    // they are compared.
    std::vector<int> Codes;
  };
  // The pair with 'Ecuador' shows the grouping. Without parentheses the AND is taken first, so -1
  // passes by the left side alone; with them the name must match too and only 593 is left. In the
  // test on 'D', Colombia and Chile drop out because C sorts before D.
  const TCase cases[] = {
      {"cod_pais > 0", {57, 56, 51, 593}},
      {"COD_PAIS>0", {57, 56, 51, 593}},
      {"cod_pais >= 56 AND cod_pais <= 57", {57, 56}},
      {"cod_pais = 0 or cod_pais = -1", {0, -1}},
      {"cod_pais <> 57", {0, 56, 51, -1, 593}},
      {"cod_pais < 1", {0, -1}},
      {"cod_pais > 56.5", {57, 593}},
      {"cod_pais = 57.0", {57}},
      {"cod_pais = +57", {57}},
      {"nom_pais = 'Perú'", {51}},
      {"nom_pais > 'D'", {0, 51, -1, 593}},
      {"nom_pais = 'chile'", {}},          // texts compare exactly
      {"abr_pais <> 'CO'", {56, 51, -1}},  // null abbreviations fail every comparison
      {"cod_pais > 0 and abr_pais = 'CL' or cod_pais = 593", {56, 593}},  // AND binds tighter
      {"cod_pais > 0 and (abr_pais = 'CL' or cod_pais = 593)", {56, 593}},
      {"cod_pais < 0 or cod_pais > 100 and nom_pais = 'Ecuador'", {-1, 593}},
      {"(cod_pais < 0 or cod_pais > 100) and nom_pais = 'Ecuador'", {593}},
      {"((cod_pais = 51))", {51}},
      {"pob_pais > 20 AnD pob_pais < 40.5", {51}},
      {"pob_pais >= 1e1", {57, 56, 51, 593}},
      {"  ", {0, 57, 56, 51, -1, 593}},  // a blank filter shows every row
  };
  for (const TCase& c : cases) {
    TClientDataSet cds;
    MakeCountries(cds);
    cds.SetFilter(c.Filter);
    cds.SetFiltered(true);
    std::vector<int> expected = c.Codes;
    std::vector<int> actual = VisibleCodes(cds);
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, expected) << c.Filter;
    // The count must agree with the rows reached by walking: RecordCount gives the rows in view
    // and not the six stored.
    EXPECT_EQ(cds.RecordCount(), static_cast<int>(c.Codes.size())) << c.Filter;
  }
}

TEST(ClientDataSet, MalformedFiltersAreRejected) {
  struct TCase {
    const char* Filter;
    const char* Message;
  };
  // Positions count from 1 and point to where the text stopped making sense, or one past the end
  // when something is missing: "cod_pais" has 8 characters and reports 9. In "cod_pais = 5x" the
  // number begins at 12, but the x at 13 is what spoils it. For an open quote the position is that
  // of the quote, and for values of the wrong kind that of the value.
  const TCase cases[] = {
      {"cod_pais",
       "Error en el filtro \"cod_pais\": se esperaba un operador de comparación (=, <>, <, >, <=, "
       ">=) (posición 9)"},
      {"cod_pais >",
       "Error en el filtro \"cod_pais >\": se esperaba un número o un texto entre comillas "
       "(posición 11)"},
      {"cod_pais > 0 and",
       "Error en el filtro \"cod_pais > 0 and\": se esperaba el nombre de un campo (posición 17)"},
      {"cod_paisx > 0",
       "Error en el filtro \"cod_paisx > 0\": campo 'cod_paisx' no encontrado (posición 1)"},
      {"(cod_pais > 0",
       "Error en el filtro \"(cod_pais > 0\": falta el paréntesis de cierre (posición 14)"},
      {"cod_pais > 0)", "Error en el filtro \"cod_pais > 0)\": texto inesperado (posición 13)"},
      {"nom_pais = 'Chile",
       "Error en el filtro \"nom_pais = 'Chile\": falta la comilla de cierre del texto (posición "
       "12)"},
      {"nom_pais = 5",
       "Error en el filtro \"nom_pais = 5\": el campo 'nom_pais' es de texto y se compara con un "
       "número (posición 12)"},
      {"cod_pais = '5'",
       "Error en el filtro \"cod_pais = '5'\": el campo 'cod_pais' es numérico y se compara con un "
       "texto (posición 12)"},
      {"cod_pais = 5x", "Error en el filtro \"cod_pais = 5x\": número no válido (posición 13)"},
      {"cod_pais == 5",
       "Error en el filtro \"cod_pais == 5\": se esperaba un número o un texto entre comillas "
       "(posición 11)"},
      {"cod_pais > 0 xor cod_pais < 5",
       "Error en el filtro \"cod_pais > 0 xor cod_pais < 5\": texto inesperado (posición 14)"},
      {"cod_pais > 0 andcod_pais < 5",
       "Error en el filtro \"cod_pais > 0 andcod_pais < 5\": texto inesperado (posición 14)"},
      {"()", "Error en el filtro \"()\": se esperaba el nombre de un campo (posición 2)"},
      {"cod_pais > .",
       "Error en el filtro \"cod_pais > .\": se esperaba un número o un texto entre comillas "
       "(posición 12)"},
  };
  for (const TCase& c : cases) {
    TClientDataSet cds;
    MakeCountries(cds);
    // A working filter is set first, so that the checks after the error can tell "nothing changed"
    // from "the filter was cleared".
    cds.SetFilter("cod_pais > 100");
    cds.SetFiltered(true);
    SCOPED_TRACE(::testing::Message() << c.Filter << ": no error");
    ExpectRaises<EDatabaseError>([&] { cds.SetFilter(c.Filter); }, c.Message);
    // The previous filter stays in force.
    EXPECT_EQ(cds.Filter(), "cod_pais > 100");
    // Only Ecuador has a code above 100, so a view of just 593 shows that the old filter is still
    // applied and not merely still reported.
    EXPECT_EQ(VisibleCodes(cds), std::vector<int>{593});
  }
}

TEST(ClientDataSet, DeeplyNestedFilterIsRefused) {
  TClientDataSet cds;
  MakeCountries(cds);
  // The text is well formed, with as many closing as opening parentheses, so what is refused is
  // its depth.
  const std::string filter = std::string(5000, '(') + "cod_pais > 0" + std::string(5000, ')');
  EXPECT_THROW(cds.SetFilter(filter), EDatabaseError);
  std::string chain = "cod_pais > 0";
  for (int i = 0; i < 20000; ++i) chain += " and cod_pais > 0";  // long chains stay shallow
  cds.SetFilter(chain);
  cds.SetFiltered(true);
  // Repeating one condition does not change its meaning: the rows with codes 57, 56, 51 and 593
  // pass.
  EXPECT_EQ(cds.RecordCount(), 4);
}

TEST(ClientDataSet, FilteredRowsAreInvisibleToNavigationAndLocate) {
  TClientDataSet cds;
  MakeCountries(cds);
  cds.SetFilter("cod_pais > 0");
  cds.SetFiltered(true);
  EXPECT_EQ(cds.RecordCount(), 4);
  // The row with code 0 is stored, but Locate looks only at the rows in view.
  EXPECT_FALSE(cds.Locate("COD_PAIS", 0));
  EXPECT_FALSE(cds.Locate("COD_PAIS", -1));
  EXPECT_TRUE(cds.Locate("COD_PAIS", 51));
  // RecNo counts visible rows: 57, 56 and 51 make this the third, though it is the fourth one
  // stored.
  EXPECT_EQ(cds.RecNo(), 3);
  // A new row that fails the filter is stored but not shown.
  cds.Append();
  cds.FieldByName("COD_PAIS").SetValue(-5);
  cds.Post();
  EXPECT_EQ(cds.RecordCount(), 4);
  // An edited row that stops passing leaves the view.
  cds.Locate("COD_PAIS", 56);
  cds.Edit();
  // The new code -56 fails "cod_pais > 0", and the row is checked again when it is posted.
  cds.FieldByName("COD_PAIS").SetValue(-56);
  cds.Post();
  EXPECT_EQ(VisibleCodes(cds), (std::vector<int>{57, 51, 593}));
  // Deleting a visible row keeps the rest of the view right.
  cds.Locate("COD_PAIS", 57);
  cds.Delete();
  EXPECT_EQ(VisibleCodes(cds), (std::vector<int>{51, 593}));
  cds.SetFiltered(false);
  // With the filter off the whole store shows up: 57 is really gone, the edited row kept its place
  // as -56, and the -5 added under the filter is at the end.
  EXPECT_EQ(VisibleCodes(cds), (std::vector<int>{0, -56, 51, -1, 593, -5}));
  // A filter set while closed applies when the dataset opens.
  TClientDataSet later;
  later.SetFilter("cod_pais > 0");
  later.SetFiltered(true);
  // The filter was given before any field existed. It is in force while the six rows are appended,
  // of which four pass.
  MakeCountries(later);
  EXPECT_EQ(later.RecordCount(), 4);
}

TEST(ClientDataSet, TextsEndAtNulButBlobsKeepEveryByte) {
  TClientDataSet cds;
  cds.AddField("TXT", TFieldType::String, 20);
  cds.AddField("MEM", TFieldType::Memo);
  cds.AddField("BLO", TFieldType::Blob);
  cds.CreateDataSet();
  cds.Append();
  // The length is given because the constructor from a plain literal would stop at the NUL and
  // leave only "ab".
  const std::string withNul("ab\0cd", 5);
  cds.FieldByName("TXT").SetAsString(withNul);
  cds.FieldByName("MEM").SetAsString(withNul);
  cds.FieldByName("BLO").SetAsString(withNul);
  cds.Post();
  EXPECT_EQ(cds.FieldByName("TXT").AsString(), "ab");
  EXPECT_EQ(cds.FieldByName("MEM").AsString(), "ab");
  EXPECT_EQ(cds.FieldByName("BLO").AsString(), withNul);
  TClientDataSet copy;
  // XML cannot carry a NUL character as text, so the five bytes of the blob survive only if both
  // directions agree on an encoding for them.
  copy.LoadFromXml(cds.SaveToXml());
  EXPECT_EQ(copy.FieldByName("BLO").AsString(), withNul);
  EXPECT_EQ(copy.FieldByName("MEM").AsString(), "ab");
}

TEST(ClientDataSet, MomentsKeepWholeMillisecondsWithinTheCalendar) {
  TClientDataSet cds;
  cds.AddField("FEC", TFieldType::Date);
  cds.AddField("FYH", TFieldType::DateTime);
  cds.AddField("HOR", TFieldType::Time);
  cds.CreateDataSet();
  cds.Append();
  const TDateTime moment = CombineDateTime(EncodeDate(2024, 2, 29), EncodeTime(13, 45, 10, 250));
  // A tenth of a millisecond as a fraction of a day, the unit of TDateTime. Four of them are
  // rounded down and the moment stays at .250; six are rounded up and the time reads .251.
  const double tenthOfMs = 0.0001 / 86400.0;
  cds.FieldByName("FYH").SetAsDateTime(TDateTime(moment.Value() + 4 * tenthOfMs));
  cds.FieldByName("HOR").SetAsDateTime(TDateTime(moment.Value() + 6 * tenthOfMs));
  cds.FieldByName("FEC").SetAsDateTime(EncodeDate(9999, 12, 31));
  cds.Post();
  EXPECT_EQ(cds.FieldByName("FYH").AsDateTime(), moment);
  EXPECT_EQ(cds.FieldByName("HOR").AsDateTime(), EncodeTime(13, 45, 10, 251));
  struct TCase {
    const char* Field;
    double Value;
  };
  // Both ends of the calendar and a huge number. The third case is the delicate one: it adds all
  // but 1e-11 of a day, which is under a microsecond, so the last date itself is still valid and
  // only the rounding carries it into the year 10000. The range must therefore be checked after
  // rounding.
  const TCase outside[] = {
      {"FEC", EncodeDate(9999, 12, 31).Value() + 1},
      {"FYH", EncodeDate(1, 1, 1).Value() - 1},
      {"FYH", EncodeDate(9999, 12, 31).Value() + 0.99999999999},  // rounds past the last day
      {"FEC", 1e300},
  };
  for (const TCase& c : outside) {
    // Each case needs its own Edit, and the Cancel below ends it; the stored row is left alone, as
    // the last check on FEC shows.
    cds.Edit();
    SCOPED_TRACE(::testing::Message() << c.Field << " " << c.Value << ": no error");
    ExpectRaises<EDatabaseError>(
        [&] { cds.FieldByName(c.Field).SetAsDateTime(TDateTime(c.Value)); },
        std::string("Error al asignar el campo ") + c.Field +
            ": la fecha está fuera del rango de los años 1 a 9999");
    cds.Cancel();
  }
  EXPECT_EQ(cds.FieldByName("FEC").AsDateTime(), EncodeDate(9999, 12, 31));
}

TEST(ClientDataSet, FieldReferencesSurviveAReload) {
  TClientDataSet cds;
  MakeCountries(cds);
  // Callers such as forms may keep this reference for as long as the dataset lives, so a reload
  // must reuse the field object and not put a new one in its place.
  TField& name = cds.FieldByName("NOM_PAIS");
  name.SetDisplayLabel("Nombre Pais");
  // The packet differs from the open structure on purpose: the name comes first and in lower case,
  // and two of the four fields are missing.
  const std::string packet =
      R"(<DATAPACKET Version="2.0"><METADATA><FIELDS><FIELD attrname="nom_pais" fieldtype="string" WIDTH="40"/>)"
      R"(<FIELD attrname="COD_PAIS" fieldtype="i2"/></FIELDS><PARAMS/></METADATA>)"
      R"(<ROWDATA><ROW COD_PAIS="1" nom_pais="Argentina"/></ROWDATA></DATAPACKET>)";
  cds.LoadFromXml(packet);
  // Old and new fields are paired by name without regard to case. The object then takes the
  // position and the spelling of the packet, from index 1 to 0, but keeps its label, as the packet
  // brings none.
  EXPECT_EQ(&cds.FieldByName("NOM_PAIS"), &name);
  EXPECT_EQ(name.Index(), 0);
  EXPECT_EQ(name.FieldName(), "nom_pais");
  EXPECT_EQ(name.DisplayLabel(), "Nombre Pais");
  EXPECT_EQ(name.AsString(), "Argentina");
  EXPECT_EQ(cds.FieldByName("COD_PAIS").Index(), 1);
  // FindField answers null for a name that is not there, where FieldByName raises.
  EXPECT_EQ(cds.FindField("POB_PAIS"), nullptr);
}

TEST(ClientDataSet, LocateByDateAndUnconvertibleKeys) {
  TClientDataSet cds;
  cds.AddField("FEC", TFieldType::Date);
  cds.AddField("IMP", TFieldType::Float);
  cds.CreateDataSet();
  for (int day = 1; day <= 3; ++day) {
    cds.Append();
    cds.FieldByName("FEC").SetAsDateTime(EncodeDate(2024, 5, day));
    cds.FieldByName("IMP").SetAsFloat(day * 1.5);
    cds.Post();
  }
  EXPECT_TRUE(cds.Locate("fec", Variant(EncodeDate(2024, 5, 2))));
  EXPECT_EQ(cds.RecNo(), 2);
  // Both keys must hold on the same row: the third day has 3 * 1.5 = 4.5.
  EXPECT_TRUE(cds.Locate("FEC;IMP", Variant::ArrayOf({Variant(EncodeDate(2024, 5, 3)), 4.5})));
  EXPECT_EQ(cds.RecNo(), 3);
  // Keys that cannot be a value of the field find nothing and leave the row in place.
  EXPECT_FALSE(cds.Locate("FEC", Variant("no es fecha")));
  EXPECT_FALSE(cds.Locate("IMP", Variant("abc")));
  // The time of the key is not dropped to make it fit: one o'clock on the 2nd is not the date of
  // the 2nd, so the row of that day is not found.
  EXPECT_FALSE(
      cds.Locate("FEC", Variant(CombineDateTime(EncodeDate(2024, 5, 2), EncodeTime(1, 0, 0, 0)))));
  EXPECT_EQ(cds.RecNo(), 3);
}

TEST(ClientDataSet, FilterSetWhileClosedIsCheckedAndAppliedOnOpen) {
  TClientDataSet cds;
  // Without fields only the grammar can be checked, and that happens at once. Whether the named
  // fields exist is left until the dataset opens.
  ExpectRaises<EDatabaseError>(
      [&] { cds.SetFilter("cod_pais >"); },
      "Error en el filtro \"cod_pais >\": se esperaba un número o un texto entre "
      "comillas (posición 11)");
  EXPECT_EQ(cds.Filter(), "");
  // A field that the filter names must be there when the dataset opens.
  cds.SetFilter("cod_dpto > 0");
  cds.SetFiltered(true);
  ExpectRaises<EDatabaseError>(
      [&] { MakeCountries(cds); },
      "Error en el filtro \"cod_dpto > 0\": campo 'cod_dpto' no encontrado (posición 1)");
  // The failed opening leaves the dataset closed but with the fields that MakeCountries added.
  // This is why CreateDataSet can be called below without defining them again.
  EXPECT_FALSE(cds.Active());
  // A field name may stand in brackets.
  cds.SetFilter("[cod_pais] > 0 and nom_pais <> 'Chile'");
  cds.CreateDataSet();
  for (const char* name : {"Colombia", "Chile", "Sin pais"}) {
    cds.Append();
    // "Sin pais" gets code 0 and fails the first condition; "Chile" has code 57 and fails the
    // second. Only Colombia passes both, and it is still the current row after the two hidden ones
    // are posted.
    cds.FieldByName("COD_PAIS").SetValue(std::string(name) == "Sin pais" ? 0 : 57);
    cds.FieldByName("NOM_PAIS").SetAsString(name);
    cds.Post();
  }
  EXPECT_EQ(cds.RecordCount(), 1);
  EXPECT_EQ(cds.FieldByName("NOM_PAIS").AsString(), "Colombia");
}

// Each cell of a one-or-two-column dataset: nulls "~", cells joined by "|", rows by new lines.
std::string CellsOf(TClientDataSet& pCds) {
  std::string text;
  for (pCds.First(); !pCds.Eof(); pCds.Next()) {
    // The line break is added only when some text is already there, so the first row has to yield
    // at least one character, be it the "~" of a null.
    if (!text.empty()) text += '\n';
    for (int i = 0; i < pCds.FieldCount(); ++i) {
      if (i > 0) text += '|';
      text += pCds.Fields(i).IsNull() ? "~" : pCds.Fields(i).AsString();
    }
  }
  return text;
}

// Takes one column of the source's visible rows as new rows of the target, with the target's other
// fields null. The texts go through the same rules as an assignment: "largo de más" is cut to
// "largo", the text with a NUL ends at "a", and a null stays null.
TEST(ClientDataSet, AppendColumnFromMovesTextsAndCutsThem) {
  TClientDataSet list;
  list.AddField("NRO", TFieldType::Integer);
  list.AddField("TXT", TFieldType::String, 5);
  list.CreateDataSet();
  list.Append();
  list.FieldByName("NRO").SetAsInteger(1);
  list.FieldByName("TXT").SetAsString("antes");
  list.Post();
  TClientDataSet source;
  source.AddField("TEX", TFieldType::Memo);
  source.AddField("OTRO", TFieldType::Integer);
  source.CreateDataSet();
  const std::optional<std::string> texts[] = {
      "corto", "largo de más", std::nullopt, std::string("a\0b", 3), "ñandú ñandú", "oculto"};
  for (const std::optional<std::string>& text : texts) {
    source.Append();
    if (text) source.FieldByName("TEX").SetAsString(*text);
    // The row "oculto" gets 0 here so that the filter set below hides it; it must not reach the
    // target.
    source.FieldByName("OTRO").SetAsInteger(text && *text == "oculto" ? 0 : 1);
    source.Post();
  }
  source.SetFilter("OTRO = 1");
  source.SetFiltered(true);
  list.AppendColumnFrom(std::move(source), "tex", "txt");
  EXPECT_EQ(CellsOf(list), "1|antes\n~|corto\n~|largo\n~|~\n~|a\n~|ñandú");
  // The source is given up by the move and ends closed. Reading it afterwards is intended, as its
  // state is part of what is tested.
  EXPECT_FALSE(source.Active());
  // A filter of the target shows the new rows that pass it (a null TXT passes no comparison);
  // the last new row is current.
  TClientDataSet numbers;
  numbers.AddField("N", TFieldType::Integer);
  numbers.CreateDataSet();
  for (int i = 1; i <= 3; ++i) {
    numbers.Append();
    numbers.FieldByName("N").SetAsInteger(i * 10);
    numbers.Post();
  }
  list.SetFilter("TXT <> '20'");
  list.SetFiltered(true);
  // A column of numbers is written as text. The target now stores 1 + 5 + 3 = 9 rows, of which the
  // null one and "20" fail its filter, which leaves the 7 in view.
  list.AppendColumnFrom(std::move(numbers), "N", "TXT");
  EXPECT_EQ(list.RecordCount(), 7);
  EXPECT_EQ(list.FieldByName("TXT").AsString(), "30");
}

// Here the target has no rows yet and the source is a blob, whose values may hold any byte; they
// still have to follow the rules of a text of 3 characters: "abcdef" is cut to "abc", and the
// value with a NUL ends at "x".
TEST(ClientDataSet, AppendColumnFromIntoAnEmptyDatasetTakesTheWholeColumn) {
  TClientDataSet target;
  target.AddField("NRO", TFieldType::Integer);
  target.AddField("TXT", TFieldType::String, 3);
  target.AddField("FEC", TFieldType::Date);
  target.CreateDataSet();
  TClientDataSet source;
  source.AddField("T", TFieldType::Blob);
  source.CreateDataSet();
  const std::optional<std::string> texts[] = {"abcdef", std::nullopt, std::string("x\0yz", 4), ""};
  for (const std::optional<std::string>& text : texts) {
    source.Append();
    if (text) source.FieldByName("T").SetAsString(*text);
    source.Post();
  }
  target.AppendColumnFrom(std::move(source), "T", "TXT");
  EXPECT_EQ(CellsOf(target), "~|abc|~\n~|~|~\n~|x|~\n~||~");
  EXPECT_FALSE(source.Active());
  // The rows are ordinary rows: they can be edited and saved.
  target.First();
  target.Edit();
  target.FieldByName("NRO").SetAsInteger(5);
  target.Post();
  TClientDataSet copy;
  // The saved copy must give the same cells, so nulls are kept as nulls on the way through XML.
  copy.LoadFromXml(target.SaveToXml());
  EXPECT_EQ(CellsOf(copy), "5|abc|~\n~|~|~\n~|x|~\n~||~");
}

TEST(ClientDataSet, AppendColumnFromRefusesWhatItCannotFill) {
  // Target and source share this structure; only the target may have NRO required, which is the
  // field that a move into TXT would leave null.
  auto make = [](TClientDataSet& pCds, bool pBoRequired) {
    pCds.AddField("TXT", TFieldType::String, 10);
    pCds.AddField("NRO", TFieldType::Integer, 0, pBoRequired);
    pCds.CreateDataSet();
  };
  struct TCase {
    const char* Name;
    bool Required;
    const char* SourceField;
    const char* Field;
    std::string Message;
  };
  const std::string prefix = "Error al añadir los registros: ";
  // The last two messages are given only up to the part that both share, without the name of the
  // field that was not found.
  const TCase cases[] = {
      {"another field is required", true, "TXT", "TXT",
       prefix + "el campo 'NRO' debe tener un valor"},
      {"the target is no text", false, "TXT", "NRO", prefix + "el campo 'NRO' no es de texto"},
      {"no such source field", false, "NADA", "TXT", "Error al buscar el campo"},
      {"no such target field", false, "TXT", "NADA", "Error al buscar el campo"},
  };
  for (const TCase& c : cases) {
    TClientDataSet target;
    make(target, c.Required);
    TClientDataSet source;
    make(source, false);
    source.Append();
    source.FieldByName("TXT").SetAsString("x");
    source.Post();
    // The catch is written out because only the start of the message is compared, up to the length
    // of the expected text.
    try {
      target.AppendColumnFrom(std::move(source), c.SourceField, c.Field);
      ADD_FAILURE() << c.Name << ": no error";
    } catch (const EDatabaseError& error) {
      EXPECT_EQ(std::string(error.what()).substr(0, c.Message.size()), c.Message) << c.Name;
    }
    EXPECT_EQ(target.RecordCount(), 0) << c.Name;
    // A refused call must change neither side: the target gets no row, and the source still has
    // its own, although it was passed with std::move.
    EXPECT_EQ(source.RecordCount(), 1) << c.Name;
  }
  TClientDataSet target;
  make(target, false);
  TClientDataSet closed;
  EXPECT_THROW(target.AppendColumnFrom(std::move(closed), "TXT", "TXT"), EDatabaseError);
  // A dataset cannot be its own source: it would have to grow and be emptied at once.
  EXPECT_THROW(target.AppendColumnFrom(std::move(target), "TXT", "TXT"), EDatabaseError);
}

TEST(ClientDataSet, ManyRowsAppendAndScan) {
  TClientDataSet cds;
  cds.AddField("TXT_ERRO", TFieldType::String, 1024);
  cds.CreateDataSet();
  for (int i = 0; i < 100000; ++i) {
    cds.Append();
    cds.FieldByName("TXT_ERRO").SetAsString("Error número " + std::to_string(i));
    cds.Post();
  }
  EXPECT_EQ(cds.RecordCount(), 100000);
  EXPECT_TRUE(cds.Locate("TXT_ERRO", "Error número 99999"));
  // The texts are numbered from 0, so number 99999 is in record 100000. Locate has to pass every
  // other row to reach it.
  EXPECT_EQ(cds.RecNo(), 100000);
}

}  // namespace
}  // namespace velora
