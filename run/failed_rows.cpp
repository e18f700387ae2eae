/*
 * Reads a session's error log and reduces it to a condition selecting the employees named there.
 * SessionLogEntries queries the provider and splits its rows into lines, FailedEmployeeCodes picks
 * out the distinct codes, and FailedRowsCondition puts them in an IN list. Codes stay strings
 * throughout, so "007" and "7" count as two.
 */
#include <velora/framework/sclient_dataset.h>
#include <velora/platform/exceptions.h>
#include <velora/platform/text.h>
#include <velora/run/failed_rows.h>

#include <algorithm>

namespace velora {

std::vector<std::string> SessionLogEntries(SDCOMConnection& pConnection, int16_t pSmCompany,
                                           int32_t pInSessionId, const std::string& pStProgram) {
  SClientDataSet log;
  log.SetRemoteServer(&pConnection);
  log.SetProviderName("DtsPGnDloge");
  log.CreateParam("PSM_COD_EMPR", ftSmallint).SetAsSmallInt(pSmCompany);
  log.CreateParam("PIN_RMT_LOGP", ftInteger).SetAsInteger(pInSessionId);
  log.CreateParam("PST_COD_PROG", ftString).SetAsString(pStProgram);
  log.Open();
  std::vector<std::string> entries;
  for (log.First(); !log.Eof(); log.Next()) {
    const std::string text = log.FieldByName("TXT_ERRO").AsString();
    std::size_t start = 0;
    while (start <= text.size()) {
      // With no further break, find gives npos and min cuts at the text's end; start then passes
      // the size and ends the loop. "a\nb" gives pieces at 0 and 2, then start is 4.
      const std::size_t end = std::min(text.find('\n', start), text.size());
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Trim serves only the blank test; the line is stored with its spaces.
      if (!Trim(line).empty()) entries.push_back(std::move(line));
      start = end + 1;
    }
  }
  return entries;
}

std::string EntryText(const std::string& pStEntry) {
  return ReplaceText(ReplaceText(pStEntry, "<b>", ""), "</b>", "");
}

std::vector<std::string> FailedEmployeeCodes(const std::vector<std::string>& pEntries) {
  std::vector<std::string> codes;
  for (const std::string& entry : pEntries) {
    if (!entry.starts_with("<b>")) continue;
    const std::size_t close = entry.find(":</b>");
    if (close == std::string::npos) continue;
    // In "<b>1007:</b>" the close is found at 7, so four characters from 3 give "1007".
    const std::string code = Trim(entry.substr(3, close - 3));
    if (code.empty() || code.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
  }
  return codes;
}

TQbeCondicion FailedRowsCondition(const std::vector<std::string>& pCodes) {
  // An empty list raises here, so no IN condition is ever built without values.
  if (pCodes.empty()) throw Exception("no hay filas con errores que seleccionar");
  std::vector<Variant> values;
  values.reserve(pCodes.size());
  for (const std::string& code : pCodes) values.emplace_back(code);
  return TQbeCondicion("COD_EMPL", "IN", Variant::ArrayOf(std::move(values)));
}

}  // namespace velora
