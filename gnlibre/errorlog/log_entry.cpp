#include <velora/gnlibre/errorlog/log_entry.h>

#include <array>
#include <cstdint>
#include <string>

#include <velora/gnlibre/numbers/formatting.h>
#include <velora/platform/number_format.h>
#include <velora/platform/text.h>

namespace velora {

namespace {

// In this order: each tag is removed from what the previous ones left.
constexpr std::array<std::string_view, 9> kDataAccessTags{
    "[Phys]",
    "[ODBC]",
    "[Microsoft]",
    "[SQL Server Native Client 10.0]",
    "[SQL Server Native Client 11.0]",
    "[SQL Server Native Client 12.0]",
    "[SQL Server]",
    "dbo.",
    "[Firedac]",
};

}  // namespace

std::string DepurarMensajeError(std::string_view pStMensaje) {
  // Every tag but "dbo." starts with "[": a message without one can only lose "dbo.", and no
  // removal can make a new "dbo." in it. This keeps the common message to one pass, and to none
  // when it has no '.' either.
  if (pStMensaje.find('[') == std::string_view::npos) {
    if (pStMensaje.find('.') == std::string_view::npos) return std::string(pStMensaje);
    return ReplaceText(pStMensaje, "dbo.", "");
  }
  std::string text(pStMensaje);
  for (std::string_view tag : kDataAccessTags) text = ReplaceText(text, tag, "");
  return text;
}

std::string CodigoTexto(const Variant& pVaCodigo) {
  // A whole number well inside the digits the pattern writes exactly comes out as its decimal
  // text; the usual code of an entry so skips the float formatting.
  constexpr int64_t kExactLimit = 1'000'000'000'000'000;
  if (pVaCodigo.IsInteger()) {
    const int64_t value = pVaCodigo.AsInt64();
    if (value > -kExactLimit && value < kExactLimit) return std::to_string(value);
  }
  if (numbers::EsNumero(pVaCodigo)) return FormatFloat("0", pVaCodigo.AsExtended());
  return pVaCodigo.AsString();
}

std::string EntradaConCodigo(const Variant& pVaCodigo, std::string_view pStMensaje) {
  std::string entry = "<b>";
  entry += CodigoTexto(pVaCodigo);
  entry += ":</b>  ";
  entry += pStMensaje;
  return entry;
}

std::string CortarEntrada(std::string_view pStEntrada) {
  // Every code point takes at least one byte: a text no longer in bytes than the limit is kept
  // whole without walking it.
  if (pStEntrada.size() <= kLongTxtErro) return std::string(pStEntrada);
  return Utf8Left(pStEntrada, kLongTxtErro);
}

std::string ProgramCodeFromExecutable(std::string_view pStExecutable) {
  const std::size_t slash = pStExecutable.rfind('/');
  const std::string_view fileName =
      slash == std::string_view::npos ? pStExecutable : pStExecutable.substr(slash + 1);
  return ReplaceText(fileName, ".exe", "");
}

}  // namespace velora
