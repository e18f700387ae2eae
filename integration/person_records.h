#pragma once
// The people an integration run creates in the business system, built from the rows of the
// selection statement and checked before anything is sent.
//   TSelectionRow row = {{"COD_EMPL", Variant(1234.0)}, {"NOM_EMPL", Variant("ANA")}, ...};
//   auto partner = PartnerFromRow(row);   // holds the record, or the problems found
// The rows of a run are read through TRowView (a query's current row, say); TSelectionRow is
// the map form of one row.
//
// Rules, by creation type (lengths in characters, texts trimmed):
// - both: COD_EMPL a whole number from 1 to 999999999999999; NOM_EMPL and APE_EMPL present,
//   at most 40; BOX_MAIL, when present, at most 250 and shaped name@domain.tld; TEL_MOVI and
//   TEL_TRAB at most 20, digits with blanks, "+", "-" or parentheses; DIR_RESI at most 100.
// - business partner: TIP_DOCU and NAC_IONA, when present, one letter A-Z.
// - employee: NRO_CONT present, at most 12; FEC_INGR present; SUE_BASI, when present, not
//   negative; SEX_EMPL, when present, "M" or "F"; COD_CARG at most 6.

#include <velora/platform/api.h>
#include <velora/platform/tdatetime.h>
#include <velora/platform/variant.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace velora {

// Index 0 of the run's input packet.
enum class TCreationType : int32_t { SocioNegocio = 0, Empleado = 1 };

// Hashes names as views, so that a look-up by a literal builds no string.
struct TNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view pStName) const noexcept {
    return std::hash<std::string_view>{}(pStName);
  }
};

// One row of the selection: column name (upper case, without table prefix) to value.
using TSelectionRow = std::unordered_map<std::string, Variant, TNameHash, std::equal_to<>>;

// One row of the selection read by column name (upper case, without table prefix); a column
// the row lacks reads as null.
class VELORA_API TRowView {
 public:
  virtual ~TRowView() = default;
  virtual const Variant& Column(std::string_view pStName) const = 0;
};

// A TSelectionRow read as a row view; the row must outlive the view.
class VELORA_API TMapRowView final : public TRowView {
 public:
  explicit TMapRowView(const TSelectionRow& pRow) noexcept : FRow(&pRow) {}
  const Variant& Column(std::string_view pStName) const override;

 private:
  const TSelectionRow* FRow;
};

struct TBusinessPartner {
  std::string Code;  // the employee code, the partner's natural key
  std::string Name;
  std::string Surname;
  std::string MobilePhone;
  std::string Email;
  std::string DocumentType;
  std::string Nationality;
  std::string Address;
  std::optional<int16_t> Country;
  std::optional<int16_t> Department;
  std::optional<int16_t> Municipality;
};

struct TEmployeeHire {
  std::string Code;  // with Contract, the employee's natural key
  std::string Contract;
  std::optional<int32_t> Area;
  std::string Position;
  std::optional<TDateTime> HireDate;
  std::optional<double> BaseSalary;
  std::string Name;
  std::string Surname;
  std::string Address;
  std::string Sex;
  std::string WorkPhone;
  std::string MobilePhone;
  std::string Email;
};

// A row that cannot be integrated: its employee code as text (as far as it could be read) and
// one line per problem, in Spanish, ready for the error log.
struct TRowProblems {
  std::string Code;
  std::vector<std::string> Problems;
};

template <typename TRecord>
using TChecked = std::variant<TRecord, TRowProblems>;

VELORA_API TChecked<TBusinessPartner> PartnerFromRow(const TRowView& pRow);
VELORA_API TChecked<TEmployeeHire> EmployeeFromRow(const TRowView& pRow);
VELORA_API TChecked<TBusinessPartner> PartnerFromRow(const TSelectionRow& pRow);
VELORA_API TChecked<TEmployeeHire> EmployeeFromRow(const TSelectionRow& pRow);

// The employee code as the business system keys it: the whole number in decimal; "" when the
// value is no whole number in range.
VELORA_API std::string EmployeeCodeText(const Variant& pVaCode);

// name@domain.tld with no blanks, one "@", a dot inside the domain and no empty label.
VELORA_API bool IsEmailShaped(std::string_view pStText) noexcept;

}  // namespace velora
