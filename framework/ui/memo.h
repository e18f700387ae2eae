#pragma once
// TMemo: a multi-line text; the form's log memos are read-only with both scroll bars.
//   memo->AddLine("Proceso terminado: 25 creados");
//   memo->LineCount(); memo->Line(0);

#include <QPlainTextEdit>

#include <string>

#include <velora/platform/api.h>

namespace velora {

class VELORA_API TMemo : public QPlainTextEdit {
 public:
  explicit TMemo(QWidget* pParent);

  // Appends one line; its own carriage returns or line feeds do not split it.
  void AddLine(const std::string& pStLine);
  int LineCount() const;
  std::string Line(int pInIndex) const;
  void SetBothScrollBars();

 private:
  int FInLines = 0;
};

}  // namespace velora
