#pragma once
// The embedded business system: its own store in a separate SQLite database, with business
// partners keyed by employee code and employees by employee code and contract number. It lets
// the demo and the tests integrate with nothing else installed.
//
// A create is one INSERT that does nothing when the key exists, so two runs that meet on the
// same person store it once. Look-ups and counts see the open group too.
//
// Runs side by side: every object on one file shares one connection of the process (in WAL
// mode) and its transactions. The store's lock is held for the INSERTs of one call (a run
// hands over the records it has ready, a few dozen), so the runs of other companies
// interleave call by call without waiting on each other row by row; a transaction ends once it holds GroupSize
// creates, or when one of the runs in it commits, so no run holds the file's write lock for
// long. What a shared transaction stored counts for each run in it (Kept of GroupLost).

#include <velora/platform/api.h>
#include <velora/integration/business_system.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velora {

class TEmbeddedStore;

class VELORA_API TEmbeddedBusinessSystem : public IBusinessSystem {
 public:
  static constexpr int kDefaultGroupSize = 4096;

  // Opens the store, creating the file and its tables when absent; safe when several threads
  // or processes do so at once on a fresh file. pInGroupSize bounds the creates of one
  // transaction; the first object to open a file sets it for all that share it.
  explicit TEmbeddedBusinessSystem(std::filesystem::path pPath,
                                   int pInGroupSize = kDefaultGroupSize);
  ~TEmbeddedBusinessSystem() override;
  TEmbeddedBusinessSystem(const TEmbeddedBusinessSystem&) = delete;
  TEmbeddedBusinessSystem& operator=(const TEmbeddedBusinessSystem&) = delete;

  TCreateOutcome CreatePartner(const TBusinessPartner& pPartner) override;
  TCreateOutcome CreateEmployee(const TEmployeeHire& pHire) override;
  // All of pRecords under one hold of the store's lock.
  void CreatePartners(std::span<const TBusinessPartner* const> pRecords,
                      std::vector<TCreateOutcome>& pOutcomes) override;
  void CreateEmployees(std::span<const TEmployeeHire* const> pRecords,
                       std::vector<TCreateOutcome>& pOutcomes) override;
  // Makes this object's creates since its last Commit durable (committing the shared
  // transaction they are in). A create or Commit that finds a transaction holding some of them
  // lost raises with GroupLost, and Kept says how many of them, from the first, were stored
  // before. Creates not committed when the object goes are rolled back (with those of the other
  // objects in the same transaction, which learn it as a lost group).
  void Commit() override;
  std::string Describe() const override;

  // Look-ups by natural key (what the store holds, for reports and tests).
  std::optional<TBusinessPartner> FindPartner(const std::string& pStCode);
  std::optional<TEmployeeHire> FindEmployee(const std::string& pStCode,
                                            const std::string& pStContract);
  int64_t PartnerCount();
  int64_t EmployeeCount();

 private:
  friend class TEmbeddedStore;

  std::filesystem::path FPath;
  std::shared_ptr<TEmbeddedStore> FStore;
  // Kept under the store's lock. Of the creates answered since the last Commit, how many are
  // durable already, how many are in the open transaction, and why they were lost (when a
  // transaction holding some of them was).
  std::size_t FInDurable = 0;
  std::size_t FInOpen = 0;
  std::optional<std::string> FLost;
};

}  // namespace velora
