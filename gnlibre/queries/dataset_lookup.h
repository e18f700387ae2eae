#pragma once
// BuscarDataset: a dataset's namesake in the instance of its form or data module that the
// application holds under the owner's name. Owners whose name has no "_" are single
// instances, and the dataset itself is the answer.
//   BuscarDataset(CdsNmPidun, Application())   // CdsNmPidun of the registered "DtmNmPidun_2"

namespace velora {
class SClientDataSet;
class TComponent;
}  // namespace velora

namespace velora::queries {

// The dataset named like pDataset among the components of the application's component named
// like pDataset's owner, when that name contains "_"; else pDataset itself (also for a dataset
// without owner). nullptr when that component has no such component; EInvalidCast when the
// namesake is no dataset; Exception when the application has no component of the owner's
// name (there is nothing to search).
SClientDataSet* BuscarDataset(SClientDataSet& pDataset, const TComponent& pApplication);

}  // namespace velora::queries
