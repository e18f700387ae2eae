#include <velora/gnlibre/errorlog/client_error_list.h>
#include <velora/gnlibre/errorlog/log_entry.h>
#include <velora/platform/text.h>

namespace velora {

namespace {

constexpr std::string_view kTxtErro = "TXT_ERRO";
constexpr std::string_view kTexEror = "TEX_EROR";

}  // namespace

TClientDataSet& TClientErrorList::List() {
  // A writer called before any InicLog gets the list created rather than a missing table.
  if (!FCdsRptErrores) {
    auto list = std::make_unique<TClientDataSet>();
    list->AddField(std::string(kTxtErro), TFieldType::String, static_cast<int32_t>(kLongTxtErro));
    list->CreateDataSet();
    FCdsRptErrores = std::move(list);
  }
  return *FCdsRptErrores;
}

void TClientErrorList::Reset() { List().EmptyDataSet(); }

void TClientErrorList::Add(std::string_view pStEntrada) {
  TClientDataSet& list = List();
  list.Append();
  list.FieldByName(kTxtErro).SetAsString(CortarEntrada(pStEntrada));
  list.Post();
}

void TClientErrorList::GrabarLogCli(const Variant& pVaCodigo, std::string_view pStMenErro) {
  FBoIndErro = true;
  Add(EntradaConCodigo(pVaCodigo, Trim(DepurarMensajeError(pStMenErro))));
}

void TClientErrorList::GrabarLogQ2Cli(std::string_view pStMenErro) {
  FBoIndErro = true;
  Add(Trim(DepurarMensajeError(pStMenErro)));
}

void TClientErrorList::CopiarErrores(std::string_view pStErrores) {
  // The auxiliary list lives only while the copy runs; its texts move into the list, which
  // cuts them to its column's 1024 characters.
  TClientDataSet aux;
  aux.LoadFromXml(pStErrores);
  List().AppendColumnFrom(std::move(aux), kTexEror, kTxtErro);
}

}  // namespace velora
