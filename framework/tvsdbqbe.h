#pragma once
// TVSDBQbe: the query-by-example button without its dialog. It keeps the statement of its
// dataset as the base and writes the base plus one query's conditions as the dataset's
// statement: a condition text of the program (Vquery), or the conditions a user made (field,
// operator, value), each value written as a literal of its field's type.
//   qbe.SetDataset(&CdsNmPidun);
//   qbe.SetAbrirDataset(true); qbe.Inicializar(Session().gBoUsuaAudi);
//   qbe.Vquery(" AND 1 = 0");                            // no rows until the user asks
//   qbe.Consultar({{"NOM_EMPL", "LIKE", "ANA%"}, {"PAI_RESI", "=", "57"}});
//   qbe.Consultar({{"COD_EMPL", "IN", Variant::ArrayOf({Variant(7), Variant(9)})}});
// Operators: =, <>, <, <=, >, >=, LIKE and NOT LIKE (texts), IS NULL and IS NOT NULL (no
// value), IN (a variant array of one or more values). A date given as text may be in ISO form
// ("2020-01-01", "2020-01-01 08:30") as well as in the locale's.
//   // CdsNmPidun.CommandText(): base + "WHERE NOM_EMPL LIKE 'ANA%' AND PAI_RESI = 57"
//
// Each query replaces the one before: the statement is always the base and the latest
// conditions. A statement written into the dataset by someone else (the form switching lists)
// becomes the new base and drops the earlier conditions. The conditions go on a line of their
// own before the base's GROUP BY or ORDER BY (at the end without either); a condition that
// starts with AND on a base without WHERE starts the WHERE clause instead.

#include <string>
#include <string_view>
#include <vector>

#include <velora/data/table_data.h>
#include <velora/platform/api.h>
#include <velora/platform/component.h>
#include <velora/platform/variant.h>

namespace velora {

class SClientDataSet;

// One condition of a user: a field of the dataset, an operator ("=", "<>", "<", "<=", ">",
// ">=", "LIKE", "NOT LIKE" for texts, "IS NULL", "IS NOT NULL" without value; case ignored)
// and the value as typed or as a typed variant.
struct TQbeCondicion {
  TQbeCondicion(std::string pStCampo, std::string pStOperador, Variant pVaValor = Variant())
      : Campo(std::move(pStCampo)), Operador(std::move(pStOperador)), Valor(std::move(pVaValor)) {}
  std::string Campo;
  std::string Operador;
  Variant Valor;
};

// The SQL literal of a value for a field type, from the value converted to that type, never
// from its text as typed: texts quoted with inner quotes doubled; integers and floating
// values in plain decimal ("-12", "12.5", "1e+20"); currency with four decimals; Booleans 1 or
// 0; dates, times and moments as quoted ISO texts ('2024-03-05', '14:07:30.000',
// '2024-03-05 14:07:30.000'). Raises EConvertError for a value that does not convert, an
// integer out of the type's range or with a fraction, a number that is not finite, a date
// outside years 1 to 9999, a text with a NUL character or that is not UTF-8, and for blobs.
//   SqlLiteral(Variant("O'Hara"), TFieldType::String) -> "'O''Hara'"
VELORA_API std::string SqlLiteral(const Variant& pVaValor, TFieldType pType);

class VELORA_API TVSDBQbe : public TComponent {
 public:
  TVSDBQbe() = default;

  // The dataset queried (not owned; dropped when it is freed). Assigning one takes its
  // statement as the base.
  SClientDataSet* Dataset() const noexcept { return FDataset; }
  void SetDataset(SClientDataSet* pDataset);

  // Takes the dataset's current statement as the base, drops the conditions of earlier
  // queries and records whether the user is an audit user: only audit users may put
  // conditions on the audit columns (ACT_...).
  void Inicializar(bool pBoUsuaAudi);
  bool UsuarioAuditor() const noexcept { return FBoUsuaAudi; }

  // Writes base + pStCondicion (a new line) as the dataset's statement.
  void Vquery(std::string_view pStCondicion);
  // The user's query: the conditions joined by AND, written like Vquery; no conditions gives
  // the base alone. Raises Exception for a field the dataset lacks, an audit column for a
  // user who is not an audit user, an operator not in the list or not for the field's type, or
  // a value that is no literal of the type (SqlLiteral); the statement then stays as it was.
  void Consultar(const std::vector<TQbeCondicion>& pCondiciones);
  // The SQL of one condition without the leading AND ("NOM_EMPL LIKE 'ANA%'"); raises as
  // Consultar.
  std::string CondicionSql(const TQbeCondicion& pCondicion) const;

  // The Boolean setting: when on, each query re-opens the dataset; when off, it only rewrites
  // the statement and closes an open dataset, which then opens with it.
  bool AbrirDataset() const noexcept { return FBoAbrirDataset; }
  void SetAbrirDataset(bool pBoValue) noexcept { FBoAbrirDataset = pBoValue; }
  // Whether the user may press the button; the dialog layer honours it.
  bool Enabled() const noexcept { return FBoEnabled; }
  void SetEnabled(bool pBoValue) noexcept { FBoEnabled = pBoValue; }

  // The base statement (the dataset's command text when it was taken).
  const std::string& SentenciaBase() const noexcept { return FStBase; }

 protected:
  void Notification(TComponent& pComponent) noexcept override;

 private:
  SClientDataSet& RequireDataset() const;
  void TakeBaseIfReplaced();
  void Write(std::string_view pStCondicion);

  SClientDataSet* FDataset = nullptr;
  const TComponent* FDatasetComponent = nullptr;
  std::string FStBase;
  std::string FStEscrita;  // the statement this button wrote last
  bool FBoUsuaAudi = false;
  bool FBoAbrirDataset = false;
  bool FBoEnabled = true;
};

}  // namespace velora
