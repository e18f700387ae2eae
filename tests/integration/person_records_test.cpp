/*
 * Checks how a selection row is turned into a typed partner or employee, or into a list of
 * problems. PartnerFromRow and EmployeeFromRow return a variant with one or the other, and the
 * tests look at which it is before using it. Two valid rows serve as a baseline, and the table
 * test spoils one column of a new copy at a time, so that a single problem can be traced to a
 * single value. No database is involved.
 */
#include <gtest/gtest.h>
#include <velora/integration/person_records.h>

#include <string>
#include <vector>

namespace velora {
namespace {

// Valid but not tidy: the name has trailing blanks and the phone has a plus sign, brackets, spaces
// and a dash, all of which must be accepted.
TSelectionRow GoodPartnerRow() {
  return {{"COD_EMPL", Variant(1234.0)},          {"NOM_EMPL", Variant("ANA  ")},
          {"APE_EMPL", Variant("PÉREZ")},         {"TEL_MOVI", Variant("+57 (300) 555-1234")},
          {"BOX_MAIL", Variant("ana@ej.com.co")}, {"TIP_DOCU", Variant("C")},
          {"PAI_RESI", Variant(int16_t{57})},     {"DTO_RESI", Variant(int16_t{5})},
          {"MPI_RESI", Variant(int16_t{1})},      {"NAC_IONA", Variant("N")},
          {"DIR_RESI", Variant("Calle 1")}};
}

// The contract is padded with blanks to 12 characters, the longest the reader accepts, and the
// mail is null, so a good row covers both trimming and an absent optional value.
TSelectionRow GoodEmployeeRow() {
  return {{"COD_EMPL", Variant(77.0)},
          {"NRO_CONT", Variant("C-0001      ")},
          {"COD_AREA", Variant(int32_t{10})},
          {"COD_CARG", Variant("ANL")},
          {"FEC_INGR", Variant(TDateTime(45000.0))},
          {"SUE_BASI", Variant(2500000.0)},
          {"NOM_EMPL", Variant("LUIS")},
          {"APE_EMPL", Variant("GÓMEZ")},
          {"SEX_EMPL", Variant("M")},
          {"TEL_TRAB", Variant("6041234")},
          {"BOX_MAIL", Variant::Null()}};
}

TEST(PersonRecords, AGoodPartnerRowIsReadTrimmedAndTyped) {
  auto checked = PartnerFromRow(GoodPartnerRow());
  // ASSERT and not EXPECT, because std::get on the wrong alternative throws; stopping here gives a
  // clearer failure.
  ASSERT_TRUE(std::holds_alternative<TBusinessPartner>(checked));
  const auto& partner = std::get<TBusinessPartner>(checked);
  // The numeric code becomes text without decimals: 1234.0 is read as 1234.
  EXPECT_EQ(partner.Code, "1234");
  EXPECT_EQ(partner.Name, "ANA");
  EXPECT_EQ(partner.Surname, "PÉREZ");
  EXPECT_EQ(partner.Email, "ana@ej.com.co");
  EXPECT_EQ(partner.Country, int16_t{57});
  EXPECT_EQ(partner.Nationality, "N");
}

TEST(PersonRecords, AGoodEmployeeRowIsReadWithItsContract) {
  auto checked = EmployeeFromRow(GoodEmployeeRow());
  ASSERT_TRUE(std::holds_alternative<TEmployeeHire>(checked));
  const auto& hire = std::get<TEmployeeHire>(checked);
  EXPECT_EQ(hire.Code, "77");
  EXPECT_EQ(hire.Contract, "C-0001");
  EXPECT_EQ(hire.Area, 10);
  EXPECT_EQ(hire.HireDate->Value(), 45000.0);
  EXPECT_EQ(hire.BaseSalary, 2500000.0);
  // A null mail is read as an empty string and is not reported as a problem.
  EXPECT_TRUE(hire.Email.empty());
}

TEST(PersonRecords, OptionalColumnsMayBeMissing) {
  // Code, name and surname are enough for a partner; the other columns are checked when they are
  // there.
  TSelectionRow row = {
      {"COD_EMPL", Variant(5.0)}, {"NOM_EMPL", Variant("A")}, {"APE_EMPL", Variant("B")}};
  EXPECT_TRUE(std::holds_alternative<TBusinessPartner>(PartnerFromRow(row)));
}

// One spoiled column and the complaint it must cause. Employee selects both the baseline row and
// the reader.
struct TBadCase {
  const char* Column;
  Variant Value;
  bool Employee;
  // Compared as a prefix. Entries that stop after the colon leave open how the rejected number is
  // written out.
  const char* Problem;
};

TEST(PersonRecords, BadRowsNameEveryProblem) {
  // The length cases sit one past their limits: 41 characters for 40, 101 for 100, 13 for 12, 7
  // for 6 and 21 for 20. The country 70000 is a whole number, but beyond 32767, the most an
  // int16_t can hold.
  const TBadCase cases[] = {
      {"COD_EMPL", Variant::Null(), false, "COD_EMPL es obligatorio"},
      {"COD_EMPL", Variant(12.5), false, "COD_EMPL no es una identificación válida: "},
      {"COD_EMPL", Variant(0.0), false, "COD_EMPL no es una identificación válida: "},
      {"COD_EMPL", Variant(1e16), false, "COD_EMPL no es una identificación válida: "},
      {"COD_EMPL", Variant("12a"), false, "COD_EMPL no es una identificación válida: 12a"},
      {"NOM_EMPL", Variant("   "), false, "NOM_EMPL es obligatorio"},
      {"APE_EMPL", Variant(std::string(41, 'x')), false, "APE_EMPL excede 40 caracteres"},
      {"BOX_MAIL", Variant("ana.ej.com"), false, "BOX_MAIL no es un correo válido: ana.ej.com"},
      {"BOX_MAIL", Variant("ana@ej"), false, "BOX_MAIL no es un correo válido: ana@ej"},
      {"BOX_MAIL", Variant("a na@ej.co"), false, "BOX_MAIL no es un correo válido: a na@ej.co"},
      {"BOX_MAIL", Variant("a@b@ej.co"), false, "BOX_MAIL no es un correo válido: a@b@ej.co"},
      {"BOX_MAIL", Variant("a@ej..co"), false, "BOX_MAIL no es un correo válido: a@ej..co"},
      {"TEL_MOVI", Variant("300-ABC"), false, "TEL_MOVI no es un teléfono válido: 300-ABC"},
      {"TIP_DOCU", Variant("1"), false, "TIP_DOCU no es válido: 1"},
      {"PAI_RESI", Variant(70000.0), false, "PAI_RESI no es un número entero válido: "},
      {"DIR_RESI", Variant(std::string(101, 'd')), false, "DIR_RESI excede 100 caracteres"},
      {"NRO_CONT", Variant("  "), true, "NRO_CONT es obligatorio"},
      {"NRO_CONT", Variant("1234567890123"), true, "NRO_CONT excede 12 caracteres"},
      {"FEC_INGR", Variant::Null(), true, "FEC_INGR es obligatorio"},
      {"FEC_INGR", Variant("mañana"), true, "FEC_INGR no es una fecha válida: mañana"},
      {"SUE_BASI", Variant(-1.0), true, "SUE_BASI no es un valor válido: "},
      {"SEX_EMPL", Variant("X"), true, "SEX_EMPL no es válido: X"},
      {"COD_CARG", Variant("1234567"), true, "COD_CARG excede 6 caracteres"},
      {"TEL_TRAB", Variant(std::string(21, '1')), true, "TEL_TRAB excede 20 caracteres"},
  };
  for (const TBadCase& c : cases) {
    SCOPED_TRACE(std::string(c.Column) + " = " + c.Value.AsString());
    // A new baseline for each case, so that one spoiled column does not carry over into the next.
    TSelectionRow row = c.Employee ? GoodEmployeeRow() : GoodPartnerRow();
    row[c.Column] = c.Value;
    // If the reader accepts the row, std::get throws and the case fails here instead of passing
    // unnoticed.
    const TRowProblems problems = c.Employee ? std::get<TRowProblems>(EmployeeFromRow(row))
                                             : std::get<TRowProblems>(PartnerFromRow(row));
    // Exactly one: a blank required value must be reported as missing and not as malformed too.
    // The assertion also guards the index used next.
    ASSERT_EQ(problems.Problems.size(), 1u);
    EXPECT_EQ(problems.Problems[0].rfind(c.Problem, 0), 0u) << problems.Problems[0];
  }
}

TEST(PersonRecords, LengthsCountCharactersNotBytes) {
  TSelectionRow row = GoodPartnerRow();
  // In UTF-8 each Ñ takes two bytes, so the name is 20 + 40 = 60 bytes long but 40 characters,
  // just within the limit. A check on bytes would refuse it.
  row["NOM_EMPL"] = Variant(std::string(20, 'x') + "ÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑÑ");  // 40 characters
  EXPECT_TRUE(std::holds_alternative<TBusinessPartner>(PartnerFromRow(row)));
}

TEST(PersonRecords, ARowWithSeveralProblemsKeepsItsCodeAndEveryLine) {
  // Name and surname are absent and the mail is malformed. Checking must go on after the first
  // problem, and the valid code must survive so that the row can still be identified.
  TSelectionRow row = {{"COD_EMPL", Variant(99.0)}, {"BOX_MAIL", Variant("x")}};
  const auto problems = std::get<TRowProblems>(PartnerFromRow(row));
  EXPECT_EQ(problems.Code, "99");
  // Comparing whole vectors fixes the order of the lines as well as their text.
  EXPECT_EQ(problems.Problems,
            (std::vector<std::string>{"NOM_EMPL es obligatorio", "APE_EMPL es obligatorio",
                                      "BOX_MAIL no es un correo válido: x"}));
}

}  // namespace
}  // namespace velora
