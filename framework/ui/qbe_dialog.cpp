/*
 * Asks the user for query conditions and passes them to the query core. The dialog's constructor
 * makes one row per dataset field, with an operator list and an editor suited to the field's type;
 * Condiciones turns the rows in use into conditions, and Accept runs the query with them.
 * SetOperator and SetValue fill the same rows from code. TQbeButton opens a new dialog on each
 * click, so earlier entries are not carried over.
 */
#include <velora/framework/ui/qbe_dialog.h>

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMessageBox>
#include <QScrollArea>
#include <QVBoxLayout>

#include <limits>

#include <velora/framework/sclient_dataset.h>
#include <velora/framework/ui/ui_text.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/tdatetime.h>
#include <velora/platform/text.h>

namespace velora {
namespace {

bool IsTextType(TFieldType pType) {
  return pType == TFieldType::String || pType == TFieldType::WideString ||
         pType == TFieldType::FixedChar || pType == TFieldType::Memo;
}

bool IsMomentType(TFieldType pType) {
  return pType == TFieldType::Date || pType == TFieldType::Time || pType == TFieldType::DateTime;
}

// These operators take no value, so Condiciones leaves the row's editor unread for them.
bool IsNullTest(const std::string& pStOperator) {
  return pStOperator == "IS NULL" || pStOperator == "IS NOT NULL";
}

}  // namespace

// A numeric field gets eight operators and a text field ten. The same strings fill the row's list
// and travel in the condition, so a change here alters both.
std::vector<std::string> QbeOperators(TFieldType pType) {
  std::vector<std::string> operators{"=", "<>", "<", "<=", ">", ">="};
  if (IsTextType(pType)) {
    operators.push_back("LIKE");
    operators.push_back("NOT LIKE");
  }
  operators.push_back("IS NULL");
  operators.push_back("IS NOT NULL");
  return operators;
}

void TQbeDialog::TRow::SetOperator(std::string_view pStOperator) {
  // findText matches the whole text and its case by default, so the operator has to be spelled as
  // QbeOperators gives it.
  const int index = Operator->findText(ToQString(pStOperator));
  if (index < 0) throw Exception("Error en la consulta: operador no válido " + std::string(pStOperator));
  Operator->setCurrentIndex(index);
}

void TQbeDialog::TRow::SetValue(std::string_view pStValue) {
  // A row has exactly one of the three editors; the others are null, and that is how its kind is
  // told here and in Condiciones.
  if (Text != nullptr) {
    Text->setText(ToQString(pStValue));
  } else if (Moment != nullptr) {
    const QString text = ToQString(pStValue);
    QDateTime moment = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A date alone is taken as midnight: "2024-03-05" becomes 5 March 2024 at 00:00:00.
    if (!moment.isValid()) moment = QDateTime(QDate::fromString(text, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    Moment->setDateTime(moment);
  } else if (Choice != nullptr) {
    // Index 0 is Sí. "1" selects it and any other text selects No.
    Choice->setCurrentIndex(pStValue == "1" ? 0 : 1);
  }
}

TQbeDialog::TQbeDialog(TVSDBQbe& pQbe, QWidget* pParent) : QDialog(pParent), FQbe(pQbe) {
  setWindowTitle(QStringLiteral("Consulta"));
  setFont(SuiteFont());
  auto* outer = new QVBoxLayout(this);
  auto* area = new QScrollArea(this);
  area->setWidgetResizable(true);
  auto* inner = new QWidget(area);
  auto* grid = new QGridLayout(inner);
  grid->addWidget(new QLabel(QStringLiteral("Campo"), inner), 0, 0);
  grid->addWidget(new QLabel(QStringLiteral("Operador"), inner), 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Valor"), inner), 0, 2);

  SClientDataSet* dataSet = pQbe.Dataset();
  // Without a dataset the dialog still opens, with headings and buttons but no rows.
  const int fields = dataSet == nullptr ? 0 : dataSet->FieldCount();
  for (int i = 0; i < fields; ++i) {
    const TField& field = dataSet->Fields(i);
    TRow row;
    row.FieldName = field.FieldName();
    row.Type = field.DataType();
    row.Label = new QLabel(ToQString(field.DisplayLabel()), inner);
    row.Operator = new QComboBox(inner);
    // The blank entry comes first and so is the initial choice; a row left on it adds no
    // condition.
    row.Operator->addItem(QString());
    for (const std::string& op : QbeOperators(row.Type)) row.Operator->addItem(ToQString(op));
    QWidget* editor = nullptr;
    if (IsMomentType(row.Type)) {
      row.Moment = new QDateTimeEdit(inner);
      row.Moment->setCalendarPopup(true);
      row.Moment->setDisplayFormat(row.Type == TFieldType::Date   ? QStringLiteral("dd/MM/yyyy")
                                   : row.Type == TFieldType::Time ? QStringLiteral("HH:mm:ss")
                                                                  : QStringLiteral("dd/MM/yyyy HH:mm:ss"));
      // The time starts at midnight rather than now, so a date and time comparison covers today
      // from its beginning unless the user changes it.
      row.Moment->setDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
      editor = row.Moment;
    } else if (row.Type == TFieldType::Boolean) {
      row.Choice = new QComboBox(inner);
      // The order matters: SetValue and Condiciones both take index 0 for true.
      row.Choice->addItems({QStringLiteral("Sí"), QStringLiteral("No")});
      editor = row.Choice;
    } else {
      row.Text = new QLineEdit(inner);
      // Numbers are typed as the user writes them (their locale's separators); the core
      // converts the text to the field's type or refuses it with the reason.
      if (IsTextType(row.Type) && field.Size() > 0) {
        // LIKE patterns may be a little longer than the column (wildcards).
        row.Text->setMaxLength(field.Size() + 2);
      }
      editor = row.Text;
    }
    grid->addWidget(row.Label, i + 1, 0);
    grid->addWidget(row.Operator, i + 1, 1);
    grid->addWidget(editor, i + 1, 2);
    // The row is copied, but its pointers still name the widgets, which belong to the inner
    // widget. The references Row gives out stay valid because rows are added only in this
    // constructor.
    FRows.push_back(row);
  }
  // Row 0 holds the headings and the fields fill rows 1 to fields, so spare height goes to the
  // empty row below them.
  grid->setRowStretch(fields + 1, 1);
  grid->setColumnStretch(2, 1);
  area->setWidget(inner);
  outer->addWidget(area);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Aceptar"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Cancelar"));
  outer->addWidget(buttons);
  // Ok closes the dialog only if the query was accepted; otherwise the reason is shown and the
  // entries stay for the user to correct.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (Accept()) {
      accept();
    } else {
      QMessageBox::warning(this, windowTitle(), LinesToQt(FStLastError));
    }
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  resize(520, 420);
}

// Gives the row itself, so that a caller can change its operator and value; an unknown field
// throws instead of giving an empty row.
TQbeDialog::TRow& TQbeDialog::Row(std::string_view pStFieldName) {
  for (TRow& row : FRows) {
    if (SameText(row.FieldName, pStFieldName)) return row;
  }
  throw Exception("Error en la consulta: el campo " + std::string(pStFieldName) + " no existe");
}

// Conditions come out in the order of the dataset's fields, at most one for each field.
std::vector<TQbeCondicion> TQbeDialog::Condiciones() const {
  std::vector<TQbeCondicion> conditions;
  for (const TRow& row : FRows) {
    const std::string op = ToStdString(row.Operator->currentText());
    if (op.empty()) continue;
    // This test comes before the editors are looked at, since a date or Boolean editor always
    // holds some value that would otherwise be sent along.
    if (IsNullTest(op)) {
      conditions.emplace_back(row.FieldName, op);
    } else if (row.Moment != nullptr) {
      const QDateTime moment = row.Moment->dateTime();
      const QDate date = moment.date();
      const QTime time = moment.time();
      // The editor always has both parts; the field's type decides which are sent. For 5 March
      // 2024 10:30:00 a Date field sends the day, a Time field 10:30:00 and a DateTime field both.
      const TDateTime day = EncodeDate(date.year(), date.month(), date.day());
      const TDateTime clock = EncodeTime(time.hour(), time.minute(), time.second(), 0);
      const TDateTime value = row.Type == TFieldType::Date   ? day
                              : row.Type == TFieldType::Time ? clock
                                                             : CombineDateTime(day, clock);
      conditions.emplace_back(row.FieldName, op, Variant(value));
    } else if (row.Choice != nullptr) {
      conditions.emplace_back(row.FieldName, op, Variant(row.Choice->currentIndex() == 0));
    } else {
      // The text as typed; the core converts it to the field's type or refuses it.
      conditions.emplace_back(row.FieldName, op, Variant(ToStdString(row.Text->text())));
    }
  }
  return conditions;
}

// Runs the query without closing the dialog, which is left to the caller. A refusal ends in false
// with its message in FStLastError, and a later success clears it.
bool TQbeDialog::Accept() {
  try {
    FQbe.Consultar(Condiciones());
    FStLastError.clear();
    return true;
  } catch (const std::exception& e) {
    FStLastError = e.what();
    return false;
  }
}

TQbeButton::TQbeButton(QWidget* pParent, TVSDBQbe& pQbe) : TBitBtn(pParent, ""), FQbe(pQbe) {
  SetGlyph(TwoStateGlyph(TGlyphKind::Query), 2);
  setToolTip(QStringLiteral("Consulta"));
  SetOnClick([this] { Click(); });
}

// Click asks the core and not the button, so both are set together to keep what the user sees in
// step with what a click does.
void TQbeButton::SetQbeEnabled(bool pBoValue) {
  FQbe.SetEnabled(pBoValue);
  setEnabled(pBoValue);
}

void TQbeButton::Click() {
  if (!FQbe.Enabled() || FQbe.Dataset() == nullptr) return;
  TQbeDialog dialog(FQbe, window());
  // The dialog lives on this stack frame while exec runs its own event loop; FDialog gives access
  // to it in that time and is reset before the dialog is destroyed.
  FDialog = &dialog;
  dialog.exec();
  FDialog = nullptr;
}

}  // namespace velora
