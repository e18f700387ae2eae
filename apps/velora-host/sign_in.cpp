/*
 * Both ways of signing in take a session by value, overwrite its user, password and company, and
 * hand back the copy. Fields they don't touch pass through, and a nullopt leaves the caller's
 * session as it was. Neither checks the credentials.
 */
#include "sign_in.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace velora {

std::optional<THostSession> SignInFromEnvironment(THostSession pSession,
                                                  const TEnvironment& pEnvironment) {
  const std::optional<std::string> password = pEnvironment.Get("VELORA_HOST_PASSWORD");
  if (!password) return std::nullopt;
  pSession.Usuario = pEnvironment.Get("VELORA_HOST_USER").value_or("ADMIN");
  pSession.Clave = *password;
  // Without the variable the company the caller put in the session stays.
  if (auto company = pEnvironment.Get("VELORA_HOST_COMPANY")) pSession.Empresa = *company;
  return pSession;
}

std::optional<THostSession> SignInDialog(THostSession pSession, const QString& pError) {
  QDialog dialog;
  dialog.setWindowTitle("Velora - Ingreso");
  // The layout gives each added widget to the dialog as its parent, so the plain news below are
  // freed with it.
  auto* form = new QFormLayout(&dialog);
  if (!pError.isEmpty()) {
    auto* error = new QLabel(pError);
    error->setWordWrap(true);
    form->addRow(error);
  }
  auto* user = new QLineEdit(pSession.Usuario.empty() ? QString("ADMIN")
                                                      : QString::fromStdString(pSession.Usuario));
  auto* password = new QLineEdit;
  password->setEchoMode(QLineEdit::Password);
  auto* company = new QSpinBox;
  // The range comes before the value because a new spin box stops at 99 and would cut company 250.
  // Text that is no number converts to 0 and shows as 1.
  company->setRange(1, 32767);
  company->setValue(QString::fromStdString(pSession.Empresa).toInt());
  form->addRow("Usuario", user);
  form->addRow("Contraseña", password);
  form->addRow("Empresa", company);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  password->setFocus();
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  pSession.Usuario = user->text().trimmed().toStdString();
  // Unlike the user, the password isn't trimmed: its spaces count.
  pSession.Clave = password->text().toStdString();
  pSession.Empresa = std::to_string(company->value());
  return pSession;
}

}  // namespace velora
