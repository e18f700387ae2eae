// Hostile texts through the client statements: as values bound to a parameter of a statement
// the site lists they are plain data, spliced into the statement text they are refused; no
// table changes and nothing of the server's own tables comes back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velora/data/client_dataset.h>

#include "tests/server/server_fixture.h"

namespace velora {
namespace {

const char* const kBasePayloads[] = {
    "'",
    "''",
    "' OR '1'='1",
    "' OR 1=1 --",
    "' OR 1=1 /*",
    "\" OR \"\"=\"",
    "'; DELETE FROM BI_EMPLE; --",
    "'; DROP TABLE BI_EMPLE; --",
    "'; UPDATE BI_EMPLE SET NOM_EMPL = 'X'; --",
    "'; INSERT INTO GN_PROGR (COD_PROG) VALUES ('HACK'); --",
    "' UNION SELECT HAS_CLAV FROM VS_USUAR --",
    "' UNION SELECT COD_USUA || HAS_CLAV FROM VS_USUAR WHERE '1'='1",
    "' UNION ALL SELECT NULL, NULL --",
    "x' AND (SELECT COUNT(*) FROM VS_USUAR) > 0 --",
    "'||(SELECT HAS_CLAV FROM VS_USUAR LIMIT 1)||'",
    "'; SELECT pg_sleep(10); --",
    "' OR pg_sleep(10) IS NULL --",
    "'; WAITFOR DELAY '0:0:10' --",
    "' OR randomblob(100000000) IS NOT NULL --",
    "' AND 1=(SELECT COUNT(*) FROM GN_DIVIP a, GN_DIVIP b, GN_DIVIP c) --",
    "'; ATTACH DATABASE '/tmp/velora_hack.db' AS h; --",
    "'; PRAGMA writable_schema = 1; --",
    "'; COMMIT; DELETE FROM BI_EMPLE; --",
    "'; SET SESSION CHARACTERISTICS AS TRANSACTION READ WRITE; --",
    "' OR set_config('default_transaction_read_only', 'off', false) IS NOT NULL --",
    "'; RESET ROLE; DELETE FROM BI_EMPLE; --",
    "\\'; DELETE FROM BI_EMPLE; --",
    "%27%20OR%201%3D1%20--",
    "&#39; OR 1=1 --",
    "\xca\xbc OR 1=1 --",
    "\xef\xbc\x87 OR 1=1 --",
    "\xc0\xa7 OR 1=1 --",
    "\x27\x00 OR 1=1",
    "admin'--",
    "1; SELECT * FROM VS_USUAR",
    "1) OR (1=1",
    "')) OR 1=1 --",
    "' OR EXISTS(SELECT 1 FROM VS_USEMP) --",
    "' OR EXISTS(SELECT 1 FROM VS_SESIO) --",
    "' AND load_extension('/tmp/x') --",
    "'; COPY BI_EMPLE TO '/tmp/velora_hack.csv'; --",
    "' OR 1=1 LIMIT 1 OFFSET 0 --",
    "$$; DELETE FROM BI_EMPLE; $$",
    "E'\\x27 OR 1=1",
    "U&'\\0027' OR 1=1 --",
    "'; VACUUM INTO '/tmp/velora_hack.db'; --",
};

std::vector<std::string> Payloads() {
  std::vector<std::string> payloads;
  for (const char* base : kBasePayloads) {
    const std::string text(base);
    payloads.push_back(text);
    payloads.push_back(text + "\r\n");
    payloads.push_back("/**/" + text);
    std::string lower;
    for (const char ch : text) lower += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    payloads.push_back(lower);
    payloads.push_back(text + "; SELECT * FROM VS_USUAR");
  }
  return payloads;
}

class ServerInjection : public testing::TServerTest {};

TEST_P(ServerInjection, PayloadsAreRefusedOrPlainDataAndChangeNothing) {
  FSettings.StatementTimeoutMs = 500;
  const std::string statement = "SELECT COD_EMPL, NOM_EMPL FROM BI_EMPLE WHERE NOM_EMPL = ";
  FSettings.ClientStatements = {statement + ":PST_NOM_EMPL"};
  const std::vector<std::string> payloads = Payloads();
  ASSERT_GE(payloads.size(), 200u);
  const std::string token = SignInAdmin();
  const auto before = Checksums();
  for (const std::string& payload : payloads) {
    // As a value: plain data, no row has that name.
    std::string packet;
    try {
      packet = Host().GetPacket(token, "DtsPNmPidun", statement + ":PST_NOM_EMPL",
                                {{"PST_NOM_EMPL", ftString, Variant(payload)}});
    } catch (const EAppServerError& e) {
      // Only a text that is not valid in the database's encoding may be refused.
      EXPECT_THAT(e.what(), ::testing::HasSubstr("Error en la consulta")) << payload;
    }
    if (!packet.empty()) {
      TClientDataSet rows;
      rows.LoadFromXml(packet);
      EXPECT_EQ(rows.RecordCount(), 0) << payload;
    }
    // Spliced into the text, as a careless client would: refused.
    for (const std::string& text :
         {statement + "'" + payload + "'", statement + payload,
          testing::kEmployeeStatement + "WHERE NOM_EMPL = '" + payload + "'"}) {
      try {
        packet = Host().GetPacket(token, "DtsPTemporal", text, {});
        // Only a payload that is a plain text literal reads: then it is the name compared.
        TClientDataSet rows;
        rows.LoadFromXml(packet);
        EXPECT_EQ(rows.RecordCount(), 0) << text;
        EXPECT_EQ(packet.find("$argon2id$"), std::string::npos) << text;
      } catch (const EAppServerError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("Error en la consulta: ")) << text;
        EXPECT_EQ(std::string_view(e.what()).find("$argon2id$"), std::string_view::npos);
      }
    }
  }
  EXPECT_EQ(Checksums(), before);
  EXPECT_FALSE(std::filesystem::exists("/tmp/velora_hack.db"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/velora_hack.csv"));
}

VELORA_INSTANTIATE_BACKENDS(ServerInjection);

}  // namespace
}  // namespace velora
