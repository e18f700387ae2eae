#include <velora/framework/sclient_dataset.h>

#include <algorithm>
#include <climits>
#include <optional>

#include <velora/data/sql_params.h>
#include <velora/data/xml_packet.h>
#include <velora/protocol/app_server.h>
#include <velora/framework/sdata_source.h>
#include <velora/framework/sdcom_connection.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/parse.h>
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

void SClientDataSet::SetPacketRecords(int32_t pInValue) {
  if (pInValue < -1)
    throw EDatabaseError("Error en " + Name() + ": PacketRecords no puede ser " +
                         std::to_string(pInValue));
  FInPacketRecords = pInValue;
}

std::string SClientDataSet::Request(const TPacketRequest& pRequest) {
  const std::string step = "Error al abrir " + Name() + ": ";
  if (FRemoteServer == nullptr) throw EDatabaseError(step + "no se ha asignado el servidor remoto");
  if (Trim(FProviderName).empty()) throw EDatabaseError(step + "no se ha asignado el proveedor");
  std::vector<TProviderParam> params;
  SParams& own = Params();
  params.reserve(own.Count());
  for (std::size_t i = 0; i < own.Count(); ++i)
    params.push_back({own[i].Name(), own[i].DataType(), own[i].Value()});
  return FRemoteServer->Server().GetPacket(FProviderName, FCommandText, params, pRequest);
}

void SClientDataSet::Open() {
  if (Active()) return;
  const std::string packet =
      Request({0, FInPacketRecords, /*WithCount=*/FInPacketRecords >= 0});
  try {
    SetXMLData(packet);
  } catch (const EDatabaseError& error) {
    throw EDatabaseError("Error al abrir " + Name() + ": " + error.Message(), error.ErrorCode());
  }
  ReadPacketState(FLoaded, true);
  if (FAfterOpen) FAfterOpen(*this);
  DataChanged();
}

void SClientDataSet::ReadPacketState(const TPacketState& pPacket, bool pBoFirst) {
  if (pBoFirst) {
    FInFetched = 0;
    FInRowCount = -1;
    if (const std::optional<int64_t> value = TryStrToInt64(pPacket.RowCount); value && *value >= 0)
      FInRowCount = *value;
  }
  FInFetched += static_cast<int64_t>(pPacket.Rows);
  // A packet that brings no rows ends the answer, whatever it says: fetching stays bounded.
  FBoMoreRows = pPacket.MoreRows == "1" && (pPacket.Rows > 0 || pBoFirst);
}

int SClientDataSet::FetchPacket(int32_t pInMaxRows) {
  if (!MoreRows()) return 0;
  const std::string packet = Request({FInFetched, pInMaxRows, false});
  int added = 0;
  try {
    TClientDataSet loaded;
    loaded.LoadFromXml(packet);
    added = CopyRows(loaded, true);
    ReadPacketState({static_cast<std::size_t>(added), loaded.GetOptionalParam(kPacketMoreRows),
                     loaded.GetOptionalParam(kPacketRowCount)},
                    false);
  } catch (const EDatabaseError& error) {
    throw EDatabaseError("Error al leer el paquete siguiente de " + Name() + ": " +
                             error.Message(),
                         error.ErrorCode());
  }
  DataChanged();
  return added;
}

int SClientDataSet::GetNextPacket() {
  return FetchPacket(FInPacketRecords > 0 ? FInPacketRecords : INT32_MAX);
}

void SClientDataSet::FetchAll() {
  // Packets as large as the server gives (its row limit), whatever PacketRecords says.
  while (FetchPacket(INT32_MAX) > 0) {
  }
}

int64_t SClientDataSet::TotalRecordCount() {
  if (!Active()) return 0;
  if (FInRowCount >= 0 && !Filtered()) return FInRowCount;
  FetchAll();
  return RecordCount();
}

bool SClientDataSet::FetchMoreRows() { return GetNextPacket() > 0; }

void SClientDataSet::SetXMLData(const std::string& pStXml) {
  if (HasPersistentFields()) {
    TClientDataSet loaded;
    loaded.LoadFromXml(pStXml);
    const int rows = CopyRows(loaded, false);
    FLoaded = {static_cast<std::size_t>(rows), loaded.GetOptionalParam(kPacketMoreRows),
               loaded.GetOptionalParam(kPacketRowCount)};
  } else {
    LoadFromXml(pStXml);
    FLoaded = {StoredRowCount(), GetOptionalParam(kPacketMoreRows),
               GetOptionalParam(kPacketRowCount)};
  }
  // Loaded by hand, the packet is all there is: no provider request continues it (Open reads
  // what the packet says after this).
  FInFetched = static_cast<int64_t>(FLoaded.Rows);
  FInRowCount = -1;
  FBoMoreRows = false;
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

bool IsText(TFieldType pType) {
  return pType == TFieldType::String || pType == TFieldType::WideString ||
         pType == TFieldType::FixedChar;
}

}  // namespace

// The packet's rows are copied row by row into the fields, each value converted by the field
// as any write would be. A first packet opens the dataset anew; a later one adds its rows
// after those held, the current row staying where it was.
int SClientDataSet::CopyRows(TClientDataSet& pPacket, bool pBoAppend) {
  const int count = FieldCount();
  std::vector<const TField*> sources(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    sources[static_cast<std::size_t>(i)] = pPacket.FindField(Fields(i).FieldName());
    if (sources[static_cast<std::size_t>(i)] == nullptr)
      throw EDatabaseError("Campo '" + Fields(i).FieldName() + "' no encontrado");
  }
  // Fields of a packet are as wide as its longest value; a later packet's may be wider.
  if (pBoAppend && !HasPersistentFields()) {
    for (int i = 0; i < count; ++i) {
      if (IsText(Fields(i).DataType())) WidenField(i, sources[static_cast<std::size_t>(i)]->Size());
    }
  }
  // Rows come as the server has them: a required column without a value is the server's
  // business, not a reason to refuse the list. The filter stays off while rows are added.
  std::vector<bool> required(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    required[static_cast<std::size_t>(i)] = Fields(i).Required();
    Fields(i).SetRequired(false);
  }
  const bool filtered = Filtered();
  const int current = pBoAppend ? RecNo() : 0;
  auto restore = [&]() noexcept {
    for (int i = 0; i < count; ++i) Fields(i).SetRequired(required[static_cast<std::size_t>(i)]);
    try {
      SetFiltered(filtered);
    } catch (...) {
      // A filter that no longer compiles was refused when set; it stays as it was.
    }
  };
  int added = 0;
  try {
    SetFiltered(false);
    if (!pBoAppend) CreateDataSet();
    for (pPacket.First(); !pPacket.Eof(); pPacket.Next()) {
      Append();
      for (int i = 0; i < count; ++i) CopyValue(Fields(i), *sources[static_cast<std::size_t>(i)]);
      Post();
      ++added;
    }
  } catch (...) {
    if (pBoAppend) {
      // The packet counts as not received: its rows go again, so that asking for it once more
      // neither skips nor repeats a row.
      Cancel();
      for (; added > 0; --added) {
        SetRecNo(RecordCount());
        Delete();
      }
      if (current > 0) SetRecNo(current);
    } else {
      TClientDataSet::Close();
    }
    restore();
    throw;
  }
  restore();
  if (pBoAppend && current > 0) {
    SetRecNo(current);
  } else {
    First();
  }
  return added;
}

void SClientDataSet::Close() noexcept {
  if (!Active()) return;
  TClientDataSet::Close();
  FBoMoreRows = false;
  FInRowCount = -1;
  FInFetched = 0;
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
