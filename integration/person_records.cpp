/*
 * Turns a selected row into a checked partner or hire record, or into the list of what is wrong
 * with it. One TRowReader serves one row: each read checks a column and, on bad data, records a
 * problem and carries on, so a single pass can report several faulty fields. Result comes last and
 * hands back the record only when no problem was recorded. Rows held as maps are wrapped in
 * TMapRowView and so meet the same checks as other row views.
 */
#include <velora/platform/text.h>
#include <velora/integration/person_records.h>

#include <cmath>
#include <limits>
#include <optional>

namespace velora {
namespace {

// Fifteen nines lie below 2^53, so a double holds each whole number up to here exactly and the
// cast to int64_t loses no digit.
constexpr double kMaxEmployeeCode = 999999999999999.0;

// Collects the problems of one row while its fields are read.
class TRowReader {
 public:
  explicit TRowReader(const TRowView& pRow) : FRow(pRow) {}

  std::string Text(const char* pStColumn, std::size_t pInMax, bool pBoRequired) {
    const Variant& value = FRow.Column(pStColumn);
    const std::string* held = value.HeldText();
    std::string text = held != nullptr          ? Trim(*held)
                       : value.IsEmptyOrNull() ? std::string()
                                               : Trim(value.AsString());
    // The test follows the trim, so a column of blanks counts as missing, and a required one is
    // reported.
    if (text.empty()) {
      if (pBoRequired) Problem(std::string(pStColumn) + " es obligatorio");
      return text;
    }
    // The limit counts characters, not bytes: an "ñ" takes one place. Text that is too long is
    // still returned, but the recorded problem keeps Result from handing the record out.
    if (Utf8Length(text) > pInMax) {
      Problem(std::string(pStColumn) + " excede " + std::to_string(pInMax) + " caracteres");
    }
    return text;
  }

  std::string Letter(const char* pStColumn, std::string_view pStAllowed) {
    std::string text = Text(pStColumn, 1, false);
    // The size here is in bytes: "Ñ" passes the one-character limit in Text but has two bytes in
    // UTF-8 and is refused. "AB" gets two problems, one for length and one here.
    if (!text.empty() && (text.size() != 1 || pStAllowed.find(text[0]) == std::string_view::npos)) {
      Problem(std::string(pStColumn) + " no es válido: " + text);
    }
    return text;
  }

  std::string Phone(const char* pStColumn) {
    std::string text = Text(pStColumn, 20, false);
    for (char c : text) {
      const bool ok =
          (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-' || c == '(' || c == ')';
      if (!ok) {
        Problem(std::string(pStColumn) + " no es un teléfono válido: " + text);
        // One problem for the column is enough, however many characters are wrong.
        break;
      }
    }
    return text;
  }

  std::string Email() {
    std::string text = Text("BOX_MAIL", 250, false);
    if (!text.empty() && !IsEmailShaped(text)) Problem("BOX_MAIL no es un correo válido: " + text);
    return text;
  }

  template <typename TInt>
  std::optional<TInt> Whole(const char* pStColumn) {
    const Variant& value = FRow.Column(pStColumn);
    if (value.IsEmptyOrNull()) return std::nullopt;
    const std::optional<double> parsed = value.TryAsDouble();
    const double number = parsed.value_or(0.5);
    // The range is checked before the cast, which would be undefined outside it: for int16_t 32767
    // passes and 32768 is a problem. NaN fails the floor comparison, since it differs from itself,
    // and infinities fail the bounds.
    if (!parsed || std::floor(number) != number ||
        number < static_cast<double>(std::numeric_limits<TInt>::min()) ||
        number > static_cast<double>(std::numeric_limits<TInt>::max())) {
      Problem(std::string(pStColumn) + " no es un número entero válido: " + value.AsString());
      return std::nullopt;
    }
    return static_cast<TInt>(number);
  }

  std::optional<double> Amount(const char* pStColumn) {
    const Variant& value = FRow.Column(pStColumn);
    if (value.IsEmptyOrNull()) return std::nullopt;
    const std::optional<double> number = value.TryAsDouble();
    // Zero is accepted; negative, infinite and NaN amounts are not.
    if (!number || !std::isfinite(*number) || *number < 0) {
      Problem(std::string(pStColumn) + " no es un valor válido: " + value.AsString());
      return std::nullopt;
    }
    return *number;
  }

  std::optional<TDateTime> Date(const char* pStColumn, bool pBoRequired) {
    const Variant& value = FRow.Column(pStColumn);
    if (value.IsEmptyOrNull()) {
      if (pBoRequired) Problem(std::string(pStColumn) + " es obligatorio");
      return std::nullopt;
    }
    std::optional<TDateTime> date = value.TryAsDateTime();
    if (!date) Problem(std::string(pStColumn) + " no es una fecha válida: " + value.AsString());
    return date;
  }

  std::string Code() {
    const Variant& value = FRow.Column("COD_EMPL");
    if (value.IsEmptyOrNull()) {
      Problem("COD_EMPL es obligatorio");
      return {};
    }
    std::string code = EmployeeCodeText(value);
    if (code.empty()) Problem("COD_EMPL no es una identificación válida: " + value.AsString());
    return code;
  }

  template <typename TRecord>
  TChecked<TRecord> Result(TRecord pRecord) {
    // Call this once, after all reads, because it moves the problems out. When the code itself was
    // refused, the raw column text stands in, so the log entry can still point to the row.
    if (FProblems.empty()) return pRecord;
    return TRowProblems{pRecord.Code.empty() ? FRow.Column("COD_EMPL").AsString() : pRecord.Code,
                        std::move(FProblems)};
  }

 private:
  void Problem(std::string pStText) { FProblems.push_back(std::move(pStText)); }

  // A reference only: the view must outlive the reader.
  const TRowView& FRow;
  std::vector<std::string> FProblems;
};

constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

const Variant& TMapRowView::Column(std::string_view pStName) const {
  // Static because the method returns a reference, which a local null would leave dangling. A
  // column absent from the row thus reads just like a null one.
  static const Variant kNull = Variant::Null();
  auto it = FRow->find(pStName);
  return it == FRow->end() ? kNull : it->second;
}

TChecked<TBusinessPartner> PartnerFromRow(const TSelectionRow& pRow) {
  return PartnerFromRow(TMapRowView(pRow));
}

TChecked<TEmployeeHire> EmployeeFromRow(const TSelectionRow& pRow) {
  return EmployeeFromRow(TMapRowView(pRow));
}

std::string EmployeeCodeText(const Variant& pVaCode) {
  const std::optional<double> number = pVaCode.TryAsDouble();
  // Zero, negatives, fractions and NaN give an empty text, which callers take as invalid. A value
  // of 123.0 becomes "123", without decimals.
  if (!number || std::floor(*number) != *number || *number < 1 || *number > kMaxEmployeeCode) {
    return {};
  }
  return std::to_string(static_cast<int64_t>(*number));
}

bool IsEmailShaped(std::string_view pStText) noexcept {
  const std::size_t at = pStText.find('@');
  if (at == 0 || at == std::string_view::npos ||
      pStText.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  for (char c : pStText) {
    // Without the cast, UTF-8 bytes above 127 would be negative where char is signed and be
    // refused as blanks.
    if (static_cast<unsigned char>(c) <= ' ') return false;
  }
  const std::string_view domain = pStText.substr(at + 1);
  if (domain.find('.') == std::string_view::npos) return false;
  // Every dot-separated label of the domain holds something.
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = domain.find('.', start);
    const std::size_t end = dot == std::string_view::npos ? domain.size() : dot;
    // For "b..c" the second label starts and ends at 2, so it is refused. A trailing dot, as in
    // "b.c.", leaves an empty last label and fails the same way.
    if (end == start) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

TChecked<TBusinessPartner> PartnerFromRow(const TRowView& pRow) {
  TRowReader reader(pRow);
  TBusinessPartner partner;
  // The order of the reads is the order of the problems in the row's log text.
  partner.Code = reader.Code();
  partner.Name = reader.Text("NOM_EMPL", 40, true);
  partner.Surname = reader.Text("APE_EMPL", 40, true);
  partner.MobilePhone = reader.Phone("TEL_MOVI");
  partner.Email = reader.Email();
  partner.DocumentType = reader.Letter("TIP_DOCU", kLetters);
  partner.Country = reader.Whole<int16_t>("PAI_RESI");
  partner.Department = reader.Whole<int16_t>("DTO_RESI");
  partner.Municipality = reader.Whole<int16_t>("MPI_RESI");
  partner.Nationality = reader.Letter("NAC_IONA", kLetters);
  partner.Address = reader.Text("DIR_RESI", 100, false);
  return reader.Result(std::move(partner));
}

TChecked<TEmployeeHire> EmployeeFromRow(const TRowView& pRow) {
  TRowReader reader(pRow);
  TEmployeeHire hire;
  hire.Code = reader.Code();
  hire.Contract = reader.Text("NRO_CONT", 12, true);
  hire.Area = reader.Whole<int32_t>("COD_AREA");
  hire.Position = reader.Text("COD_CARG", 6, false);
  hire.HireDate = reader.Date("FEC_INGR", true);
  hire.BaseSalary = reader.Amount("SUE_BASI");
  hire.Name = reader.Text("NOM_EMPL", 40, true);
  hire.Surname = reader.Text("APE_EMPL", 40, true);
  hire.Address = reader.Text("DIR_RESI", 100, false);
  hire.Sex = reader.Letter("SEX_EMPL", "MF");
  hire.WorkPhone = reader.Phone("TEL_TRAB");
  hire.MobilePhone = reader.Phone("TEL_MOVI");
  hire.Email = reader.Email();
  return reader.Result(std::move(hire));
}

}  // namespace velora
