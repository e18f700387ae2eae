#pragma once
// The client-side error list CdsRptErrores: an in-memory table of entries (one column TXT_ERRO,
// at most 1024 characters) that a caller fills while it works, without touching the database.
// The error report prints it before the database log.

#include <memory>
#include <string_view>

#include <velora/data/client_dataset.h>
#include <velora/platform/api.h>
#include <velora/platform/variant.h>

namespace velora {

class VELORA_API TClientErrorList {
 public:
  // pBoIndErro: the owner's flag that a message was recorded since the log was prepared.
  explicit TClientErrorList(bool& pBoIndErro) noexcept : FBoIndErro(pBoIndErro) {}

  // Creates the list when it does not exist yet and empties it (both forms of InicLog).
  void Reset();

  // Appends "<b>" code ":</b>  " and the cleaned, trimmed message, cut to 1024 characters;
  // sets the flag.
  void GrabarLogCli(const Variant& pVaCodigo, std::string_view pStMenErro);
  // Appends the cleaned, trimmed message cut to 1024 characters; sets the flag.
  void GrabarLogQ2Cli(std::string_view pStMenErro);

  // Appends the TEX_EROR of every row of an XML data packet, in order, each cut to 1024
  // characters; the flag is left alone. A packet that cannot be read, or has no TEX_EROR,
  // raises EDatabaseError before any entry is appended.
  void CopiarErrores(std::string_view pStErrores);

  // The list; null until the first Reset or entry.
  TClientDataSet* CdsRptErrores() noexcept { return FCdsRptErrores.get(); }

 private:
  TClientDataSet& List();
  void Add(std::string_view pStEntrada);

  bool& FBoIndErro;
  std::unique_ptr<TClientDataSet> FCdsRptErrores;
};

}  // namespace velora
