// The query-by-example dialog: one row per field with the operators of its type, typed values
// that the core writes as literals, and a refusal that keeps the statement and the dialog.
#include <velora/framework/ui/qbe_dialog.h>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <velora/framework/sclient_dataset.h>
#include "tests/support/qt_app.h"

namespace velora {
namespace {

class QbeDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::QtApp();
    // The two lines are the base statement; CommandText() ends each with a carriage return and
    // line feed, and the conditions follow them.
    FCds.SQL().Add("SELECT COD_EMPL,NOM_EMPL,PAI_RESI,FEC_INGR");
    FCds.SQL().Add("FROM BI_EMPLE");
    FCds.AddPersistentField({"COD_EMPL", TFieldType::Float, 0, "Identificación", true});
    FCds.AddPersistentField({"NOM_EMPL", TFieldType::String, 40, "Nombre"});
    FCds.AddPersistentField({"PAI_RESI", TFieldType::SmallInt, 0, "País"});
    FCds.AddPersistentField({"FEC_INGR", TFieldType::Date, 0, "Fecha de Ingreso"});
    FQbe.SetDataset(&FCds);
    // Comes after the fields and the dataset are set, so the dialogs the tests build find a
    // complete FQbe.
    FQbe.Inicializar(false);
  }

  // Declared before FQbe, which keeps its address, so the dataset is destroyed last.
  SClientDataSet FCds;
  TVSDBQbe FQbe;
};

TEST_F(QbeDialogTest, OneRowPerFieldWithTheEditorOfItsType) {
  TQbeDialog dialog(FQbe, nullptr);
  ASSERT_EQ(dialog.RowCount(), 4);
  EXPECT_EQ(dialog.Row(0).Label->text(), QStringLiteral("Identificación"));
  // A row has one value editor, chosen by the field's type, and the pointer to the other kind
  // stays null; code that uses a row must check which one is set.
  EXPECT_NE(dialog.Row("NOM_EMPL").Text, nullptr);
  EXPECT_NE(dialog.Row("FEC_INGR").Moment, nullptr);
  EXPECT_EQ(dialog.Row("FEC_INGR").Text, nullptr);
  // LIKE only for texts.
  EXPECT_GE(dialog.Row("NOM_EMPL").Operator->findText(QStringLiteral("LIKE")), 0);
  // findText() returns -1 for a missing entry, so a negative result means that the operator is not
  // offered.
  EXPECT_LT(dialog.Row("PAI_RESI").Operator->findText(QStringLiteral("LIKE")), 0);
  // The first operator is blank and stands for no condition on the field.
  EXPECT_EQ(dialog.Row("PAI_RESI").Operator->itemText(0), QString());
  testing::SaveScreenshot(dialog, "qbe_dialog");
}

TEST_F(QbeDialogTest, BuildsTypedConditionsThatTheCoreWritesAsLiterals) {
  TQbeDialog dialog(FQbe, nullptr);
  dialog.Row("NOM_EMPL").SetOperator("LIKE");
  dialog.Row("NOM_EMPL").SetValue("O'HA%");
  dialog.Row("PAI_RESI").SetOperator("=");
  dialog.Row("PAI_RESI").SetValue("57");
  dialog.Row("FEC_INGR").SetOperator(">=");
  dialog.Row("FEC_INGR").SetValue("2020-01-31");
  // Set last but written first in the WHERE, because the conditions follow the order of the fields
  // and not that of entry. This operator takes no value.
  dialog.Row("COD_EMPL").SetOperator("IS NOT NULL");
  ASSERT_TRUE(dialog.Accept()) << dialog.LastError();
  // The type decides the literal: the text is quoted with its inner quote doubled, the number
  // stands bare and the date is quoted.
  EXPECT_EQ(FCds.CommandText(),
            "SELECT COD_EMPL,NOM_EMPL,PAI_RESI,FEC_INGR\r\nFROM BI_EMPLE\r\n"
            " WHERE COD_EMPL IS NOT NULL AND NOM_EMPL LIKE 'O''HA%' AND PAI_RESI = 57 AND "
            "FEC_INGR >= '2020-01-31'\r\n");
}

TEST_F(QbeDialogTest, ValueThatIsNoLiteralIsRefusedAndTheStatementStays) {
  const std::string before = FCds.CommandText();
  TQbeDialog dialog(FQbe, nullptr);
  // The first and third values are not numbers as a whole, though each begins with one; 70000 is a
  // number but exceeds the 32767 a SmallInt can hold.
  const struct {
    const char* Field;
    const char* Op;
    const char* Value;
  } refused[] = {
      {"PAI_RESI", "=", "57 OR 1=1"},
      {"PAI_RESI", "=", "70000"},
      {"COD_EMPL", "<", "1; DELETE FROM BI_EMPLE"},
  };
  for (const auto& r : refused) {
    dialog.Row(r.Field).SetOperator(r.Op);
    dialog.Row(r.Field).SetValue(r.Value);
    EXPECT_FALSE(dialog.Accept()) << r.Value;
    EXPECT_FALSE(dialog.LastError().empty());
    // Accept() must leave the statement untouched when it refuses, so the comparison is with the
    // text taken before the dialog existed.
    EXPECT_EQ(FCds.CommandText(), before) << r.Value;
    // Back to the blank operator: the refused value stays in the editor, but without an operator
    // it cannot make the next case fail in its place.
    dialog.Row(r.Field).Operator->setCurrentIndex(0);
  }
}

TEST_F(QbeDialogTest, RowsWithoutOperatorGiveTheBaseAlone) {
  TQbeDialog dialog(FQbe, nullptr);
  dialog.Row("NOM_EMPL").SetValue("ANA");  // a value without an operator is no condition
  EXPECT_TRUE(dialog.Condiciones().empty());
  // Having no conditions is no error; the statement is then written without a WHERE.
  ASSERT_TRUE(dialog.Accept());
  EXPECT_EQ(FCds.CommandText(), "SELECT COD_EMPL,NOM_EMPL,PAI_RESI,FEC_INGR\r\nFROM BI_EMPLE\r\n");
}

TEST_F(QbeDialogTest, ButtonOpensTheDialogOnlyWhileEnabled) {
  TQbeButton button(nullptr, FQbe);
  int opened = 0;
  // Answers the dialog as a user would, once it shows.
  QTimer::singleShot(0, [&] {
    // Queued before the click, because click() does not return until the dialog closes, and the
    // dialog's own event loop is what runs this function.
    if (TQbeDialog* dialog = button.OpenDialog()) {
      ++opened;
      dialog->Row("PAI_RESI").SetOperator("=");
      dialog->Row("PAI_RESI").SetValue("57");
      // Accept() checks the values and writes the statement; accept() is Qt's slot that closes the
      // dialog and so lets click() return.
      if (dialog->Accept()) dialog->accept();
    }
  });
  button.click();
  EXPECT_EQ(opened, 1);
  EXPECT_NE(FCds.CommandText().find("PAI_RESI = 57"), std::string::npos);
  // One call on the button switches off both the button and the FQbe behind it.
  button.SetQbeEnabled(false);
  EXPECT_FALSE(FQbe.Enabled());
  EXPECT_FALSE(button.isEnabled());
}

}  // namespace
}  // namespace velora
