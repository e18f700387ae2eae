#pragma once
// TLabel: a label with its caption as the suite's text, in the suite's font.
//   auto* lbl = new TLabel(parent, "Tiempo Transcurrido:", true);  // bold
//   lbl->SetCaption("0D:0H:0M:0S");

#include <QLabel>

#include <string>

#include <velora/platform/api.h>

namespace velora {

class VELORA_API TLabel : public QLabel {
 public:
  explicit TLabel(QWidget* pParent, const std::string& pStCaption = {}, bool pBoBold = false);

  const std::string& Caption() const noexcept { return FStCaption; }
  void SetCaption(std::string pStCaption);
  // Right alignment keeps the text's right edge where the label ends (the label grows left).
  void SetAlignRight(bool pBoValue);

 private:
  void Fit();

  std::string FStCaption;
  bool FBoRight = false;
};

}  // namespace velora
