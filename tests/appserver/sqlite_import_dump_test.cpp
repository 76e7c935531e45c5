// The SQLite import against a stored dump of every table after two imports of a small file that
// brings new, updated, unchanged, inactivated and invalid rows: whatever the writer does to be
// fast, what it stores stays the same, value by value and type by type.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "appserver/bulk_sql.hpp"
#include "appserver/clock.hpp"
#include "appserver/password_hasher.hpp"
#include "server_db_fixture.hpp"

namespace ci::server::testing {
namespace {

using Row = std::map<std::string, std::string>;

// The passwords the file brings, so that a hash can be shown as the password it verifies.
const char* kPasswords[] = {"segredo-1", "segredo-2", "site-1"};

Dataset table(const std::vector<std::string>& fields, const std::vector<Row>& rows) {
  std::vector<FieldDef> defs;
  for (const std::string& f : fields) {
    FieldDef d;
    d.name = f;
    d.size = 80;
    if (f == "VRMESUBCONS" || f == "VRPESUBCONS") d.type = FieldType::Float;
    defs.push_back(d);
  }
  Dataset t("cdsConsumidor", defs);
  t.createDataset();
  for (const Row& r : rows) {
    t.append();
    for (const auto& [k, v] : r) {
      if (v.empty()) continue;
      if (k == "VRMESUBCONS" || k == "VRPESUBCONS") {
        t.setValue(k, Value(std::stod(v)));
      } else {
        t.setValue(k, Value(v));
      }
    }
    t.post();
  }
  return t;
}

Row person(std::string client, std::string code, std::string badge) {
  return {{"CDCLIENTE", std::move(client)},
          {"CDCONSUMIDOR", std::move(code)},
          {"NMCONSUMIDOR", "Pessoa " + badge},
          {"CDTIPOCONS", "01"},
          {"CDCCUSCLIE", "ADM"},
          {"CDIDCONSUMID", std::move(badge)}};
}

class SqliteImportDump : public ServerDbTest {
 protected:
  void import(const Dataset& t, const std::string& layout) {
    // The dump names the stored times by their rank, and a time has whole seconds: each import
    // starts in a second after the one the last ended in, however fast the machine is.
    while (nowTimestamp() == lastImportEnded_)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string client = "C001", mode = "S";
    service_->setConsumidor(t, layout, "/tmp/consumidores.txt", client, "t5", "t6", "t7", "t8",
                            "t9", "t10", "t11 %s", "t12 %s", "t13 %s", "0001", mode, "1", "S",
                            false, "ana");
    lastImportEnded_ = nowTimestamp();
  }
  std::string lastImportEnded_;

  // Every table, its rows sorted, each value quoted as SQLite holds it (so a number stored as
  // text shows). Import times become <time N> by rank, hashes the password they verify.
  std::string dump() {
    std::vector<std::string> tables;
    sqliteEachRow(*db_,
                  "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                  "'sqlite_%' ORDER BY name",
                  [&](const SqlRow& r) { tables.emplace_back(r.text[0]); });
    std::vector<std::string> lines;
    for (const std::string& t : tables) {
      std::vector<std::string> cols;
      sqliteEachRow(*db_, "PRAGMA table_info(" + t + ")",
                    [&](const SqlRow& r) { cols.emplace_back(r.text[1]); });
      std::string select, order;
      for (std::size_t c = 0; c < cols.size(); ++c) {
        select += fmt::format("{}quote({})", c ? ", " : "", cols[c]);
        order += fmt::format("{}{}", c ? ", " : "", c + 1);
      }
      lines.push_back("== " + t);
      sqliteEachRow(*db_, fmt::format("SELECT {} FROM {} ORDER BY {}", select, t, order),
                    [&](const SqlRow& r) {
                      std::string line;
                      for (std::size_t c = 0; c < cols.size(); ++c) {
                        line += fmt::format("{}{}={}", c ? " | " : "", cols[c], r.text[c]);
                      }
                      lines.push_back(line);
                    });
    }
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    // Timestamps by rank: each step of the test runs in a second of its own.
    const std::regex stamp("'\\d{4}-\\d\\d-\\d\\d[ T]\\d\\d:\\d\\d:\\d\\d[^']*'");
    std::set<std::string> stamps;
    for (auto it = std::sregex_iterator(all.begin(), all.end(), stamp);
         it != std::sregex_iterator(); ++it)
      stamps.insert(it->str());
    std::map<std::string, std::string> rank;
    for (const std::string& s : stamps) rank[s] = fmt::format("<time {}>", rank.size());
    const std::regex hash("'\\$argon2id\\$[^']*'");
    const auto replaceAll = [](const std::string& text, const std::regex& re, auto shown) {
      std::string out;
      std::size_t at = 0;
      for (auto it = std::sregex_iterator(text.begin(), text.end(), re);
           it != std::sregex_iterator(); ++it) {
        out += text.substr(at, static_cast<std::size_t>(it->position()) - at);
        out += shown(it->str());
        at = static_cast<std::size_t>(it->position() + it->length());
      }
      return out + text.substr(at);
    };
    const std::string result = replaceAll(all, hash, [](const std::string& quoted) {
      const std::string h = quoted.substr(1, quoted.size() - 2);
      for (const char* p : kPasswords) {
        if (verifyPassword(h, p)) return fmt::format("<hash of {}>", p);
      }
      return std::string("<hash of nothing known>");
    });
    return replaceAll(result, stamp, [&](const std::string& s) { return rank[s]; });
  }
};

void nextSecond() {
  const auto now = std::chrono::system_clock::now();
  const auto next = std::chrono::ceil<std::chrono::seconds>(now + std::chrono::milliseconds(1));
  std::this_thread::sleep_until(next + std::chrono::milliseconds(20));
}

TEST_P(SqliteImportDump, storesExactlyWhatTheDumpHolds) {
  // First file, the layout that inactivates absent consumers (000...002 of C001 is absent):
  // every column of this packet is fed; amounts of every shape the general reader takes.
  const std::vector<std::string> wide = {
      "CDCLIENTE",    "CDCONSUMIDOR", "NMCONSUMIDOR", "CDTIPOCONS",    "CDCCUSCLIE",  "NMCCUSCLIE",
      "CDIDCONSUMID", "IDVERSALDCON", "IDVALIDO",     "NRCPFRESPCON",  "CDSENHACONS", "CDSENHASITE",
      "VRLIMDEBCONS", "VRAVIDEBCONS", "VRMAXDEBCONS", "VRLIMCREDCONS", "VRMESUBCONS", "VRPESUBCONS",
      "NRACESSOSITE", "DTNASCCONS",   "DSEMAILCONS",  "NMLOGINCONS",   "DSENDECONS"};
  std::vector<Row> first;
  Row updated = person("C001", "000000000000000000001", "1001");
  updated["NMCONSUMIDOR"] = "Ana Souza Reis com um nome longo demais para a coluna de cinquenta";
  updated["VRLIMDEBCONS"] = "1,005";
  updated["VRMESUBCONS"] = "80";
  updated["CDSENHACONS"] = "segredo-1";
  updated["DTNASCCONS"] = "21/04/1990";
  updated["IDVERSALDCON"] = "N";
  first.push_back(updated);
  Row invalid = person("C001", "000000000000000000002", "");
  invalid["IDVALIDO"] = "N";
  invalid["NMCONSUMIDOR"] = "";
  invalid["VRLIMDEBCONS"] = "não é número";
  // An invalid row keeps its consumer present: 000...002 is not inactivated by it.
  const char* amounts[][4] = {
      // VRLIMDEBCONS, VRAVIDEBCONS, VRMAXDEBCONS, VRLIMCREDCONS
      {"0", "", "-2,5", " 3 "},
      {"0,005", "-0,004", "99,995", "1234567890123,45"},
      {"+7,", ",5", "000012,3400", "-1,005"},
      {"2,675", "-0", "5", "0012"},
  };
  for (int i = 0; i < 4; ++i) {
    Row r = person(i % 2 ? "C002" : "C001", fmt::format("{:010}", 500 - i), fmt::format("90{}", i));
    r["CDCCUSCLIE"] = i % 2 ? "GERAL" : (i == 2 ? "NOVO" : "ADM");
    if (i == 2) {
      r["NMCCUSCLIE"] = "Centro Novo";
      r["CDTIPOCONS"] = "07";
    }
    r["VRLIMDEBCONS"] = amounts[i][0];
    r["VRAVIDEBCONS"] = amounts[i][1];
    r["VRMAXDEBCONS"] = amounts[i][2];
    r["VRLIMCREDCONS"] = amounts[i][3];
    r["VRMESUBCONS"] = i == 1 ? "0.125" : "";
    r["VRPESUBCONS"] = i == 3 ? "12.34565" : "";
    r["NRACESSOSITE"] = i == 0 ? "3,5" : "";
    r["IDVERSALDCON"] = i == 3 ? "N" : "S";
    r["NRCPFRESPCON"] = i == 0 ? "529.982.247-25" : (i == 1 ? "52998224725" : "11111111111");
    r["CDSENHASITE"] = i == 1 ? "site-1" : "";
    r["DTNASCCONS"] = i == 2 ? "29/02/2000" : "";
    r["DSEMAILCONS"] = fmt::format("  pessoa{}@exemplo.com.br  ", i);
    r["NMLOGINCONS"] = "Login Acentuação ção";
    r["DSENDECONS"] = i == 3 ? "Rua \"com\" aspas; e 'apóstrofos'\tfim" : "";
    first.push_back(r);
  }
  Row spaced = person(" C001 ", " 0000000600 ", " 9600 ");
  spaced["CDTIPOCONS"] = " 01 ";
  spaced["IDVERSALDCON"] = " S ";
  first.push_back(spaced);
  first.push_back(invalid);
  nextSecond();
  import(table(wide, first), "0000000001");

  // Second file, a layout that keeps absent consumers and has no balance check flag, a packet of
  // fewer columns: the unchanged consumer is brought again as it is, an updated one changes the
  // columns of the layout only, and a new one gets the defaults of what is missing.
  const std::vector<std::string> narrow = {"CDCLIENTE",    "CDCONSUMIDOR", "NMCONSUMIDOR",
                                           "CDTIPOCONS",   "CDCCUSCLIE",   "CDIDCONSUMID",
                                           "VRLIMDEBCONS", "CDSENHACONS",  "VRMESUBCONS"};
  std::vector<Row> second;
  Row unchanged = person("C002", "0000000499", "901");
  unchanged["CDCCUSCLIE"] = "GERAL";
  unchanged["VRLIMDEBCONS"] = "0,005";
  second.push_back(unchanged);
  Row again = person("C001", "000000000000000000001", "1001");
  again["NMCONSUMIDOR"] = "Ana";
  again["VRLIMDEBCONS"] = "";
  again["VRMESUBCONS"] = "33.3";
  second.push_back(again);
  Row fresh = person("C001", "0000000700", "9700");
  fresh["VRLIMDEBCONS"] = "10";
  fresh["CDSENHACONS"] = "segredo-2";
  second.push_back(fresh);
  nextSecond();
  import(table(narrow, second), "0000000003");

  // Many rows at once, in no order of their keys, then all of them again with other values.
  std::vector<Row> many;
  for (int i = 0; i < 75; ++i) {
    Row r = person(i % 3 ? "C001" : "C002", fmt::format("{:010}", 2000 - i * 7 % 75),
                   fmt::format("8{}", i));
    r["CDCCUSCLIE"] = i % 3 ? "ADM" : "GERAL";
    r["IDVERSALDCON"] = i % 2 ? "S" : "N";
    r["VRLIMDEBCONS"] = i % 4 ? fmt::format("{},{}", i * 13, i % 10) : "";
    r["VRMESUBCONS"] = i % 5 ? fmt::format("{}.25", i) : "";
    r["DSEMAILCONS"] = i % 6 ? fmt::format("m{}@exemplo.com", i) : "";
    r["CDSENHACONS"] = i == 40 ? "segredo-1" : "";
    many.push_back(r);
  }
  nextSecond();
  import(table(wide, many), "0000000002");
  for (std::size_t i = 0; i < many.size(); ++i) {
    Row& r = many[i];
    r["NMCONSUMIDOR"] = fmt::format("Outra {}", i);
    r["VRLIMDEBCONS"] = i % 4 ? "" : "9,99";
    r["DSEMAILCONS"] = "";
    r["IDVERSALDCON"] = "";
    if (i % 2 == 0) r["IDVERSALDCON"] = "S";
  }
  // Rows without a balance check flag are refused by this layout; keep those out.
  std::erase_if(many, [](const Row& r) { return r.at("IDVERSALDCON").empty(); });
  nextSecond();
  import(table(wide, many), "0000000002");

  const std::string got = dump();
  const std::filesystem::path expected =
      std::filesystem::path(CI_SOURCE_DIR) / "tests/data/appserver/sqlite_import_dump.txt";
  if (std::getenv("CI_WRITE_DUMP")) std::ofstream(expected, std::ios::binary) << got;
  std::ifstream in(expected, std::ios::binary);
  ASSERT_TRUE(in) << "no stored dump at " << expected;
  const std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Engines, SqliteImportDump, ::testing::Values(Engine::SQLite), engineName);

}  // namespace
}  // namespace ci::server::testing
