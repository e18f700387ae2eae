/*
 * Picks the business system that the settings ask for, and gives targets without batches of their
 * own a default that creates one record per call.
 */
#include <velora/integration/business_system.h>
#include <velora/integration/embedded_business_system.h>
#include <velora/integration/http_business_system.h>

namespace velora {

IBusinessSystem::~IBusinessSystem() = default;

void IBusinessSystem::CreatePartners(std::span<const TBusinessPartner* const> pRecords,
                                     std::vector<TCreateOutcome>& pOutcomes) {
  // Given three records, this appends one outcome and leaves two for the caller to send again; if
  // CreatePartner raises, nothing is appended. front() needs a span that is not empty.
  pOutcomes.push_back(CreatePartner(*pRecords.front()));
}

void IBusinessSystem::CreateEmployees(std::span<const TEmployeeHire* const> pRecords,
                                      std::vector<TCreateOutcome>& pOutcomes) {
  pOutcomes.push_back(CreateEmployee(*pRecords.front()));
}

std::string TBusinessSystemSettings::Describe() const {
  if (Kind == TKind::Embedded) {
    return "embedded database=" + Database.string() + " group=" + std::to_string(GroupSize);
  }
  return "http url=" + Url + " user=" + User;
}

std::unique_ptr<IBusinessSystem> OpenBusinessSystem(const TBusinessSystemSettings& pSettings) {
  if (pSettings.Kind == TBusinessSystemSettings::TKind::Http) {
    return std::make_unique<THttpBusinessSystem>(pSettings);
  }
  // An empty path would open a temporary database that vanishes with the run.
  if (pSettings.Database.empty())
    throw EBusinessSystemError("no se ha indicado la base del sistema de negocio", false);
  // The Http kind has returned by now, so a missing path stops only the embedded store.
  return std::make_unique<TEmbeddedBusinessSystem>(pSettings.Database, pSettings.GroupSize);
}

}  // namespace velora
