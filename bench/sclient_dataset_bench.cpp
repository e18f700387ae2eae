// The employee list as the module receives it: a packet of 4,000 employees, as the server's
// SQLite answer types them (integers for the codes), loaded into the persistent fields of the
// employee dataset (its eleven columns, types and sizes), against loading the same packet with
// the packet's own fields. And the process form's grid on a company of 100,000 employees:
// what the whole list costs to load, and what the grid's model reads to draw one screen of it.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <velora/framework/sclient_dataset.h>
#include <velora/framework/ui/data_grid.h>

namespace velora {
namespace {

constexpr int kRows = 4000;
constexpr int kCompanyRows = 100000;

std::string EmployeePacket(int pInRows = kRows) {
  TClientDataSet cds;
  cds.AddField("COD_EMPL", TFieldType::LargeInt);
  for (const char* name : {"NOM_EMPL", "APE_EMPL", "TEL_MOVI", "BOX_MAIL", "TIP_DOCU"})
    cds.AddField(name, TFieldType::String, 250);
  for (const char* name : {"PAI_RESI", "DTO_RESI", "MPI_RESI"})
    cds.AddField(name, TFieldType::LargeInt);
  cds.AddField("NAC_IONA", TFieldType::String, 1);
  cds.AddField("DIR_RESI", TFieldType::String, 250);
  cds.CreateDataSet();
  for (int i = 0; i < pInRows; ++i) {
    cds.Append();
    cds.Fields(0).SetAsLargeInt(79000000 + i);
    cds.Fields(1).SetAsString("Nombre " + std::to_string(i));
    cds.Fields(2).SetAsString("Apellido Apellido " + std::to_string(i));
    cds.Fields(3).SetAsString("3001234567");
    cds.Fields(4).SetAsString("empleado" + std::to_string(i) + "@dunar.example");
    cds.Fields(5).SetAsString("C");
    cds.Fields(6).SetAsLargeInt(57);
    cds.Fields(7).SetAsLargeInt(5 + i % 30);
    cds.Fields(8).SetAsLargeInt(1 + i % 120);
    cds.Fields(9).SetAsString("N");
    cds.Fields(10).SetAsString("Calle " + std::to_string(i % 200) + " # 10-20");
    cds.Post();
  }
  return cds.SaveToXml();
}

void DefineEmployees(SClientDataSet& pCds) {
  pCds.AddPersistentField({"COD_EMPL", TFieldType::Float, 0, "Identificación", true});
  pCds.AddPersistentField({"NOM_EMPL", TFieldType::String, 40, "Nombre"});
  pCds.AddPersistentField({"APE_EMPL", TFieldType::String, 40, "Apellidos"});
  pCds.AddPersistentField({"TEL_MOVI", TFieldType::String, 20, "Teéfono Movil"});
  pCds.AddPersistentField({"BOX_MAIL", TFieldType::String, 250, "eMail"});
  pCds.AddPersistentField({"TIP_DOCU", TFieldType::FixedChar, 1, "Tipo Documento"});
  pCds.AddPersistentField({"PAI_RESI", TFieldType::SmallInt, 0, "País"});
  pCds.AddPersistentField({"DTO_RESI", TFieldType::SmallInt, 0, "Departamento"});
  pCds.AddPersistentField({"MPI_RESI", TFieldType::SmallInt, 0, "Municipio"});
  pCds.AddPersistentField({"NAC_IONA", TFieldType::FixedChar, 1, "Nacionalidad"});
  pCds.AddPersistentField({"DIR_RESI", TFieldType::String, 100, "Dirección"});
}

void BM_EmployeesIntoPersistentFields(benchmark::State& state) {
  const std::string packet = EmployeePacket();
  SClientDataSet cds;
  DefineEmployees(cds);
  for (auto _ : state) {
    cds.SetXMLData(packet);
    benchmark::DoNotOptimize(cds.RecordCount());
    cds.Close();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_EmployeesIntoPersistentFields)->Unit(benchmark::kMillisecond);

void BM_EmployeesWithPacketFields(benchmark::State& state) {
  const std::string packet = EmployeePacket();
  SClientDataSet cds;
  for (auto _ : state) {
    cds.SetXMLData(packet);
    benchmark::DoNotOptimize(cds.RecordCount());
    cds.Close();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_EmployeesWithPacketFields)->Unit(benchmark::kMillisecond);

// The whole list of a 100,000-employee company into the employee dataset, as the grid's
// dataset gets it today (one packet); the packet's size is reported as a counter.
void BM_CompanyListIntoTheGridsDataset(benchmark::State& state) {
  const std::string packet = EmployeePacket(kCompanyRows);
  SClientDataSet cds;
  DefineEmployees(cds);
  for (auto _ : state) {
    cds.SetXMLData(packet);
    benchmark::DoNotOptimize(cds.RecordCount());
    cds.Close();
  }
  state.counters["packet_MB"] = static_cast<double>(packet.size()) / 1e6;
  state.SetItemsProcessed(state.iterations() * kCompanyRows);
}
BENCHMARK(BM_CompanyListIntoTheGridsDataset)->Unit(benchmark::kMillisecond)->Iterations(3);

// One screen of the grid (25 rows of its eleven columns) far down the same list: the model
// reads those cells in place, so the cost does not grow with the list.
void BM_GridScreenFarDownTheCompanyList(benchmark::State& state) {
  SClientDataSet cds;
  DefineEmployees(cds);
  cds.SetXMLData(EmployeePacket(kCompanyRows));
  std::vector<TGridColumn> columns;
  for (int i = 0; i < cds.FieldCount(); ++i) columns.push_back({cds.Fields(i).FieldName(), "", 64});
  TDataSetModel model(nullptr);
  model.SetDataSet(&cds, &columns);
  const int first = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int row = first; row < first + 25; ++row)
      for (int column = 0; column < 11; ++column)
        benchmark::DoNotOptimize(model.data(model.index(row, column), Qt::DisplayRole));
  }
  state.SetItemsProcessed(state.iterations() * 25 * 11);
}
BENCHMARK(BM_GridScreenFarDownTheCompanyList)->Arg(0)->Arg(kCompanyRows - 25)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velora

BENCHMARK_MAIN();
