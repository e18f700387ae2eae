#pragma once
// SClientDataSet: a client dataset fed by a provider of the application server. It sends its
// command text and parameters to the provider through its remote server (an SDCOMConnection)
// and loads the XML data packet that comes back; everything the in-memory dataset offers
// (fields, navigation, Locate, the client-side filter) works on the rows loaded.
//   auto& cds = dtm.CreateComponent<SClientDataSet>("CdsNmPidun");
//   cds.SetRemoteServer(&cnx); cds.SetProviderName("DtsPNmPidun");
//   cds.SQL().Add("SELECT COD_EMPL,NOM_EMPL"); cds.SQL().Add("FROM BI_EMPLE");
//   cds.AddPersistentField({"COD_EMPL", TFieldType::Float, 0, "Identificación", true});
//   cds.Open();  // cds.RecordCount(), cds.FieldByName("COD_EMPL").AsFloat(), ...
//
// Packets: PacketRecords -1 (the default) asks for every row at once; N > 0 asks for the first
// N, and the next packets come on demand (a grid scrolled near the end of the rows held, Next
// at the last row, Last, GetNextPacket, FetchAll, TotalRecordCount); 0 asks for no rows, only
// the fields and the number of rows, which the server counts. The packets follow the
// provider's order, so the rows held are always the first ones of the whole answer.
//   cds.SetPacketRecords(500); cds.Open();   // 500 rows held, cds.TotalRecordCount() all
//
// Persistent fields fix the columns: with them, an open dataset has exactly those fields, in
// that order, with their types, sizes, labels and flags, whatever the packet declares (values
// are converted to the field's type; a persistent field missing from the packet fails the
// open). Without them the packet's own fields are used.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <velora/data/client_dataset.h>
#include <velora/data/data_type.h>
#include <velora/data/sparams.h>
#include <velora/data/sql_strings.h>
#include <velora/platform/api.h>
#include <velora/platform/component.h>

namespace velora {

class SDCOMConnection;
class SDataSource;
struct TPacketRequest;

// A persistent field: the column, its type and size, the label users see, whether it needs a
// value, and the column as the statement names it (Origin, "A.COD_EMPL"; empty: the name).
struct TPersistentField {
  TPersistentField(std::string pStName, TFieldType pType, int32_t pInSize = 0,
                   std::string pStDisplayLabel = {}, bool pBoRequired = false,
                   std::string pStOrigin = {})
      : Name(std::move(pStName)),
        Type(pType),
        Size(pInSize),
        DisplayLabel(std::move(pStDisplayLabel)),
        Required(pBoRequired),
        Origin(std::move(pStOrigin)) {}
  std::string Name;
  TFieldType Type = TFieldType::String;
  int32_t Size = 0;
  std::string DisplayLabel;
  bool Required = false;
  std::string Origin;
};

class VELORA_API SClientDataSet : public TComponent, public TClientDataSet {
 public:
  SClientDataSet();
  ~SClientDataSet() override;

  // The connection whose server provides the rows (not owned; dropped when it is freed).
  SDCOMConnection* RemoteServer() const noexcept { return FRemoteServer; }
  void SetRemoteServer(SDCOMConnection* pConnection);
  const std::string& ProviderName() const noexcept { return FProviderName; }
  void SetProviderName(std::string pStValue) { FProviderName = std::move(pStValue); }

  // The statement: its lines, and the command text that the provider runs. Changing the lines
  // sets the command text to their text (each line followed by CR LF); setting the command
  // text splits it into lines and keeps it exactly as given. Neither closes the dataset: the
  // new statement counts from the next Open.
  TSqlStrings& SQL() noexcept { return FSQL; }
  const TSqlStrings& SQL() const noexcept { return FSQL; }
  const std::string& CommandText() const noexcept { return FCommandText; }
  void SetCommandText(std::string_view pStValue);

  // Parameters sent with the request: the ':NAME' markers of the command text, in order of
  // appearance, after those declared with CreateParam (for providers that run a statement of
  // their own). By position or by name (case ignored); values survive changes of the text.
  SParams& Params();
  SParam& ParamByName(std::string_view pStName) { return Params().ParamByName(pStName); }
  // Declares a parameter of a type; a name declared again keeps its object and takes the type.
  SParam& CreateParam(std::string pStName, TDataType pType, TParamType pParamType = ptInput);

  // Component settings of the suite, kept for its providers.
  int16_t Company() const noexcept { return FCompany; }
  void SetCompany(int16_t pSmValue) noexcept { FCompany = pSmValue; }
  bool SAuditFields() const noexcept { return FSAuditFields; }
  void SetSAuditFields(bool pBoValue) noexcept { FSAuditFields = pBoValue; }

  // Persistent fields, defined while the dataset is closed (the first one replaces fields that
  // an earlier packet brought); AddField and ClearFields of the in-memory dataset define and
  // drop persistent fields too. Raises EDatabaseError for an
  // origin that is not a column name ("COL" or "T.COL").
  TField& AddPersistentField(const TPersistentField& pField);
  TField& AddField(std::string pStName, TFieldType pType, int32_t pInSize = 0,
                   bool pBoRequired = false, int32_t pInPrecision = 0);
  void ClearFields();
  bool HasPersistentFields() const noexcept { return !FOrigins.empty(); }
  // The column as the statement names it: the persistent field's origin, else the field
  // name. Empty when the dataset has no such field.
  std::string FieldOrigin(std::string_view pStName) const;

  // Rows per request: -1 every row, 0 none (fields and count only), N > 0 packets of N rows.
  // Raises EDatabaseError for a value below -1. Counts from the next Open or packet.
  int32_t PacketRecords() const noexcept { return FInPacketRecords; }
  void SetPacketRecords(int32_t pInValue);
  // Whether rows of the provider's answer remain that the dataset does not hold yet.
  bool MoreRows() const noexcept { return Active() && FBoMoreRows; }
  // Fetches the next packet (PacketRecords rows; when PacketRecords is not positive, the rest
  // in packets as large as the server gives) and answers the number of rows added, 0 when none
  // remained. The current row stays; the attached sources are told. Raises as Open does.
  int GetNextPacket();
  // Fetches every row that remains.
  void FetchAll();
  // The number of rows of the whole answer, whatever is held: the server's count of the open
  // (asked for whenever PacketRecords is not -1), else the rows held once every row is fetched
  // (fetching them). With the client-side filter on, the visible rows once all are fetched.
  // 0 while closed.
  int64_t TotalRecordCount();

  // Asks the provider for the rows and opens. Opening an open dataset does nothing. Raises
  // EDatabaseError without remote server or provider, the server's errors (EAppServerError,
  // EAppServerUnreachable) as they come, and EDatabaseError for a packet that does not fit;
  // the dataset then stays closed.
  void Open();
  // Drops the rows; persistent fields stay.
  void Close() noexcept;
  void SetActive(bool pBoValue);

  // Loads a data packet as an answer of the provider would be (persistent fields decide the
  // columns) and opens; raises EDatabaseError for a packet that does not fit, leaving the
  // dataset closed. The after-open event does not run.
  void SetXMLData(const std::string& pStXml);

  // Runs after every successful Open.
  void SetAfterOpen(std::function<void(SClientDataSet&)> pHandler) {
    FAfterOpen = std::move(pHandler);
  }

  // For SDataSource: the sources that show this dataset, told when it opens or closes.
  void AttachDataSource(SDataSource& pSource);
  void DetachDataSource(SDataSource& pSource) noexcept;
  // Tells the attached sources that the data changed (opened, closed, rows reloaded).
  void DataChanged() noexcept;

 protected:
  void Notification(TComponent& pComponent) noexcept override;
  bool FetchMoreRows() override;

 private:
  std::string Request(const TPacketRequest& pRequest);
  // Appends the packet's rows (after the rows held when pBoAppend) to the fields, each value
  // converted by its field; answers the rows added.
  int CopyRows(TClientDataSet& pPacket, bool pBoAppend);
  int FetchPacket(int32_t pInMaxRows);
  // What a packet brought: its rows, and its PARAMS about the rest of the answer.
  struct TPacketState {
    std::size_t Rows = 0;
    std::string MoreRows;
    std::string RowCount;
  };
  void ReadPacketState(const TPacketState& pPacket, bool pBoFirst);
  void DropPacketFields();
  void RefreshParams();

  SDCOMConnection* FRemoteServer = nullptr;
  const TComponent* FRemoteServerComponent = nullptr;
  std::string FProviderName;
  TSqlStrings FSQL;
  std::string FCommandText;
  bool FBoSettingText = false;
  std::vector<std::string> FDeclared;  // names given to CreateParam, in order
  SParams FParams;
  bool FBoParamsStale = true;
  int16_t FCompany = 0;
  bool FSAuditFields = false;
  std::vector<std::string> FOrigins;  // per persistent field, in field order
  int32_t FInPacketRecords = -1;
  bool FBoMoreRows = false;   // the last packet said that rows remain after it
  int64_t FInRowCount = -1;   // the server's count of the whole answer; -1 unknown
  int64_t FInFetched = 0;     // rows received: where the next packet starts
  TPacketState FLoaded;       // what the packet of the last SetXMLData brought
  std::function<void(SClientDataSet&)> FAfterOpen;
  std::vector<SDataSource*> FDataSources;
  std::vector<const TComponent*> FDataSourceComponents;  // the same, as components
};

}  // namespace velora
