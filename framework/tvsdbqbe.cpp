/*
 * Turns query conditions into SQL text and installs the result as a dataset's statement. Consultar
 * passes each condition through CondicionSql, which checks field, operator and column name and has
 * SqlLiteral render the value; Vquery takes its condition as ready text. Both end in Write, which
 * combines it with FStBase, the statement without conditions. FStEscrita remembers the statement
 * last written, so a dataset text that differs from it has been set by someone else and becomes
 * the new base.
 */
#include <velora/framework/tvsdbqbe.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include <velora/data/iso_datetime.h>
#include <velora/data/sql_params.h>
#include <velora/framework/client_statement.h>
#include <velora/framework/sclient_dataset.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>

namespace velora {

namespace {

constexpr const char* kStep = "Error en la consulta: ";

[[noreturn]] void Refuse(const std::string& pStDetail) { throw Exception(kStep + pStDetail); }

[[noreturn]] void NotALiteral(const Variant& pVaValor, TFieldType pType) {
  throw EConvertError(std::string(kStep) + "el valor '" + pVaValor.AsString() +
                      "' no es válido para un campo " + FieldTypeName(pType));
}

bool IsText(TFieldType pType) noexcept {
  return pType == TFieldType::String || pType == TFieldType::WideString ||
         pType == TFieldType::FixedChar || pType == TFieldType::Memo;
}

std::string Quoted(std::string_view pStText) { return "'" + ReplaceAll(pStText, "'", "''") + "'"; }

std::string FloatText(double pDoValue) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, pDoValue);
  return std::string(buffer, result.ptr);
}

std::string TextLiteral(const Variant& pVaValor, TFieldType pType) {
  // Decoding and encoding again serves as the UTF-8 test: a text that does not come back byte for
  // byte is refused.
  const std::string text = pVaValor.AsString();
  // A NUL ends a text in most servers' parsers, and bytes that are no UTF-8 may be read by a
  // server as a character that swallows the closing quote.
  if (text.find('\0') != std::string::npos || Utf8Encode(Utf8Decode(text)) != text)
    NotALiteral(pVaValor, pType);
  return Quoted(text);
}

// Accepts a value of another type when it is whole: 12.0 gives "12", while 12.5 is refused.
std::string IntegerLiteral(const Variant& pVaValor, TFieldType pType) {
  const long double value = pVaValor.AsExtended();
  const TIntRange range = IntRangeOf(pType);
  if (!std::isfinite(value) || value != std::trunc(value) ||
      value < static_cast<long double>(range.Min) || value > static_cast<long double>(range.Max))
    NotALiteral(pVaValor, pType);
  // An Int64 variant is read directly, because long double is no wider than double on some
  // platforms and 9007199254740993 would become 9007199254740992 there.
  const int64_t number =
      pVaValor.Type() == TVarType::Int64 ? pVaValor.AsInt64() : static_cast<int64_t>(value);
  return std::to_string(number);
}

std::string MomentLiteral(const Variant& pVaValor, TFieldType pType) {
  // A text in ISO form ("2020-01-01") is read as such whatever the locale's date order.
  std::optional<TDateTime> iso;
  if (pVaValor.Type() == TVarType::String) iso = ParseIsoDateTime(Trim(pVaValor.AsString()));
  // A text that is not in ISO form falls back to the variant's own conversion.
  const TDateTime moment = iso ? *iso : pVaValor.AsDateTime();
  if (!std::isfinite(moment.Value())) NotALiteral(pVaValor, pType);
  const unsigned year = DecodeDate(moment).Year;
  if (year < 1 || year > 9999) NotALiteral(pVaValor, pType);
  // The field's type decides which part is kept: for a Date field, 2024-03-05 14:07:30 becomes
  // '2024-03-05'.
  const TIsoForm form = pType == TFieldType::Date   ? TIsoForm::Date
                        : pType == TFieldType::Time ? TIsoForm::Time
                                                    : TIsoForm::DateTime;
  return Quoted(FormatIsoDateTime(moment, form));
}

}  // namespace

std::string SqlLiteral(const Variant& pVaValor, TFieldType pType) {
  // Null has no literal here; conditions on it use IS NULL, which takes no value. Arrays are
  // refused because CondicionSql renders the elements of an IN list one by one.
  if (pVaValor.IsEmptyOrNull() || pVaValor.IsArray()) NotALiteral(pVaValor, pType);
  try {
    switch (pType) {
      case TFieldType::String:
      case TFieldType::WideString:
      case TFieldType::FixedChar:
      case TFieldType::Memo: return TextLiteral(pVaValor, pType);
      case TFieldType::ShortInt:
      case TFieldType::SmallInt:
      case TFieldType::Integer:
      case TFieldType::LargeInt:
      case TFieldType::Byte:
      case TFieldType::Word:
      case TFieldType::LongWord: return IntegerLiteral(pVaValor, pType);
      case TFieldType::Boolean: return pVaValor.AsBoolean() ? "1" : "0";
      case TFieldType::Float:
      case TFieldType::BCD: {
        const double value = pVaValor.AsDouble();
        if (!std::isfinite(value)) NotALiteral(pVaValor, pType);
        return FloatText(value);
      }
      case TFieldType::Currency: return CurrencyToText(pVaValor.AsCurrency());
      case TFieldType::Date:
      case TFieldType::Time:
      case TFieldType::DateTime: return MomentLiteral(pVaValor, pType);
      case TFieldType::Blob:
      case TFieldType::Graphic: break;
    }
  } catch (const EVariantError&) {
  } catch (const EConvertError&) {
  } catch (const ERangeError&) {
  }
  // Blob and graphic fields break out of the switch to here, and failed conversions arrive once
  // caught. A NotALiteral raised inside the try is caught as well and raised again, so these cases
  // share one message.
  NotALiteral(pVaValor, pType);
}

void TVSDBQbe::SetDataset(SClientDataSet* pDataset) {
  // Assigning the same dataset again changes nothing: the base and the record of the last
  // statement stay.
  if (pDataset == FDataset) return;
  if (FDataset != nullptr) RemoveFreeNotification(*FDataset);
  FDataset = pDataset;
  // The same object as a TComponent address. Notification compares against it without converting a
  // pointer to an SClientDataSet that may already be partly destroyed.
  FDatasetComponent = pDataset;
  FStEscrita.clear();
  FStBase.clear();
  if (FDataset != nullptr) {
    FreeNotification(*FDataset);
    FStBase = FDataset->CommandText();
  }
}

SClientDataSet& TVSDBQbe::RequireDataset() const {
  if (FDataset == nullptr) Refuse("el botón de consulta no tiene conjunto de datos");
  return *FDataset;
}

void TVSDBQbe::TakeBaseIfReplaced() {
  const std::string& current = RequireDataset().CommandText();
  // After SetDataset or Inicializar FStEscrita is empty, so the first query takes the dataset's
  // current text as the base. After a query the two texts match and the base stays free of
  // conditions.
  if (current != FStEscrita) {
    FStBase = current;
    FStEscrita.clear();
  }
}

void TVSDBQbe::Inicializar(bool pBoUsuaAudi) {
  FStBase = RequireDataset().CommandText();
  FStEscrita.clear();
  FBoUsuaAudi = pBoUsuaAudi;
}

void TVSDBQbe::Vquery(std::string_view pStCondicion) {
  TakeBaseIfReplaced();
  Write(pStCondicion);
}

void TVSDBQbe::Write(std::string_view pStCondicion) {
  SClientDataSet& dataset = RequireDataset();
  std::string statement = FStBase;
  // A blank condition leaves the base as the whole statement.
  if (!Trim(pStCondicion).empty()) {
    // The conditions belong to the WHERE clause, before any grouping or ordering.
    const std::size_t group = PosText("GROUP BY", FStBase);
    const std::size_t order = PosText("ORDER BY", FStBase);
    // npos is the largest size_t, so a missing clause loses the comparison. For "SELECT A FROM T
    // ORDER BY A" the cut is at 16; without either clause it is npos and the head is the whole
    // base.
    const std::size_t end = std::min(group, order);
    std::string head = FStBase.substr(0, end);
    const std::string tail = end == std::string::npos ? std::string() : FStBase.substr(end);
    // The line break keeps the condition from joining the head's last word or falling into a
    // trailing "--" comment.
    if (!head.empty() && head.back() != '\n' && head.back() != '\r') head += "\r\n";
    std::string condicion(pStCondicion);
    const std::string trimmed = TrimLeft(condicion);
    // The character after AND is checked so that a word such as ANDEN is not taken for the
    // operator; the size test comes first because a bare AND has no fourth character.
    const bool startsWithAnd =
        StartsText("AND", trimmed) &&
        (trimmed.size() == 3 || trimmed[3] == ' ' || trimmed[3] == '(' || trimmed[3] == '\t');
    // With a base that has no WHERE, " AND A = 1" becomes " WHERE A = 1"; substr(3) drops just the
    // AND.
    if (startsWithAnd && PosText("WHERE", head) == std::string::npos)
      condicion = " WHERE" + trimmed.substr(3);
    statement = head + condicion + "\r\n" + tail;
  }
  dataset.Close();
  dataset.SetCommandText(statement);
  // Read back from the dataset, so that the next comparison uses the text as the dataset holds it.
  // This precedes Open: if opening raises, the next query still recognises its own statement and
  // keeps the base.
  FStEscrita = dataset.CommandText();
  if (FBoAbrirDataset) dataset.Open();
}

std::string TVSDBQbe::CondicionSql(const TQbeCondicion& pCondicion) const {
  const SClientDataSet& dataset = RequireDataset();
  const TField* field = dataset.FindField(Trim(pCondicion.Campo));
  if (field == nullptr) Refuse("el campo '" + pCondicion.Campo + "' no existe en la consulta");
  // Tests the found field's own name, not the name as typed in the condition.
  if (!FBoUsuaAudi && StartsText("ACT_", field->FieldName()))
    Refuse("el campo " + field->FieldName() + " solo lo consultan los usuarios de auditoría");
  const TQbeOperator* op = FindQbeOperator(pCondicion.Operador);
  if (op == nullptr) Refuse("el operador '" + pCondicion.Operador + "' no es válido");
  if (op->TextOnly && !IsText(field->DataType()))
    Refuse("el operador " + std::string(op->Text) + " es solo para textos");
  // A field named by a packet could carry any text; only a column name goes into the statement.
  const std::string column = dataset.FieldOrigin(field->FieldName());
  if (!IsSqlIdentifier(column, true))
    Refuse("el campo '" + field->FieldName() + "' no es un nombre de columna");
  // The operator is spelled as in the operator table, not as the user typed it.
  std::string sql = column + " " + std::string(op->Text);
  if (op->Text == "IN") {
    // An empty list would give "IN ()", which standard SQL does not accept. For an integer field
    // the values 7 and 9 give "COD_EMPL IN (7, 9)".
    if (!pCondicion.Valor.IsArray() || pCondicion.Valor.ArrayLength() == 0)
      Refuse("el operador IN espera una lista de uno o más valores");
    std::string list;
    for (std::size_t i = 0; i < pCondicion.Valor.ArrayLength(); ++i)
      list += (i ? ", " : "") + SqlLiteral(pCondicion.Valor[i], field->DataType());
    return sql + " (" + list + ")";
  }
  if (op->NeedsValue) sql += " " + SqlLiteral(pCondicion.Valor, field->DataType());
  return sql;
}

void TVSDBQbe::Consultar(const std::vector<TQbeCondicion>& pCondiciones) {
  TakeBaseIfReplaced();
  std::string text;
  // Every condition gets a leading AND; Write turns the first into WHERE when the base has none.
  // The full text is built before Write runs, so a refused condition leaves the dataset untouched.
  for (const TQbeCondicion& condicion : pCondiciones) text += " AND " + CondicionSql(condicion);
  Write(text);
}

void TVSDBQbe::Notification(TComponent& pComponent) noexcept {
  // Only the pointers are dropped; later queries are then refused by RequireDataset until another
  // dataset is assigned.
  if (&pComponent == FDatasetComponent) {
    FDataset = nullptr;
    FDatasetComponent = nullptr;
  }
}

}  // namespace velora
