#include <velora/framework/sclient_dataset.h>

#include <algorithm>

#include <velora/data/sql_params.h>
#include <velora/framework/sdata_source.h>
#include <velora/framework/sdcom_connection.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>

namespace velora {

SClientDataSet::SClientDataSet() {
  FSQL.SetOnChange([this] {
    if (FBoSettingText) return;
    FCommandText = FSQL.Text();
    FBoParamsStale = true;
  });
}

// The sources drop this dataset through the free notification of TComponent.
SClientDataSet::~SClientDataSet() = default;

void SClientDataSet::SetRemoteServer(SDCOMConnection* pConnection) {
  if (FRemoteServer == pConnection) return;
  if (FRemoteServer != nullptr) RemoveFreeNotification(*FRemoteServer);
  FRemoteServer = pConnection;
  FRemoteServerComponent = pConnection;
  if (FRemoteServer != nullptr) FreeNotification(*FRemoteServer);
}

void SClientDataSet::SetCommandText(std::string_view pStValue) {
  FBoSettingText = true;
  try {
    FSQL.SetText(pStValue);
  } catch (...) {
    FBoSettingText = false;
    throw;
  }
  FBoSettingText = false;
  FCommandText = std::string(pStValue);
  FBoParamsStale = true;
}

void SClientDataSet::RefreshParams() {
  if (!FBoParamsStale) return;
  std::vector<std::string> names = FDeclared;
  for (std::string& name : ParseSqlParams(FCommandText).Names) {
    const bool known = std::any_of(names.begin(), names.end(), [&](const std::string& pStOther) {
      return SameText(pStOther, name);
    });
    if (!known) names.push_back(std::move(name));
  }
  FParams.Rebuild(names);
  FBoParamsStale = false;
}

SParams& SClientDataSet::Params() {
  RefreshParams();
  return FParams;
}

SParam& SClientDataSet::CreateParam(std::string pStName, TDataType pType, TParamType pParamType) {
  const bool known =
      std::any_of(FDeclared.begin(), FDeclared.end(),
                  [&](const std::string& pStOther) { return SameText(pStOther, pStName); });
  if (!known) {
    FDeclared.push_back(pStName);
    FBoParamsStale = true;
  }
  SParam& param = Params().ParamByName(pStName);
  param.SetDataType(pType);
  param.SetParamType(pParamType);
  return param;
}

// Fields that an earlier packet brought are not persistent: the first persistent field
// replaces them, so that the persistent fields are all the fields, in order.
void SClientDataSet::DropPacketFields() {
  if (!HasPersistentFields() && FieldCount() > 0 && !Active()) TClientDataSet::ClearFields();
}

TField& SClientDataSet::AddPersistentField(const TPersistentField& pField) {
  if (!pField.Origin.empty() && !IsSqlIdentifier(pField.Origin, true))
    throw EDatabaseError("Error al definir el campo: el origen '" + pField.Origin +
                         "' no es un nombre de columna");
  DropPacketFields();
  TField& field = TClientDataSet::AddField(pField.Name, pField.Type, pField.Size, pField.Required);
  if (!pField.DisplayLabel.empty()) field.SetDisplayLabel(pField.DisplayLabel);
  FOrigins.push_back(pField.Origin);
  return field;
}

TField& SClientDataSet::AddField(std::string pStName, TFieldType pType, int32_t pInSize,
                                 bool pBoRequired, int32_t pInPrecision) {
  DropPacketFields();
  TField& field =
      TClientDataSet::AddField(std::move(pStName), pType, pInSize, pBoRequired, pInPrecision);
  FOrigins.emplace_back();
  return field;
}

void SClientDataSet::ClearFields() {
  TClientDataSet::ClearFields();
  FOrigins.clear();
}

std::string SClientDataSet::FieldOrigin(std::string_view pStName) const {
  const TField* field = FindField(pStName);
  if (field == nullptr) return {};
  const auto index = static_cast<std::size_t>(field->Index());
  if (HasPersistentFields() && index < FOrigins.size() && !FOrigins[index].empty())
    return FOrigins[index];
  return field->FieldName();
}

void SClientDataSet::Open() {
  if (Active()) return;
  const std::string step = "Error al abrir " + Name() + ": ";
  if (FRemoteServer == nullptr) throw EDatabaseError(step + "no se ha asignado el servidor remoto");
  if (Trim(FProviderName).empty()) throw EDatabaseError(step + "no se ha asignado el proveedor");
  std::vector<TProviderParam> params;
  SParams& own = Params();
  params.reserve(own.Count());
  for (std::size_t i = 0; i < own.Count(); ++i)
    params.push_back({own[i].Name(), own[i].DataType(), own[i].Value()});
  const std::string packet = FRemoteServer->Server().GetPacket(FProviderName, FCommandText, params);
  try {
    SetXMLData(packet);
  } catch (const EDatabaseError& error) {
    throw EDatabaseError(step + error.Message(), error.ErrorCode());
  }
  if (FAfterOpen) FAfterOpen(*this);
  DataChanged();
}

void SClientDataSet::SetXMLData(const std::string& pStXml) {
  if (HasPersistentFields()) {
    LoadIntoPersistent(pStXml);
  } else {
    LoadFromXml(pStXml);
  }
}

namespace {

// A packet value that the field's type cannot hold fails the load, naming the field.
void CopyValue(TField& pTarget, const TField& pSource) {
  try {
    pTarget.SetValue(pSource.Value());
  } catch (const EVariantError& error) {
    throw EDatabaseError("valor no válido para el campo " + pTarget.FieldName() + ": " +
                         error.Message());
  } catch (const EConvertError& error) {
    throw EDatabaseError("valor no válido para el campo " + pTarget.FieldName() + ": " +
                         error.Message());
  }
}

}  // namespace

// The packet is read into a dataset of its own, then copied row by row into the persistent
// fields, each value converted by the field as any write would be.
void SClientDataSet::LoadIntoPersistent(const std::string& pStXml) {
  TClientDataSet packet;
  packet.LoadFromXml(pStXml);
  const int count = FieldCount();
  std::vector<const TField*> sources(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    sources[static_cast<std::size_t>(i)] = packet.FindField(Fields(i).FieldName());
    if (sources[static_cast<std::size_t>(i)] == nullptr)
      throw EDatabaseError("Campo '" + Fields(i).FieldName() + "' no encontrado");
  }
  // Rows come as the server has them: a required column without a value is the server's
  // business, not a reason to refuse the list. The filter stays off while rows are added.
  std::vector<bool> required(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    required[static_cast<std::size_t>(i)] = Fields(i).Required();
    Fields(i).SetRequired(false);
  }
  const bool filtered = Filtered();
  auto restore = [&]() noexcept {
    for (int i = 0; i < count; ++i) Fields(i).SetRequired(required[static_cast<std::size_t>(i)]);
    try {
      SetFiltered(filtered);
    } catch (...) {
      // A filter that no longer compiles was refused when set; it stays as it was.
    }
  };
  try {
    SetFiltered(false);
    CreateDataSet();
    for (packet.First(); !packet.Eof(); packet.Next()) {
      Append();
      for (int i = 0; i < count; ++i) CopyValue(Fields(i), *sources[static_cast<std::size_t>(i)]);
      Post();
    }
  } catch (...) {
    TClientDataSet::Close();
    restore();
    throw;
  }
  restore();
  First();
}

void SClientDataSet::Close() noexcept {
  if (!Active()) return;
  TClientDataSet::Close();
  DataChanged();
}

void SClientDataSet::SetActive(bool pBoValue) {
  if (pBoValue) {
    Open();
  } else {
    Close();
  }
}

void SClientDataSet::AttachDataSource(SDataSource& pSource) {
  if (std::find(FDataSources.begin(), FDataSources.end(), &pSource) != FDataSources.end()) return;
  FDataSources.push_back(&pSource);
  FDataSourceComponents.push_back(&pSource);
  FreeNotification(pSource);
}

void SClientDataSet::DetachDataSource(SDataSource& pSource) noexcept {
  const auto it = std::find(FDataSources.begin(), FDataSources.end(), &pSource);
  if (it == FDataSources.end()) return;
  FDataSourceComponents.erase(FDataSourceComponents.begin() + (it - FDataSources.begin()));
  FDataSources.erase(it);
  RemoveFreeNotification(pSource);
}

void SClientDataSet::DataChanged() noexcept {
  const std::vector<SDataSource*> sources = FDataSources;
  for (SDataSource* source : sources) source->DataSetChanged();
}

void SClientDataSet::Notification(TComponent& pComponent) noexcept {
  // Compared as the components they were registered as: the object being freed is no longer
  // of its own class.
  if (&pComponent == FRemoteServerComponent) {
    FRemoteServer = nullptr;
    FRemoteServerComponent = nullptr;
  }
  for (std::size_t i = 0; i < FDataSources.size(); ++i) {
    if (FDataSourceComponents[i] == &pComponent) {
      FDataSources.erase(FDataSources.begin() + static_cast<std::ptrdiff_t>(i));
      FDataSourceComponents.erase(FDataSourceComponents.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

}  // namespace velora
