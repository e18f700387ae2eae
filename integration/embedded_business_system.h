#pragma once
// The embedded business system: its own store in a separate SQLite database, with business
// partners keyed by employee code and employees by employee code and contract number. It lets
// the demo and the tests integrate with nothing else installed.
//
// A create is one INSERT that does nothing when the key exists, so two runs that meet on the
// same person store it once. Look-ups and counts see the open group too.

#include <velora/data/sdatabase.h>
#include <velora/data/squery.h>
#include <velora/platform/api.h>
#include <velora/integration/business_system.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

namespace velora {

class VELORA_API TEmbeddedBusinessSystem : public IBusinessSystem {
 public:
  // Opens the store, creating the file and its tables when absent.
  explicit TEmbeddedBusinessSystem(std::filesystem::path pPath);
  ~TEmbeddedBusinessSystem() override;

  TCreateOutcome CreatePartner(const TBusinessPartner& pPartner) override;
  TCreateOutcome CreateEmployee(const TEmployeeHire& pHire) override;
  // Creates are grouped in one transaction from the first after a Commit up to the next
  // Commit; a group not committed is rolled back with the object. A create whose failure ended
  // the transaction, and a Commit that fails, raise with GroupLost.
  void Commit() override;
  std::string Describe() const override;

  // Look-ups by natural key (what the store holds, for reports and tests).
  std::optional<TBusinessPartner> FindPartner(const std::string& pStCode);
  std::optional<TEmployeeHire> FindEmployee(const std::string& pStCode,
                                            const std::string& pStContract);
  int64_t PartnerCount();
  int64_t EmployeeCount();

 private:
  void BeginGroup();
  EBusinessSystemError CreateFailure(const std::string& pStWhat, const Exception& pError);
  // The insert statements are kept prepared, their parameters parsed once.
  SQuery& Statement(std::unique_ptr<SQuery>& pQuery, std::initializer_list<const char*> pLines);

  std::filesystem::path FPath;
  SDatabase FDatabase;
  std::unique_ptr<SQuery> FInsertPartner;
  std::unique_ptr<SQuery> FInsertEmployee;
  bool FBoGroupOpen = false;  // a group began and was neither committed nor found lost
};

}  // namespace velora
