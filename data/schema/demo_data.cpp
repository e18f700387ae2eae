/*
 * Fills a database with made-up but repeatable payroll data: countries, departments with their
 * municipalities and localities, companies, programs, employees and contracts. FillDemoData checks
 * the requested size, creates the schema and runs Fill inside a transaction, either the caller's
 * or its own. Fill refuses tables that already hold rows, then seeds a single TDraw that
 * FillDivisions and FillEmployees share, so the order and number of draws decide the rows a seed
 * gives. Except for the programs, rows travel through TBatchInsert, which needs a closing Finish
 * to send its last partial batch. The municipalities that FillDivisions returns supply the
 * employees' places of residence.
 */
#include <velora/data/schema/demo_data.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <velora/data/schema/suite_schema.h>
#include <velora/data/sdatabase.h>
#include <velora/data/squery.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/random.h>
#include <velora/platform/tdatetime.h>
#include <velora/platform/text.h>
#include <velora/platform/variant.h>

namespace velora {

namespace {

// Joined to a std::string on the other side of +; before a literal it has to be wrapped in
// std::string first, as CheckEmpty does, because two char pointers cannot be added.
constexpr const char* kStep = "Error al llenar la base de demostración: ";
// Must stay the Code of a row in kCountries (57 is Colombia): divisions, companies and residences
// are stored under it.
constexpr int16_t kHomeCountry = 57;
// Counted in characters, not UTF-8 bytes. UniqueName enforces it for drawn names; department and
// capital names go in as listed, so a new entry there has to fit by itself.
constexpr std::size_t kNameWidth = 30;  // GN_DIVIP.nom_mpio
// One bound parameter goes out per value, so the widest table here, BI_EMPLE with 14 columns,
// sends 1,400 in a full batch. PostgreSQL accepts at most 65,535 per statement.
constexpr std::size_t kBatchRows = 100;
// How many candidates UniqueName draws before it falls back to a numbered name.
constexpr int kMaxAttempts = 100;

// ---- Inserting ---------------------------------------------------------------------------

struct TColumn {
  const char* Name;
  // Set on the parameter of each value in this column, so the bound type comes from this list and
  // not from the value.
  TDataType Type;
};

// Rows of one table, sent kBatchRows at a time as one multi-row INSERT with bound values.
class TBatchInsert {
 public:
  // Keeps a reference to the database, which must outlive this object.
  TBatchInsert(SDatabase& pDatabase, std::string pStTable, std::vector<TColumn> pColumns)
      : FDatabase(pDatabase), FTable(std::move(pStTable)), FColumns(std::move(pColumns)) {}

  // Takes one whole row, with the values in the order of the column list. The count is checked,
  // the order is not: two swapped values of a similar type would be stored in each other's column.
  void Add(std::vector<Variant> pValues) {
    // FPending is a flat list without row marks, so one short row would shift the values of the
    // rows after it into wrong columns.
    if (pValues.size() != FColumns.size())
      throw Exception(kStep + FTable + ": fila con " + std::to_string(pValues.size()) +
                      " valores para " + std::to_string(FColumns.size()) + " columnas");
    for (Variant& value : pValues) FPending.push_back(std::move(value));
    // Equality is enough, because values arrive by whole rows and the list is emptied as soon as
    // it reaches this size.
    if (FPending.size() == kBatchRows * FColumns.size()) Flush();
  }

  // Sends what is pending and answers the rows stored so far.
  int64_t Finish() {
    // The destructor sends nothing, so rows added since the last full batch would be lost without
    // this call.
    Flush();
    return FInRows;
  }

 private:
  // Sends the pending rows as one statement. With 250 rows added, it runs twice from Add with 100
  // rows and once from Finish with the last 50.
  void Flush() {
    const std::size_t rows = FPending.size() / FColumns.size();
    // Happens when Finish follows a full batch directly or nothing was added; an INSERT with no
    // row after VALUES would be invalid SQL.
    if (rows == 0) return;
    std::unique_ptr<SQuery> partial;
    SQuery* query = nullptr;
    if (rows == kBatchRows) {
      // Full batches share one statement text, so its markers are read once.
      if (!FFullBatch) FFullBatch = MakeQuery(rows);
      query = FFullBatch.get();
    } else {
      // A short batch needs a text with fewer markers; this query is released when Flush returns.
      partial = MakeQuery(rows);
      query = partial.get();
    }
    // Parameter i takes pending value i, and its column is i modulo the column count. With 5
    // columns, value 12 is the third column of the third row (12 % 5 = 2, 12 / 5 = 2).
    for (std::size_t i = 0; i < FPending.size(); ++i) {
      SParam& param = query->Params()[i];
      param.SetDataType(FColumns[i % FColumns.size()].Type);
      param.SetValue(std::move(FPending[i]));
    }
    query->ExecSQL();
    // Counted after ExecSQL returns, so a batch that throws is not included in the total.
    FInRows += static_cast<int64_t>(rows);
    FPending.clear();
  }

  // Builds the statement for pRows rows. Two columns and two rows give "INSERT INTO T (a, b)
  // VALUES (:P0, :P1), (:P2, :P3)".
  std::unique_ptr<SQuery> MakeQuery(std::size_t pRows) const {
    std::string text = "INSERT INTO " + FTable + " (";
    for (std::size_t c = 0; c < FColumns.size(); ++c)
      text += (c ? ", " : "") + std::string(FColumns[c].Name);
    text += ") VALUES ";
    // Runs on across the rows instead of restarting, which keeps the marker names distinct and in
    // the same order as FPending.
    std::size_t marker = 0;
    for (std::size_t r = 0; r < pRows; ++r) {
      text += r ? ", (" : "(";
      for (std::size_t c = 0; c < FColumns.size(); ++c)
        text += (c ? ", :P" : ":P") + std::to_string(marker++);
      text += ")";
    }
    auto query = std::make_unique<SQuery>(&FDatabase);
    query->SQL().SetText(text);
    return query;
  }

  SDatabase& FDatabase;
  std::string FTable;
  std::vector<TColumn> FColumns;
  // Values of the rows not sent yet, row after row; its size is a multiple of the column count
  // between calls.
  std::vector<Variant> FPending;
  // Created at the first full batch and reused with new values, so a table with fewer than
  // kBatchRows rows never builds it.
  std::unique_ptr<SQuery> FFullBatch;
  int64_t FInRows = 0;
};

// ---- Drawing -----------------------------------------------------------------------------

class TDraw {
 public:
  // The same seed repeats the same sequence only if the calls below come in the same order and
  // number. Adding, removing or moving a draw changes the rows that follow it.
  explicit TDraw(uint64_t pSeed) : FRandom(pSeed) {}
  // The callers rely on a result from 0 to pInRange - 1, since they use it as an index or an
  // offset.
  int32_t Below(int32_t pInRange) { return FRandom.Next(pInRange); }
  // Both ends are included: Between(1, 8) draws 0 to 7 and adds 1.
  int32_t Between(int32_t pInLow, int32_t pInHigh) {
    return pInLow + FRandom.Next(pInHigh - pInLow + 1);
  }
  // Chance(20) is true for the draws 0 to 19 out of 0 to 99. It uses up one draw whatever the
  // result.
  bool Chance(int pInPercent) { return FRandom.Next(100) < pInPercent; }
  template <typename T, std::size_t N>
  const T& Pick(const std::array<T, N>& pItems) {
    // The range comes from the array's own size, so lengthening a list needs no change here, but
    // it does change what a given seed produces.
    return pItems[static_cast<std::size_t>(FRandom.Next(static_cast<int32_t>(N)))];
  }
  // Kept as text so that leading zeros survive; pInCount digits use pInCount draws.
  std::string Digits(int pInCount) {
    std::string text;
    for (int i = 0; i < pInCount; ++i) text += static_cast<char>('0' + FRandom.Next(10));
    return text;
  }
  // An index drawn with the given cumulative weights (last element the total).
  std::size_t Weighted(const std::vector<int64_t>& pCumulative) {
    // The list must not be empty and its total must be above zero and fit in 32 bits, as the draw
    // takes an int32_t. The largest list here, the locality weights of 32,967 municipalities,
    // stays below two million.
    const int64_t total = pCumulative.back();
    const int64_t point = static_cast<int64_t>(FRandom.Next(static_cast<int32_t>(total)));
    // upper_bound finds the first sum greater than the point. For weights 5, 3, 2 the sums are 5,
    // 8, 10: points 0 to 4 give index 0, 5 to 7 give 1, and 8 and 9 give 2. With lower_bound,
    // point 5 would wrongly fall to index 0.
    return static_cast<std::size_t>(
        std::upper_bound(pCumulative.begin(), pCumulative.end(), point) - pCumulative.begin());
  }

 private:
  TRandom FRandom;
};

// Running totals in the form TDraw::Weighted expects: 5, 3, 2 becomes 5, 8, 10.
std::vector<int64_t> Cumulative(const std::vector<int>& pWeights) {
  std::vector<int64_t> sums;
  int64_t total = 0;
  for (const int weight : pWeights) sums.push_back(total += weight);
  return sums;
}

// pInTotal split over pWeights in proportion, each share within [pInMin, pInMax] (the caller
// checked that the total fits).
std::vector<int> Apportion(int pInTotal, const std::vector<int>& pWeights, int pInMin, int pInMax) {
  // The int64_t start value makes accumulate add in 64 bits; a plain 0 would make it add in int.
  const int64_t weightSum = std::accumulate(pWeights.begin(), pWeights.end(), int64_t{0});
  std::vector<int> shares;
  int assigned = 0;
  for (const int weight : pWeights) {
    // The product is formed in 64 bits and the division rounds down. For 10 employees over the six
    // company weights 5, 3, 2, 2, 1, 1 (sum 14) this gives 3, 2, 1, 1, 0, 0, which leaves 3 to
    // hand out below.
    const int share =
        std::clamp(static_cast<int>(int64_t{pInTotal} * weight / weightSum), pInMin, pInMax);
    shares.push_back(share);
    assigned += share;
  }
  // Hand out or take back the difference one by one, largest weights first.
  std::vector<std::size_t> order(pWeights.size());
  // Sorts indices, not shares, so the result keeps the order of pWeights. The stable sort leaves
  // equal weights in list order, which makes the outcome the same with any standard library.
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return pWeights[a] > pWeights[b]; });
  // Each pass moves a share by at most one. The 10 employees above end as 4, 3, 2, 1, 0, 0. Taking
  // back happens when pInMin raised small shares: 33 municipalities over the 33 departments start
  // at a sum of 40, and two passes bring each department down to 1.
  while (assigned != pInTotal) {
    bool moved = false;
    for (const std::size_t i : order) {
      if (assigned < pInTotal && shares[i] < pInMax) {
        ++shares[i];
        ++assigned;
        moved = true;
      } else if (assigned > pInTotal && shares[i] > pInMin) {
        --shares[i];
        --assigned;
        moved = true;
      }
      // Stops in mid-pass, otherwise the later entries would push the sum past the total.
      if (assigned == pInTotal) break;
    }
    // A pass that changed nothing means the shares are at their limits; without this exit the loop
    // would not end.
    if (!moved) break;
  }
  return shares;
}

// ---- Reference data ----------------------------------------------------------------------

struct TCountry {
  int16_t Code;
  const char* Name;
  const char* Abbrev;
  // Stored as a number, so leading zeros of the ISO code are gone: Argentina's 032 is 32.
  int32_t IsoNumber;
  int16_t Currency;  // ISO 4217 number
};

// Stored in full whatever the requested size, unlike the departments and companies, of which a
// leading part is taken.
constexpr std::array<TCountry, 27> kCountries = {{
    {0, "Sin País", "NA", 0, 0},
    {1, "Estados Unidos", "USA", 840, 840},
    {33, "Francia", "FRA", 250, 978},
    {34, "España", "ESP", 724, 978},
    {39, "Italia", "ITA", 380, 978},
    {44, "Reino Unido", "GBR", 826, 826},
    {49, "Alemania", "DEU", 276, 978},
    {51, "Perú", "PER", 604, 604},
    {52, "México", "MEX", 484, 484},
    {53, "Cuba", "CUB", 192, 192},
    {54, "Argentina", "ARG", 32, 32},
    {55, "Brasil", "BRA", 76, 986},
    {56, "Chile", "CHL", 152, 152},
    {57, "Colombia", "COL", 170, 170},
    {58, "Venezuela", "VEN", 862, 928},
    {86, "China", "CHN", 156, 156},
    {502, "Guatemala", "GTM", 320, 320},
    {503, "El Salvador", "SLV", 222, 840},
    {504, "Honduras", "HND", 340, 340},
    {505, "Nicaragua", "NIC", 558, 558},
    {506, "Costa Rica", "CRI", 188, 188},
    {507, "Panamá", "PAN", 591, 590},
    {591, "Bolivia", "BOL", 68, 68},
    {593, "Ecuador", "ECU", 218, 840},
    {595, "Paraguay", "PRY", 600, 600},
    {598, "Uruguay", "URY", 858, 858},
    {1809, "República Dominicana", "DOM", 214, 214},
}};

struct TDepartment {
  int16_t Code;
  // Goes into the row whose municipality and locality codes are both 0.
  const char* Name;
  const char* Capital;  // its first municipality, code 1
  int Municipalities;   // the real count, used as the weight of the department
};

// InDepartments takes that many entries from the top, so the order decides which departments a
// small database gets. Moving an entry changes the data for the same seed.
constexpr std::array<TDepartment, 33> kDepartments = {{
    {5, "Antioquia", "Medellín", 125},
    {8, "Atlántico", "Barranquilla", 23},
    {11, "Bogotá, D.C.", "Bogotá, D.C.", 1},
    {13, "Bolívar", "Cartagena de Indias", 46},
    {15, "Boyacá", "Tunja", 123},
    {17, "Caldas", "Manizales", 27},
    {18, "Caquetá", "Florencia", 16},
    {19, "Cauca", "Popayán", 42},
    {20, "Cesar", "Valledupar", 25},
    {23, "Córdoba", "Montería", 30},
    {25, "Cundinamarca", "Agua de Dios", 116},
    {27, "Chocó", "Quibdó", 30},
    {41, "Huila", "Neiva", 37},
    {44, "La Guajira", "Riohacha", 15},
    {47, "Magdalena", "Santa Marta", 30},
    {50, "Meta", "Villavicencio", 29},
    {52, "Nariño", "Pasto", 64},
    {54, "Norte de Santander", "Cúcuta", 40},
    {63, "Quindío", "Armenia", 12},
    {66, "Risaralda", "Pereira", 14},
    {68, "Santander", "Bucaramanga", 87},
    {70, "Sucre", "Sincelejo", 26},
    {73, "Tolima", "Ibagué", 47},
    {76, "Valle del Cauca", "Cali", 42},
    {81, "Arauca", "Arauca", 7},
    {85, "Casanare", "Yopal", 19},
    {86, "Putumayo", "Mocoa", 13},
    {88, "San Andrés y Providencia", "San Andrés", 2},
    {91, "Amazonas", "Leticia", 2},
    {94, "Guainía", "Inírida", 1},
    {95, "Guaviare", "San José del Guaviare", 4},
    {97, "Vaupés", "Mitú", 3},
    {99, "Vichada", "Puerto Carreño", 4},
}};

// MunicipalityName chooses among this list and the next three. They hold 84 distinct base names,
// and with the 12 optional suffixes that makes 1,092 possible names.
constexpr std::array<const char*, 18> kSaints = {
    "José",     "Pedro",     "Juan",      "Luis",     "Carlos", "Vicente",
    "Andrés",   "Martín",    "Pablo",     "Jerónimo", "Roque",  "Bernardo",
    "Cayetano", "Sebastián", "Francisco", "Antonio",  "Miguel", "Rafael"};
constexpr std::array<const char*, 12> kFemaleSaints = {"Rosa",     "Ana",    "Bárbara", "Lucía",
                                                       "Catalina", "Isabel", "Sofía",   "Marta",
                                                       "Elena",    "Inés",   "Helena",  "María"};
constexpr std::array<const char*, 24> kPlaces = {
    "El Carmen",   "La Unión",    "La Vega",      "El Peñol",    "La Ceja",      "El Retiro",
    "La Estrella", "El Tambo",    "La Plata",     "El Bagre",    "La Cruz",      "El Rosal",
    "La Palma",    "El Paso",     "La Victoria",  "El Cerrito",  "La Florida",   "El Dorado",
    "La Paz",      "El Castillo", "La Montañita", "El Calvario", "La Esperanza", "El Playón"};
constexpr std::array<const char*, 30> kBases = {
    "Guaduas",   "Caramanta", "Sopetrán",      "Tenjo",     "Guasca",       "Chinavita",
    "Tibaná",    "Sutatausa", "Quebradanegra", "Pandi",     "Tausa",        "Zetaquira",
    "Güicán",    "Nátaga",    "Timaná",        "Mapiripán", "Orocué",       "Taminango",
    "Cumbitara", "Sapuyes",   "Guachucal",     "Mutiscua",  "Cácota",       "Chitagá",
    "Onzaga",    "Zapatoca",  "Coyaima",       "Natagaima", "Ansermanuevo", "Toro"};
// Each starts with a blank because it is appended directly to the name.
constexpr std::array<const char*, 12> kSuffixes = {
    " del Sur", " del Norte",  " de los Andes", " del Río",   " de la Sierra", " Viejo",
    " Nuevo",   " de Oriente", " de Upía",      " del Llano", " del Monte",    " Alto"};
// Combined with the 40 names below, these give 200 localities per municipality before UniqueName
// has to number them. The longest pair, "Centro Poblado Piedras Blancas", has exactly the 30
// characters allowed.
constexpr std::array<const char*, 5> kLocalityKinds = {"Vereda", "Corregimiento", "Caserío",
                                                       "Inspección", "Centro Poblado"};
constexpr std::array<const char*, 40> kLocalityNames = {
    "El Higuerón",  "La Esperanza", "Alto Bonito",     "Guayabal",   "Monteloro",
    "Las Brisas",   "El Placer",    "La Playa",        "San Isidro", "El Jardín",
    "Buenavista",   "Palmira",      "Piedras Blancas", "La Honda",   "El Cedro",
    "Santa Elena",  "La Loma",      "El Porvenir",     "Los Medios", "La Mesa",
    "El Tablazo",   "Los Naranjos", "Quebrada Seca",   "La Ciénaga", "El Roble",
    "Mirador",      "Campo Alegre", "La Aguada",       "El Pital",   "La Arenosa",
    "Los Pinos",    "Monte Verde",  "Agua Bonita",     "El Salitre", "La Laguna",
    "Tierra Grata", "Bellavista",   "El Vergel",       "Río Claro",  "La Primavera"};

constexpr std::array<const char*, 40> kMaleNames = {
    "Juan",   "Carlos",   "Andrés",    "Luis",      "Jorge",    "José",     "Diego",   "Camilo",
    "Felipe", "Santiago", "Sebastián", "Alejandro", "Mauricio", "Fernando", "Ricardo", "Hernán",
    "Óscar",  "Javier",   "Daniel",    "David",     "Julián",   "Esteban",  "Gustavo", "Álvaro",
    "Héctor", "Jaime",    "Mario",     "Pablo",     "Raúl",     "Sergio",   "Nicolás", "Mateo",
    "Samuel", "Iván",     "Edwin",     "Wilson",    "Fabio",    "Germán",   "Rodrigo", "Manuel"};
constexpr std::array<const char*, 40> kFemaleNames = {
    "María",   "Ana",      "Luisa",    "Carolina", "Paola",   "Andrea",    "Natalia",   "Diana",
    "Sandra",  "Claudia",  "Patricia", "Marcela",  "Juliana", "Valentina", "Camila",    "Daniela",
    "Laura",   "Catalina", "Ángela",   "Mónica",   "Lorena",  "Adriana",   "Gloria",    "Liliana",
    "Viviana", "Yolanda",  "Beatriz",  "Teresa",   "Isabel",  "Sofía",     "Alejandra", "Johana",
    "Erika",   "Tatiana",  "Milena",   "Ximena",   "Mariana", "Lucía",     "Rosa",      "Elena"};
constexpr std::array<const char*, 60> kSurnames = {
    "Gómez",    "Rodríguez", "González", "Martínez", "García",    "López",    "Hernández",
    "Sánchez",  "Ramírez",   "Pérez",    "Díaz",     "Torres",    "Rojas",    "Vargas",
    "Moreno",   "Gutiérrez", "Jiménez",  "Muñoz",    "Castro",    "Ortiz",    "Álvarez",
    "Ruiz",     "Suárez",    "Romero",   "Herrera",  "Valencia",  "Quintero", "Restrepo",
    "Cardona",  "Osorio",    "Giraldo",  "Marín",    "Mejía",     "Zapata",   "Arango",
    "Ospina",   "Correa",    "Londoño",  "Salazar",  "Castaño",   "Acosta",   "Medina",
    "Aguirre",  "Parra",     "Cárdenas", "Rincón",   "Cifuentes", "Bermúdez", "Benavides",
    "Patiño",   "Guerrero",  "Orozco",   "Montoya",  "Duque",     "Escobar",  "Mosquera",
    "Palacios", "Barrios",   "Navarro",  "Peña"};
constexpr std::array<const char*, 5> kStreets = {"Calle", "Carrera", "Avenida", "Transversal",
                                                 "Diagonal"};
// Three digits, to which FillEmployees adds seven.
constexpr std::array<const char*, 15> kMobilePrefixes = {"300", "301", "302", "304", "310",
                                                         "311", "312", "313", "314", "315",
                                                         "316", "317", "318", "320", "350"};

struct TCompany {
  const char* Name;
  const char* Domain;
  // Must have exactly nine digits, since TaxNumber pairs them one by one with its nine weights.
  int32_t NitBase;  // nine digits; the check digit is computed
  uint8_t Red, Green, Blue;
  int Weight;  // share of the employees
};

// InCompanies takes entries from the top, and the position plus one becomes COD_EMPR. Reordering
// therefore gives a company another code, and with it other employees.
constexpr std::array<TCompany, 6> kCompanies = {{
    {"Industrias Andinas del Valle S.A.S.", "andinasdelvalle.com.co", 900123456, 0x1f, 0x5f, 0xa8,
     5},
    {"Comercializadora El Roble Ltda.", "elroble.com.co", 830045671, 0x2e, 0x8b, 0x57, 3},
    {"Servicios Integrales del Caribe S.A.", "sicaribe.com.co", 890104532, 0xc8, 0x6b, 0x1e, 2},
    {"Transportes La Sabana S.A.", "tsabana.com.co", 860071234, 0x80, 0x30, 0x90, 2},
    {"Agroindustrial Los Llanos S.A.S.", "agrollanos.com.co", 901256789, 0x5a, 0x7d, 0x1c, 1},
    {"Constructora Horizonte S.A.", "chorizonte.com.co", 800234567, 0x99, 0x33, 0x33, 1},
}};

struct TPosition {
  int32_t Area;
  const char* Code;  // COD_CARG, 6 characters
  // Salaries are drawn in whole thousands between these two figures.
  int32_t MinSalary, MaxSalary;
  // Share of the contracts, relative to the sum of the list, 115: OPERAR with 20 gets about 17
  // percent.
  int Weight;
};

constexpr std::array<TPosition, 22> kPositions = {{
    {100, "GERGEN", 18000000, 30000000, 1}, {100, "ASIGER", 3000000, 4500000, 2},
    {200, "AUXADM", 1423500, 2200000, 12},  {200, "COOADM", 3500000, 5500000, 3},
    {300, "CONTAD", 4000000, 7000000, 3},   {300, "ANAFIN", 3200000, 5200000, 4},
    {300, "TESORE", 3000000, 4800000, 2},   {400, "ANATHU", 2800000, 4200000, 3},
    {400, "PSICOL", 2900000, 4300000, 2},   {400, "JEFNOM", 5000000, 8000000, 1},
    {500, "VENDED", 1423500, 3000000, 14},  {500, "EJECOM", 2500000, 4500000, 8},
    {500, "JEFVEN", 6000000, 9500000, 2},   {600, "OPERAR", 1423500, 2000000, 20},
    {600, "SUPPRO", 3000000, 4500000, 4},   {600, "TECMAN", 2000000, 3300000, 6},
    {700, "DESARR", 4500000, 9000000, 5},   {700, "ANASIS", 3800000, 6500000, 3},
    {700, "SOPTEC", 2000000, 3200000, 3},   {800, "CONDUC", 1600000, 2400000, 6},
    {800, "BODEGU", 1423500, 1900000, 6},   {800, "AUXLOG", 1500000, 2100000, 5},
}};

struct TProgram {
  const char* Code;
  const char* Name;
};

constexpr std::array<TProgram, 6> kPrograms = {{
    {"VNmPidun", "Proceso de Integracion por Demanda Dunar"},
    {"VNmLiqui", "Liquidación de Nómina"},
    {"VNmPrima", "Liquidación de Prima de Servicios"},
    {"VNmCesan", "Liquidación de Cesantías"},
    {"VBiEmple", "Hoja de Vida de Empleados"},
    {"VGnParam", "Parámetros Generales"},
}};

// The tables this unit fills, in the order they are filled.
constexpr std::array<const char*, 6> kFilledTables = {"GN_PAISE", "GN_DIVIP", "GN_EMPRE",
                                                      "GN_PROGR", "BI_EMPLE", "NM_CONTR"};

// ---- Helpers -----------------------------------------------------------------------------

// The tax number with its check digit, as "900.123.456-7".
std::string TaxNumber(int32_t pInBase) {
  // Weights from the leftmost digit to the last. 830045671 gives 328+111+0+0+76+85+78+49+3 = 730,
  // the rest of 730 by 11 is 4 and the check digit 7, so the text is "830.045.671-7".
  static constexpr std::array<int, 9> kWeights = {41, 37, 29, 23, 19, 17, 13, 7, 3};
  const std::string digits = std::to_string(pInBase);
  int sum = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) sum += (digits[i] - '0') * kWeights[i];
  const int rest = sum % 11;
  // A rest of 0 or 1 is itself the check digit, as 11 minus it would give 11 or 10, which is not a
  // single digit.
  const int check = rest > 1 ? 11 - rest : rest;
  return digits.substr(0, 3) + "." + digits.substr(3, 3) + "." + digits.substr(6, 3) + "-" +
         std::to_string(check);
}

// Appends the lowest byte first by shifting, so the result does not depend on the machine's byte
// order. 2835 (hex 0B13) in 4 bytes becomes 13 0B 00 00.
void PutLittleEndian(std::string& pStBytes, uint32_t pValue, int pInBytes) {
  for (int i = 0; i < pInBytes; ++i) pStBytes += static_cast<char>((pValue >> (8 * i)) & 0xff);
}

// A 24-bit bitmap of 120 by 75 pixels (the logo box is 40 by 25 mm): the company's colour with a
// lighter band across the middle.
std::string LogoBitmap(const TCompany& pCompany) {
  constexpr uint32_t kWidth = 120, kHeight = 75;
  // BMP rows take a multiple of 4 bytes, hence the rounding up. At 120 pixels a row is already 360
  // bytes and needs no padding; 121 pixels would take 363 and be rounded to 364.
  constexpr uint32_t kRowBytes = (kWidth * 3 + 3) / 4 * 4;
  constexpr uint32_t kPixelBytes = kRowBytes * kHeight;
  // The two signature bytes plus the first three fields make the 14-byte file header; the
  // remaining fields add up to 40. That is the 54 used below for the start of the pixels, so a
  // changed field width has to be reflected there.
  std::string bytes = "BM";
  // The file header and then the information header: each field's value and width in bytes.
  const std::pair<uint32_t, int> header[] = {
      {54 + kPixelBytes, 4},  // file size
      {0, 4},                 // reserved
      {54, 4},                // where the pixels start
      {40, 4},                // size of the information header
      {kWidth, 4},            // width in pixels
      {kHeight, 4},           // height: rows stored bottom up
      {1, 2},                 // planes
      {24, 2},                // bits per pixel
      {0, 4},                 // no compression
      {kPixelBytes, 4},       // size of the pixels
      {2835, 4},              // 72 dots per inch, as pixels per metre, across
      {2835, 4},              // and down
      {0, 4},                 // colours used: no palette
      {0, 4},                 // important colours: all
  };
  for (const auto& [value, width] : header) PutLittleEndian(bytes, value, width);
  // Moves a colour component halfway to white and cannot pass 255: 0x1f (31) becomes 31 + 112 =
  // 143.
  const auto lighter = [](uint8_t pValue) {
    return static_cast<char>(pValue + (255 - pValue) / 2);
  };
  for (uint32_t y = 0; y < kHeight; ++y) {
    // Rows 25 to 49 of 75. The band is centred, so storing the rows bottom up makes no difference
    // to the picture.
    const bool band = y >= kHeight / 3 && y < 2 * kHeight / 3;
    for (uint32_t x = 0; x < kWidth; ++x) {
      // A 24-bit BMP pixel is stored as blue, green, red.
      bytes += band ? lighter(pCompany.Blue) : static_cast<char>(pCompany.Blue);
      bytes += band ? lighter(pCompany.Green) : static_cast<char>(pCompany.Green);
      bytes += band ? lighter(pCompany.Red) : static_cast<char>(pCompany.Red);
    }
    // Adds nothing at the present width, but keeps the rows at kRowBytes if kWidth stops being a
    // multiple of 4.
    bytes.append(kRowBytes - kWidth * 3, '\0');
  }
  return bytes;
}

// Lower-case ASCII for an e-mail address: accents dropped, blanks removed.
std::string MailPart(std::string_view pStName) {
  // Pairs of strings and not of characters, because an accented letter takes two bytes in UTF-8.
  // Accented capitals go straight to a plain small letter, so LowerCase has only the unaccented
  // capitals left to change: "Ángela" becomes "angela".
  static constexpr std::array<std::pair<const char*, const char*>, 14> kFolds = {{{"á", "a"},
                                                                                  {"é", "e"},
                                                                                  {"í", "i"},
                                                                                  {"ó", "o"},
                                                                                  {"ú", "u"},
                                                                                  {"ñ", "n"},
                                                                                  {"ü", "u"},
                                                                                  {"Á", "a"},
                                                                                  {"É", "e"},
                                                                                  {"Í", "i"},
                                                                                  {"Ó", "o"},
                                                                                  {"Ú", "u"},
                                                                                  {"Ñ", "n"},
                                                                                  {" ", ""}}};
  std::string text(pStName);
  for (const auto& [from, to] : kFolds) text = ReplaceAll(text, from, to);
  return LowerCase(text);
}

// A name not yet in pUsed and at most kNameWidth characters; bounded attempts, then a numbered
// form of the last candidate, which is new by construction.
template <typename TMake>
std::string UniqueName(std::set<std::string>& pUsed, TMake pMake) {
  std::string candidate;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    candidate = pMake();
    // The length is tested first, so a name that is too long is not entered in pUsed. An insert
    // whose second is false means the name was already taken. Each retry uses further draws from
    // pMake.
    if (Utf8Length(candidate) <= kNameWidth && pUsed.insert(candidate).second) return candidate;
  }
  // The number is plain ASCII, so its size in bytes is also its length in characters. With 250
  // names in use it is " 251", and the candidate is cut to 26 characters to keep the total within
  // 30.
  const std::string number = " " + std::to_string(pUsed.size() + 1);
  candidate = Utf8Left(candidate, kNameWidth - number.size()) + number;
  pUsed.insert(candidate);
  return candidate;
}

// The four forms are equally likely, and about a third of the names get a suffix. pDraw is taken
// by reference so that the shared sequence moves on.
std::string MunicipalityName(TDraw& pDraw) {
  std::string name;
  switch (pDraw.Below(4)) {
    case 0: name = std::string("San ") + pDraw.Pick(kSaints); break;
    case 1: name = std::string("Santa ") + pDraw.Pick(kFemaleSaints); break;
    case 2: name = pDraw.Pick(kPlaces); break;
    default: name = pDraw.Pick(kBases); break;
  }
  if (pDraw.Chance(35)) name += pDraw.Pick(kSuffixes);
  return name;
}

std::string LocalityName(TDraw& pDraw) {
  // The kind is drawn in its own statement; two draws within one + expression could run in either
  // order.
  const std::string kind = pDraw.Pick(kLocalityKinds);
  return kind + " " + pDraw.Pick(kLocalityNames);
}

// Both codes are needed to identify a municipality, because the numbering restarts at 1 in each
// department.
struct TMunicipality {
  int16_t Department;
  int16_t Code;
};

// ---- The tables --------------------------------------------------------------------------

void CheckSize(const TDemoDataSize& pSize) {
  // Adds the common prefix and throws, so each check can rely on the ones before it having passed.
  auto fail = [](const std::string& pStWhat) { throw Exception(kStep + pStWhat); };
  if (pSize.InCompanies < 1 || pSize.InCompanies > static_cast<int>(kCompanies.size()))
    fail("el número de empresas debe estar entre 1 y " + std::to_string(kCompanies.size()));
  if (pSize.InEmployees < 0) fail("el número de empleados no puede ser negativo");
  if (pSize.InDepartments < 1 || pSize.InDepartments > static_cast<int>(kDepartments.size()))
    fail("el número de departamentos debe estar entre 1 y " + std::to_string(kDepartments.size()));
  // Each department needs at least its capital and can number at most 999 municipalities. With 33
  // departments the total must lie between 33 and 32,967, which is also what lets Apportion reach
  // it exactly.
  if (pSize.InMunicipalities < pSize.InDepartments ||
      pSize.InMunicipalities > pSize.InDepartments * 999)
    fail("el número de municipios debe estar entre " + std::to_string(pSize.InDepartments) + " y " +
         std::to_string(pSize.InDepartments * 999));
  if (pSize.InLocalities < 0) fail("el número de localidades no puede ser negativo");
}

// Stops at the first table that holds a row, before anything is inserted, so a second run fails
// instead of mixing two sets of data.
void CheckEmpty(SDatabase& pDatabase) {
  for (const char* table : kFilledTables) {
    SQuery query(&pDatabase);
    // The alias gives the count a fixed column name to read it by.
    query.SQL().SetText(std::string("SELECT COUNT(*) AS CONTEO FROM ") + table);
    query.Open();
    const int64_t rows = query.FieldByName("CONTEO").AsLargeInt();
    if (rows > 0)
      throw Exception(std::string(kStep) + "la tabla " + table + " ya tiene " +
                      std::to_string(rows) + " filas; use una base de datos vacía");
  }
}

int64_t FillCountries(SDatabase& pDatabase) {
  // A fixed date instead of the current one keeps the rows identical from run to run.
  const TDateTime auditTime = EncodeDate(2024, 1, 15);
  TBatchInsert insert(pDatabase, "GN_PAISE",
                      {{"cod_pais", ftSmallint},
                       {"nom_pais", ftString},
                       {"abr_pais", ftString},
                       {"ind_pais", ftInteger},
                       {"cod_mone", ftSmallint},
                       {"act_usua", ftString},
                       {"act_hora", ftDateTime},
                       {"act_esta", ftString}});
  for (const TCountry& country : kCountries) {
    insert.Add({Variant(country.Code), Variant(country.Name), Variant(country.Abbrev),
                Variant(country.IsoNumber), Variant(country.Currency), Variant("DEMO"),
                Variant(auditTime), Variant("A")});
  }
  return insert.Finish();
}

// Departments, their municipalities (codes rising from 1, with gaps) and the localities of each
// municipality; answers the municipalities for the employees' addresses.
std::vector<TMunicipality> FillDivisions(SDatabase& pDatabase, const TDemoDataSize& pSize,
                                         TDraw& pDraw, int64_t& pInRows) {
  // One table holds three levels, told apart by zeros: (57, 5, 0, 0) is the department Antioquia,
  // (57, 5, 1, 0) its capital Medellín, and (57, 5, 1, n) a locality of Medellín.
  TBatchInsert insert(pDatabase, "GN_DIVIP",
                      {{"cod_pais", ftSmallint},
                       {"cod_dpto", ftSmallint},
                       {"cod_mpio", ftSmallint},
                       {"cod_loca", ftInteger},
                       {"nom_mpio", ftString}});
  std::vector<int> weights;
  for (int d = 0; d < pSize.InDepartments; ++d)
    weights.push_back(kDepartments[static_cast<std::size_t>(d)].Municipalities);
  // The minimum of 1 guarantees room for the capital, and the maximum keeps the codes within 999.
  const std::vector<int> municipalities = Apportion(pSize.InMunicipalities, weights, 1, 999);

  // Filled department by department with the capital, code 1, first in each group. FillEmployees
  // depends on this order when it walks back to a capital.
  std::vector<TMunicipality> all;
  std::vector<std::string> names;
  for (int d = 0; d < pSize.InDepartments; ++d) {
    const TDepartment& department = kDepartments[static_cast<std::size_t>(d)];
    insert.Add({Variant(kHomeCountry), Variant(department.Code), Variant(int16_t{0}),
                Variant(int32_t{0}), Variant(department.Name)});
    const int count = municipalities[static_cast<std::size_t>(d)];
    // Starts with the capital so that no drawn name repeats it. The set is new for each
    // department, so the same name may occur in two of them.
    std::set<std::string> used{department.Capital};
    // How many codes may still be skipped. A department with 125 municipalities can skip 874, and
    // since the gaps together never exceed that, its last code is at most 999.
    int spare = 999 - count;
    int code = 1;
    for (int m = 0; m < count; ++m) {
      if (m > 0) {
        // Skips 0 to 4 codes, or fewer when less is left: with 2 spare the draw is 0 to 2. Nothing
        // is drawn once none remain.
        const int extra = spare > 0 ? pDraw.Below(std::min(spare, 4) + 1) : 0;
        spare -= extra;
        code += 1 + extra;
      }
      // The first one takes the listed capital without a draw; the others are drawn until new
      // within the department.
      const std::string name = m == 0 ? std::string(department.Capital)
                                      : UniqueName(used, [&] { return MunicipalityName(pDraw); });
      insert.Add({Variant(kHomeCountry), Variant(department.Code),
                  Variant(static_cast<int16_t>(code)), Variant(int32_t{0}), Variant(name)});
      all.push_back({department.Code, static_cast<int16_t>(code)});
    }
  }

  // Localities: capitals draw more of them than the other municipalities.
  std::vector<int> localityWeights;
  // Code 1 belongs to the capital alone, as the later codes rise from it. A capital weighs 60 and
  // uses no draw, while the others draw a weight from 5 to 44.
  for (std::size_t m = 0; m < all.size(); ++m)
    localityWeights.push_back(all[m].Code == 1 ? 60 : 5 + pDraw.Below(40));
  const std::vector<int64_t> cumulative = Cumulative(localityWeights);
  std::vector<int> localities(all.size(), 0);
  // First counts how many localities each municipality gets, so that the loop below can write them
  // grouped and with rising codes.
  for (int l = 0; l < pSize.InLocalities; ++l) ++localities[pDraw.Weighted(cumulative)];
  for (std::size_t m = 0; m < all.size(); ++m) {
    // New for each municipality, so locality names are unique within one and may repeat elsewhere.
    std::set<std::string> used;
    int32_t code = 0;
    for (int l = 0; l < localities[m]; ++l) {
      // Steps of 1 to 3 leave gaps but keep the codes distinct.
      code += 1 + pDraw.Below(3);
      insert.Add({Variant(kHomeCountry), Variant(all[m].Department), Variant(all[m].Code),
                  Variant(code), Variant(UniqueName(used, [&] { return LocalityName(pDraw); }))});
    }
  }
  // The total covers the three levels and leaves through the parameter, as the return value is
  // taken by the municipalities.
  pInRows = insert.Finish();
  return all;
}

int64_t FillCompanies(SDatabase& pDatabase, const TDemoDataSize& pSize) {
  TBatchInsert insert(pDatabase, "GN_EMPRE",
                      {{"COD_EMPR", ftSmallint},
                       {"NOM_EMPR", ftString},
                       {"NIT_EMPR", ftString},
                       {"BMP_REPO", ftBlob},
                       {"PAI_EMPR", ftSmallint}});
  for (int c = 0; c < pSize.InCompanies; ++c) {
    const TCompany& company = kCompanies[static_cast<std::size_t>(c)];
    // The code has to follow the same rule as in FillEmployees, position plus one, for employees
    // to belong to this company.
    insert.Add({Variant(static_cast<int16_t>(c + 1)), Variant(company.Name),
                Variant(TaxNumber(company.NitBase)), Variant(LogoBitmap(company)),
                Variant(kHomeCountry)});
  }
  return insert.Finish();
}

int64_t FillPrograms(SDatabase& pDatabase) {
  // Goes through InsertProgram row by row instead of TBatchInsert, so the count answered is the
  // length of the list.
  for (const TProgram& program : kPrograms) InsertProgram(pDatabase, program.Code, program.Name);
  return static_cast<int64_t>(kPrograms.size());
}

// Every draw is a statement of its own: the order of the operands of + is not fixed, and the
// same seed must give the same rows with any compiler.
std::string Address(TDraw& pDraw) {
  // Builds texts such as "Calle 45B # 12-7 Apto 1203"; the letter and the last part are optional.
  std::string address = pDraw.Pick(kStreets);
  address += " " + std::to_string(pDraw.Between(1, 180));
  if (pDraw.Chance(20)) address += static_cast<char>('A' + pDraw.Below(4));
  address += " # " + std::to_string(pDraw.Between(1, 120));
  address += "-" + std::to_string(pDraw.Between(1, 99));
  const auto apartment = [&](int pInFloors, int pInPerFloor) {
    // The floor comes first and in its own statement. Floor 12 with door 3 gives 1203, the door
    // staying below 100 so that the two parts do not mix.
    const int floor = pDraw.Between(1, pInFloors);
    return " Apto " + std::to_string(floor * 100 + pDraw.Between(1, pInPerFloor));
  };
  // Four equally likely endings: apartment, house, tower with apartment, or nothing.
  switch (pDraw.Below(4)) {
    case 0: address += apartment(25, 4); break;
    case 1: address += " Casa " + std::to_string(pDraw.Between(1, 60)); break;
    case 2:
      address += " Torre " + std::to_string(pDraw.Between(1, 6));
      address += apartment(20, 8);
      break;
    default: break;
  }
  return address;
}

// Employees and contracts of every company: a current contract each, and for some an earlier
// one that ended before it.
void FillEmployees(SDatabase& pDatabase, const TDemoDataSize& pSize, TDraw& pDraw,
                   const std::vector<TMunicipality>& pMunicipalities,
                   const TDemoProgress& pReport) {
  TBatchInsert employees(pDatabase, "BI_EMPLE",
                         {{"COD_EMPR", ftSmallint},
                          {"COD_EMPL", ftFloat},
                          {"NOM_EMPL", ftString},
                          {"APE_EMPL", ftString},
                          {"TEL_MOVI", ftString},
                          {"BOX_MAIL", ftString},
                          {"TIP_DOCU", ftString},
                          {"PAI_RESI", ftSmallint},
                          {"DTO_RESI", ftSmallint},
                          {"MPI_RESI", ftSmallint},
                          {"NAC_IONA", ftString},
                          {"DIR_RESI", ftString},
                          {"SEX_EMPL", ftString},
                          {"TEL_TRAB", ftString}});
  TBatchInsert contracts(pDatabase, "NM_CONTR",
                         {{"COD_EMPR", ftSmallint},
                          {"COD_EMPL", ftFloat},
                          {"NRO_CONT", ftString},
                          {"COD_AREA", ftInteger},
                          {"COD_CARG", ftString},
                          {"FEC_INGR", ftDateTime},
                          {"SUE_BASI", ftFloat}});
  std::vector<int> companyWeights;
  for (int c = 0; c < pSize.InCompanies; ++c)
    companyWeights.push_back(kCompanies[static_cast<std::size_t>(c)].Weight);
  // The minimum is 0, so with few employees the companies of low weight may get none.
  const std::vector<int> staff = Apportion(pSize.InEmployees, companyWeights, 0, pSize.InEmployees);
  std::vector<int> positionWeights;
  for (const TPosition& position : kPositions) positionWeights.push_back(position.Weight);
  const std::vector<int64_t> positions = Cumulative(positionWeights);

  const TDateTime firstHire = EncodeDate(2005, 1, 1);
  // 7,304 days between the two dates; the draw below adds 1 to the range so that the last day can
  // come up too.
  const int hireDays = static_cast<int>(EncodeDate(2024, 12, 31).Value() - firstHire.Value());
  // Declared outside the company loop, which is what makes the numbers unique across companies.
  std::set<int64_t> codes;
  // Contracts wait here until the employees are stored. Adding them to their batch at once could
  // send one before its employee, as a batch goes out by itself when full.
  std::vector<std::vector<Variant>> contractRows;
  for (int c = 0; c < pSize.InCompanies; ++c) {
    const TCompany& company = kCompanies[static_cast<std::size_t>(c)];
    const auto companyCode = static_cast<int16_t>(c + 1);
    // Restarts for each company, so contract numbers are unique within a company, not across them.
    int contractNumber = 0;
    for (int e = 0; e < staff[static_cast<std::size_t>(c)]; ++e) {
      // Identity numbers: older eight-digit ones and newer ten-digit ones, unique over the
      // whole database so that the suite's lists without a company stay unambiguous.
      int64_t code = 0;
      // Draws again while the number is already taken. The two ranges, 10000000 to 99999998 and
      // 1000000000 to 1199999999, do not overlap.
      do {
        code = pDraw.Chance(40) ? 10000000 + pDraw.Below(89999999)
                                : int64_t{1000000000} + pDraw.Below(200000000);
      } while (!codes.insert(code).second);
      // Decides both the list of first names and the value of SEX_EMPL.
      const bool female = pDraw.Chance(48);
      std::string firstName = female ? pDraw.Pick(kFemaleNames) : pDraw.Pick(kMaleNames);
      if (pDraw.Chance(35))
        firstName +=
            std::string(" ") + (female ? pDraw.Pick(kFemaleNames) : pDraw.Pick(kMaleNames));
      // Kept apart from the second surname because the e-mail address uses it alone.
      const std::string surname = pDraw.Pick(kSurnames);
      const std::string lastNames = surname + " " + pDraw.Pick(kSurnames);
      const int document = pDraw.Below(100);
      // Out of 100 draws, 93 give C, 4 give E, 2 give P and 1 gives T.
      const char* docType = document < 93 ? "C" : document < 97 ? "E" : document < 99 ? "P" : "T";
      const bool foreign = *docType == 'E' || *docType == 'P';
      std::string mobile = pDraw.Pick(kMobilePrefixes);
      mobile += pDraw.Digits(7);
      // Uses the first given name, or the whole text when there is no blank, since find then
      // returns npos. "Juan Carlos", "Muñoz" and 1012345678 give juan.munoz678 before the @. There
      // is no draw in this expression, so the order of its operands does not matter.
      const std::string mail = MailPart(firstName.substr(0, firstName.find(' '))) + "." +
                               MailPart(surname) + std::to_string(code % 1000) + "@" +
                               company.Domain;
      // Half live in a department capital, the rest anywhere.
      std::size_t home =
          static_cast<std::size_t>(pDraw.Below(static_cast<int32_t>(pMunicipalities.size())));
      // Walks back to the nearest entry with code 1, the capital of the same department, because
      // each group starts with its capital. Entry 0 is a capital itself, so the walk ends there at
      // the latest.
      if (pDraw.Chance(50)) {
        while (home > 0 && pMunicipalities[home].Code != 1) --home;
      }
      const std::string address = Address(pDraw);
      // "60", one digit from 1 to 8 and seven more make ten digits.
      std::string workPhone = "60" + std::to_string(pDraw.Between(1, 8));
      workPhone += pDraw.Digits(7);
      // A double holds these numbers exactly, as they are far below 2 to the 53rd.
      employees.Add({Variant(companyCode), Variant(static_cast<double>(code)), Variant(firstName),
                     Variant(lastNames), Variant(mobile), Variant(mail), Variant(docType),
                     Variant(kHomeCountry), Variant(pMunicipalities[home].Department),
                     Variant(pMunicipalities[home].Code), Variant(foreign ? "E" : "N"),
                     Variant(address), Variant(female ? "F" : "M"), Variant(workPhone)});

      const int contractCount = pDraw.Chance(20) ? 2 : 1;
      // Start of the current contract; an earlier one is counted back from it and may therefore
      // begin before firstHire.
      TDateTime hired = IncDay(firstHire, pDraw.Below(hireDays + 1));
      std::vector<TDateTime> starts{hired};
      // Put in front so that the older contract is handled first and gets the lower number.
      if (contractCount == 2)
        starts.insert(starts.begin(), IncDay(hired, -pDraw.Between(200, 2200)));
      for (const TDateTime start : starts) {
        // Drawn anew for each contract, so position and salary can differ between an employee's
        // two contracts.
        const TPosition& position = kPositions[pDraw.Weighted(positions)];
        // Drawn in thousands and multiplied back to get round amounts: GERGEN draws 18000 to 30000
        // and ends between 18,000,000 and 30,000,000.
        const int32_t salary =
            pDraw.Between(position.MinSalary / 1000, position.MaxSalary / 1000) * 1000;
        const std::string year = std::to_string(DecodeDate(start).Year);
        std::string number = std::to_string(++contractNumber);
        // The year and the counter padded to eight digits: the 42nd contract of a company,
        // starting in 2019, is "201900000042". The counter must not exceed eight digits, as the
        // padding length is an unsigned subtraction.
        number = year + std::string(8 - number.size(), '0') + number;
        contractRows.push_back({Variant(companyCode), Variant(static_cast<double>(code)),
                                Variant(number), Variant(position.Area), Variant(position.Code),
                                Variant(start), Variant(static_cast<double>(salary))});
      }
    }
  }
  // Finish sends the last partial batch of employees, which has to happen before the first
  // contract is added.
  pReport("BI_EMPLE", employees.Finish());
  // Only now: every contract's employee must be stored before it.
  for (std::vector<Variant>& row : contractRows) contracts.Add(std::move(row));
  pReport("NM_CONTR", contracts.Finish());
}

void Fill(SDatabase& pDatabase, const TDemoDataSize& pSize, const TDemoProgress& pProgress) {
  CheckEmpty(pDatabase);
  // pProgress may be empty, so the steps call this wrapper instead of testing it themselves.
  const TDemoProgress report = [&](std::string_view pStTable, int64_t pInRows) {
    if (pProgress) pProgress(pStTable, pInRows);
  };
  // One generator for the whole run. Divisions draw first and employees continue the sequence, so
  // a change in how divisions are drawn also changes the employees.
  TDraw draw(pSize.Seed);
  report("GN_PAISE", FillCountries(pDatabase));
  int64_t divisions = 0;
  const std::vector<TMunicipality> municipalities =
      FillDivisions(pDatabase, pSize, draw, divisions);
  report("GN_DIVIP", divisions);
  report("GN_EMPRE", FillCompanies(pDatabase, pSize));
  report("GN_PROGR", FillPrograms(pDatabase));
  // Reports its two tables itself, since the employees must be finished before the contracts
  // start.
  FillEmployees(pDatabase, pSize, draw, municipalities, report);
}

}  // namespace

void FillDemoData(SDatabase& pDatabase, const TDemoDataSize& pSize,
                  const TDemoProgress& pProgress) {
  // Comes before the schema is created, so a size out of range leaves the database untouched.
  CheckSize(pSize);
  CreateSuiteSchema(pDatabase);
  // With a transaction already open the rows join it, and committing or undoing them is left to
  // the caller.
  if (pDatabase.InTransaction()) {
    Fill(pDatabase, pSize, pProgress);
    return;
  }
  STransactionGuard transaction(pDatabase);
  Fill(pDatabase, pSize, pProgress);
  // Reached only when Fill returned normally; an exception leaves through the guard without a
  // commit. The schema was created before this transaction began and is not part of it.
  transaction.Commit();
}

}  // namespace velora
