/*
 * Builds the fixed layout of the error report and fills it for one run. The constructor sets what
 * does not depend on a run: the server log dataset with its three parameters, the layout and that
 * dataset's source name. Prepare then supplies the company and client-side datasets, fetches the
 * log again and prepares the pages. Layout and data meet by name, so a source name inside a
 * bracketed expression must equal the one given to SetDataSource.
 */
#include "error_report.h"

namespace velora {

namespace {

using report::TBand;
using report::THorzAlign;
using report::TPictureObject;
using report::TTextObject;
using report::TVertAlign;

// Makes the text bold; the footer texts switch that off afterwards on the returned copy.
TTextObject HeaderText(double pDbLeft, double pDbTop, double pDbWidth, double pDbHeight,
                       std::string pStText, double pDbSizePx) {
  TTextObject text;
  text.Left = pDbLeft;
  text.Top = pDbTop;
  text.Width = pDbWidth;
  text.Height = pDbHeight;
  text.Text = std::move(pStText);
  text.SizePx = pDbSizePx;
  text.Bold = true;
  return text;
}

// Derives band name and expression from one source name: "QryGnDloge" gives "BandQryGnDloge" and
// "[QryGnDloge.TXT_ERRO]".
TBand BodyBand(const char* pStSource, const char* pStOutline) {
  TBand band;
  band.Name = std::string("Band") + pStSource;
  band.DataSource = pStSource;
  band.Height = 5;
  band.OddRowColor = 0xE9E9E9;  // red, green and blue 233
  band.AllowSplit = true;
  band.OutlineText = pStOutline;
  TTextObject text;
  // Letter is 215.9 mm wide; two margins of 10 mm leave 195.9.
  text.Width = 195.9;
  text.Height = 5;
  text.Text = std::string("[") + pStSource + ".TXT_ERRO]";
  text.SizePx = 13;
  // Entries carry bold tags around their code, so the text has to be read as markup.
  text.HtmlTags = true;
  text.CanGrow = true;
  band.Objects.push_back(text);
  return band;
}

}  // namespace

report::TReportLayout ErrorReportLayout() {
  report::TReportLayout layout;
  layout.Name = "RptErrores";
  // Letter with 10 mm margins is the default page.
  TBand& header = layout.PageHeader;
  header.Name = "PageHeader";
  header.Height = 25;
  header.Objects.push_back(TPictureObject{0, 0, 40, 25, "QryGnEmpre.BMP_REPO"});
  TTextObject name = HeaderText(40, 3, 120, 5, "[QryGnEmpre.NOM_EMPR]", 13);
  name.CanGrow = true;
  header.Objects.push_back(name);
  header.Objects.push_back(HeaderText(110, 8, 50, 4, "NIT: [QryGnEmpre.NIT_EMPR]", 11));
  header.Objects.push_back(HeaderText(40, 12, 120, 4, "[gStTituloReporte]", 11));
  header.Objects.push_back(HeaderText(40, 16, 120, 4, "[gStRptDefinicion]", 11));
  const char* side[] = {"Página: [Page#]", "Fecha: [Date]", "Hora: [Time]"};
  for (int i = 0; i < 3; ++i) {
    // Tops 8, 12 and 16, level with the tax number, title and definition lines.
    TTextObject text = HeaderText(170, 8 + 4 * i, 26, 4, side[i], 8);
    text.VAlign = TVertAlign::Center;
    header.Objects.push_back(text);
  }

  layout.MasterData.push_back(BodyBand("CdsRptErrores", "Errores del proceso"));
  layout.MasterData.push_back(BodyBand("QryGnDloge", "Log de errores del servidor"));

  TBand& footer = layout.PageFooter;
  footer.Name = "PageFooter";
  footer.Height = 4;
  TTextObject program = HeaderText(0, 0, 40, 4, "Velora: [gStNomProg]", 11);
  program.Bold = false;
  program.HAlign = THorzAlign::Right;
  footer.Objects.push_back(program);
  TTextObject user = HeaderText(60, 0, 50, 4, "Usuario: [gStCodUsua]", 11);
  user.Bold = false;
  footer.Objects.push_back(user);
  return layout;
}

// Blanks only decide the choice: a title " X " is returned with its blanks.
std::string ErrorReportTitle(const std::string& pStTituloRpt) {
  return pStTituloRpt.find_first_not_of(" \t\r\n") == std::string::npos ? "Reporte Errores"
                                                                         : pStTituloRpt;
}

TErrorReport::TErrorReport() {
  FQryGnDloge.SetName("QryGnDloge");
  FQryGnDloge.SetProviderName("DtsPGnDloge");
  FQryGnDloge.CreateParam("PSM_COD_EMPR", ftSmallint);
  FQryGnDloge.CreateParam("PIN_RMT_LOGP", ftInteger);
  FQryGnDloge.CreateParam("PST_COD_PROG", ftString);
  FRptErrores.Layout() = ErrorReportLayout();
  FRptErrores.SetDataSource("QryGnDloge", &FQryGnDloge);
}

void TErrorReport::Prepare(int16_t pSmCodigoEmpresa, int32_t pInSessionID,
                           SClientDataSet& pQryGnEmpre, TClientDataSet* pCdsRptErrores,
                           const std::string& pStTitle) {
  FRptErrores.SetDataSource("QryGnEmpre", &pQryGnEmpre);
  FRptErrores.SetDataSource("CdsRptErrores", pCdsRptErrores);
  FQryGnDloge.SetRemoteServer(pQryGnEmpre.RemoteServer());
  FQryGnDloge.Close();
  FQryGnDloge.ParamByName("PSM_COD_EMPR").SetAsSmallInt(pSmCodigoEmpresa);
  FQryGnDloge.ParamByName("PIN_RMT_LOGP").SetAsInteger(pInSessionID);
  FQryGnDloge.ParamByName("PST_COD_PROG").Clear();
  // The fetch comes before the title and the pages, so when it raises, the previous title stays
  // too. The data sources and parameters are by then already those of the new call.
  FQryGnDloge.Open();
  FRptErrores.Title = pStTitle;
  FRptErrores.PrepareReport();
}

}  // namespace velora
