#pragma once
// The query-by-example dialog of TVSDBQbe: one row per field of the dataset (its display label,
// an operator and a value editor of the field's type). Accepting builds the typed conditions of
// the rows that have an operator and gives them to the core (Consultar), which writes the
// statement; a condition the core refuses is shown and the dialog stays open. There is no free
// SQL text anywhere: values are typed, and the core writes them as literals.
//   TQbeDialog dialog(qbe, parent);
//   dialog.Row("NOM_EMPL").SetOperator("LIKE"); dialog.Row("NOM_EMPL").SetValue("ANA%");
//   dialog.Accept();   // or dialog.exec() for the user
//
// TQbeButton is the button that opens it (disabled while the core's Enabled is off).

#include <QDialog>

#include <string>
#include <string_view>
#include <vector>

#include <velora/framework/tvsdbqbe.h>
#include <velora/framework/ui/bit_btn.h>
#include <velora/platform/api.h>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;

namespace velora {

class TField;

// The operators offered for a field type: comparisons for every type, LIKE and NOT LIKE for
// texts, and the null tests.
VELORA_API std::vector<std::string> QbeOperators(TFieldType pType);

class VELORA_API TQbeDialog : public QDialog {
 public:
  struct TRow {
    std::string FieldName;
    TFieldType Type = TFieldType::String;
    QLabel* Label = nullptr;
    QComboBox* Operator = nullptr;  // first item empty: no condition
    QLineEdit* Text = nullptr;      // texts and numbers
    QDateTimeEdit* Moment = nullptr;  // dates, times, moments
    QComboBox* Choice = nullptr;    // Booleans

    void SetOperator(std::string_view pStOperator);
    // A text for text and number editors, "yyyy-mm-dd[ hh:nn:ss]" for dates, "1"/"0" for
    // Booleans.
    void SetValue(std::string_view pStValue);
  };

  TQbeDialog(TVSDBQbe& pQbe, QWidget* pParent);

  int RowCount() const noexcept { return static_cast<int>(FRows.size()); }
  TRow& Row(int pInIndex) { return FRows.at(static_cast<std::size_t>(pInIndex)); }
  // Raises Exception when the dataset has no such field.
  TRow& Row(std::string_view pStFieldName);

  // The conditions of the rows that have an operator.
  std::vector<TQbeCondicion> Condiciones() const;
  // Runs the query; true when the core took it (the dialog then closes).
  bool Accept();
  // The core's refusal of the last Accept, empty when it took it.
  const std::string& LastError() const noexcept { return FStLastError; }

 private:
  TVSDBQbe& FQbe;
  std::vector<TRow> FRows;
  std::string FStLastError;
};

class VELORA_API TQbeButton : public TBitBtn {
 public:
  TQbeButton(QWidget* pParent, TVSDBQbe& pQbe);
  TVSDBQbe& Qbe() noexcept { return FQbe; }
  // Keeps the button and the core's Enabled together.
  void SetQbeEnabled(bool pBoValue);
  // The dialog while it is open (for tests that answer it), else nullptr.
  TQbeDialog* OpenDialog() const noexcept { return FDialog; }

 private:
  void Click();

  TVSDBQbe& FQbe;
  TQbeDialog* FDialog = nullptr;
};

}  // namespace velora
