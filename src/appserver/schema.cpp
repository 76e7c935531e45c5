#include "appserver/schema.hpp"

#include "appserver/soci_include.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "appserver/clock.hpp"
#include "platform/error.hpp"

namespace ci::server {

namespace {

// One step per version. A step is never changed once shipped: a change of the schema is a new
// step. "{ID}" stands for the dialect's generated key column.
const std::vector<std::vector<std::string>>& steps() {
  static const std::vector<std::vector<std::string>> all = {
      {
          // 1: the registry, the layouts, the branch parameters and the import history.
          "CREATE TABLE SERVERSETTING (NMSETTING VARCHAR(50) PRIMARY KEY,"
          " DSVALOR VARCHAR(200) NOT NULL)",
          "CREATE TABLE FILIAL (CDFILIAL VARCHAR(4) PRIMARY KEY, NMFILIAL VARCHAR(50) NOT NULL)",
          "CREATE TABLE CLIENTE (CDCLIENTE VARCHAR(21) PRIMARY KEY, NRINSJURCLIE VARCHAR(20),"
          " IDTPIJURCLIE VARCHAR(1), NMFANTCLIE VARCHAR(50), CDEXCLIENTE VARCHAR(21))",
          "CREATE INDEX CLIENTE_NRINSJURCLIE ON CLIENTE (NRINSJURCLIE)",
          "CREATE INDEX CLIENTE_CDEXCLIENTE ON CLIENTE (CDEXCLIENTE)",
          "CREATE TABLE CLIENFILIAL (CDCLIENTE VARCHAR(21) NOT NULL REFERENCES CLIENTE,"
          " CDFILIAL VARCHAR(4) NOT NULL REFERENCES FILIAL, CDEXCLIENFIL VARCHAR(21),"
          " PRIMARY KEY (CDCLIENTE, CDFILIAL))",
          "CREATE INDEX CLIENFILIAL_CDEXCLIENFIL ON CLIENFILIAL (CDFILIAL, CDEXCLIENFIL)",
          "CREATE TABLE TIPOCONS (CDTIPOCONS VARCHAR(2) PRIMARY KEY,"
          " NMTIPOCONS VARCHAR(50) NOT NULL)",
          "CREATE TABLE TIPOCONSFILI (CDFILIAL VARCHAR(4) NOT NULL REFERENCES FILIAL,"
          " CDTIPOCONSEX VARCHAR(20) NOT NULL, CDTIPOCONS VARCHAR(2) NOT NULL REFERENCES TIPOCONS,"
          " PRIMARY KEY (CDFILIAL, CDTIPOCONSEX))",
          "CREATE TABLE CCUSCLIE (CDCLIENTE VARCHAR(21) NOT NULL REFERENCES CLIENTE,"
          " CDCCUSCLIE VARCHAR(10) NOT NULL, NMCCUSCLIE VARCHAR(40),"
          " PRIMARY KEY (CDCLIENTE, CDCCUSCLIE))",
          "CREATE TABLE CONSUMIDOR ("
          " CDCLIENTE VARCHAR(21) NOT NULL REFERENCES CLIENTE,"
          " CDCONSUMIDOR VARCHAR(21) NOT NULL,"
          " NMCONSUMIDOR VARCHAR(50) NOT NULL,"
          " VRLIMDEBCONS NUMERIC(15,2), CDPAIS VARCHAR(4), SGESTADO VARCHAR(2),"
          " CDMUNICIPIO VARCHAR(4),"
          " CDTIPOCONS VARCHAR(2) NOT NULL REFERENCES TIPOCONS,"
          " CDCCUSCLIE VARCHAR(10) NOT NULL,"
          " VRAVIDEBCONS NUMERIC(15,2), CDIDCONSUMID VARCHAR(21), CDEXCONSUMID VARCHAR(21),"
          " DSENDECONS VARCHAR(50), NMBAIRCONS VARCHAR(30), NRCEPCONS VARCHAR(15),"
          " NRTELECONS VARCHAR(25), NRRAMAL1CONS VARCHAR(4), NRTELE2CONS VARCHAR(25),"
          " NRRAMAL2CONS VARCHAR(4), NRFAXCONS VARCHAR(25), DSEMAILCONS VARCHAR(50),"
          " VRMESUBCONS NUMERIC(15,2), VRPESUBCONS NUMERIC(9,4),"
          " IDVERSALDCON VARCHAR(1) NOT NULL DEFAULT 'S',"
          " VRDIASUBCONS NUMERIC(15,2), VRMAXCONSMENSAL NUMERIC(15,2), CDVENDEDOR VARCHAR(4),"
          " NRACESSOSITE NUMERIC(20,0), CDSENHASITE VARCHAR(128),"
          " VRMAXCREDCONS NUMERIC(15,2), VRAVICREDCONS NUMERIC(15,2),"
          " VRLIMCREDCONS NUMERIC(15,2), VRMAXDEBCONS NUMERIC(15,2),"
          " DTNASCCONS DATE, NMLOGINCONS VARCHAR(200), NMRESPCONS VARCHAR(50),"
          " NRCPFRESPCON VARCHAR(11), CDSENHACONS VARCHAR(128), NRRGCONSUMID VARCHAR(20),"
          " IDTPVENDACONS VARCHAR(1), NRENDECONS VARCHAR(5), NRCELULARCONS VARCHAR(25),"
          " DSCOMPLENDECONS VARCHAR(100), IDIMPCPFCUPOM VARCHAR(1), IDPERCONSPRODEX VARCHAR(1),"
          " IDCADCONFLIBCON VARCHAR(1), DSREFERENDECONS VARCHAR(2000), IDTPSELMANHA VARCHAR(1),"
          " IDTPSELTARDE VARCHAR(1), IDTPSEALMOCO VARCHAR(1), VRSUBSBASICO NUMERIC(15,2),"
          " IDBLOQSALDFS VARCHAR(1), CDFAMILISALDIMP VARCHAR(3), VRSALDOCREDIMP NUMERIC(15,2),"
          " CDBAIRRO VARCHAR(10),"
          " IDATIVOCONS VARCHAR(1) NOT NULL DEFAULT 'S',"
          " DTINCLUSAO TIMESTAMP NOT NULL, DTALTERACAO TIMESTAMP NOT NULL,"
          " PRIMARY KEY (CDCLIENTE, CDCONSUMIDOR),"
          " FOREIGN KEY (CDCLIENTE, CDCCUSCLIE) REFERENCES CCUSCLIE (CDCLIENTE, CDCCUSCLIE))",
          "CREATE INDEX CONSUMIDOR_CDIDCONSUMID ON CONSUMIDOR (CDIDCONSUMID)",
          "CREATE TABLE LAYOUTIMP (CDLAYOUTIMP VARCHAR(10) PRIMARY KEY,"
          " NMLAYOUTIMP VARCHAR(50) NOT NULL, IDSEPARCAMPO VARCHAR(1) NOT NULL,"
          " IDCARACDELIM VARCHAR(1), IDINACONSARQIMP VARCHAR(1) NOT NULL,"
          " CDFILIAL VARCHAR(4) REFERENCES FILIAL, IDPARALISAIMPARQ VARCHAR(1) NOT NULL,"
          " IDREMOVEZEROESQ VARCHAR(1) NOT NULL)",
          "CREATE TABLE TABLAYOUTIMP (CDLAYOUTIMP VARCHAR(10) NOT NULL REFERENCES LAYOUTIMP,"
          " NRSEQTABELAY INTEGER NOT NULL, NMARQLAYIMP VARCHAR(250),"
          " PRIMARY KEY (CDLAYOUTIMP, NRSEQTABELAY))",
          "CREATE TABLE COLLAYOUTIMP (CDLAYOUTIMP VARCHAR(10) NOT NULL,"
          " NRSEQTABELAY INTEGER NOT NULL, NRSEQCOLULAY INTEGER NOT NULL,"
          " IDFUNARQLAY VARCHAR(3), NRPOSICOLLAY INTEGER NOT NULL, NRTAMCOLLAY INTEGER NOT NULL,"
          " NRCASASDECIM INTEGER NOT NULL, DSDEFACOLLAY VARCHAR(50), IDGERSEQCOLU VARCHAR(1),"
          " IDTDADCOLLAY VARCHAR(1) NOT NULL, IDGERCODCOLU VARCHAR(1), CDFRMTCOLLAY VARCHAR(3),"
          " NMTABELAIMP VARCHAR(30), NMCOLUNAIMP VARCHAR(30) NOT NULL,"
          " DSCONCATESQ VARCHAR(50), DSCONCATDIR VARCHAR(50),"
          " PRIMARY KEY (CDLAYOUTIMP, NRSEQTABELAY, NRSEQCOLULAY),"
          " FOREIGN KEY (CDLAYOUTIMP, NRSEQTABELAY)"
          " REFERENCES TABLAYOUTIMP (CDLAYOUTIMP, NRSEQTABELAY))",
          "CREATE TABLE VALLAYOUTIMP (CDLAYOUTIMP VARCHAR(10) NOT NULL,"
          " NRSEQTABELAY INTEGER NOT NULL, NRSEQVALLAY INTEGER NOT NULL,"
          " NRPOSINIVALLAY INTEGER NOT NULL, NRTAMVALLAY INTEGER NOT NULL,"
          " DSVALVALLAY VARCHAR(300) NOT NULL,"
          " PRIMARY KEY (CDLAYOUTIMP, NRSEQTABELAY, NRSEQVALLAY),"
          " FOREIGN KEY (CDLAYOUTIMP, NRSEQTABELAY)"
          " REFERENCES TABLAYOUTIMP (CDLAYOUTIMP, NRSEQTABELAY))",
          "CREATE TABLE PARAFILIAL (CDFILIAL VARCHAR(4) PRIMARY KEY REFERENCES FILIAL,"
          " DSDEFACOLLAY VARCHAR(30), CDLAYOUTIMP VARCHAR(10) REFERENCES LAYOUTIMP)",
          "CREATE TABLE PARAVEND (CDFILIAL VARCHAR(4) PRIMARY KEY REFERENCES FILIAL,"
          " IDAJUSALDIMPCON VARCHAR(1) NOT NULL DEFAULT 'N',"
          " IDIMPBLOLANCNEG VARCHAR(1) NOT NULL DEFAULT 'N')",
          "CREATE TABLE CLIENTEIMP (CDFILIAL VARCHAR(4) NOT NULL REFERENCES FILIAL,"
          " CDEXCLIENTEIMP VARCHAR(21) NOT NULL, CDCLIENTE VARCHAR(21) NOT NULL REFERENCES CLIENTE,"
          " PRIMARY KEY (CDFILIAL, CDEXCLIENTEIMP))",
          "CREATE TABLE HISTIMPCONS (NRIMPORTACAO {ID}, NMOPERADOR VARCHAR(50) NOT NULL,"
          " DTIMPORTACAO TIMESTAMP NOT NULL, CDLAYOUTIMP VARCHAR(10) NOT NULL,"
          " NMARQLAYIMP VARCHAR(250), CDFILIAL VARCHAR(4), NRSEQTABELAY VARCHAR(20),"
          " NRINSERIDOS INTEGER NOT NULL, NRATUALIZADOS INTEGER NOT NULL,"
          " NRINATIVADOS INTEGER NOT NULL, NRIGNORADOS INTEGER NOT NULL)",
          "CREATE TABLE AJUSALDOPEND (NRAJUSALDO {ID},"
          " NRIMPORTACAO INTEGER NOT NULL REFERENCES HISTIMPCONS,"
          " CDCLIENTE VARCHAR(21) NOT NULL, CDCONSUMIDOR VARCHAR(21) NOT NULL,"
          " VRAJUSALDO NUMERIC(15,2), DTMOVIMENTO DATE NOT NULL,"
          " IDPROCESSADO VARCHAR(1) NOT NULL DEFAULT 'N',"
          " FOREIGN KEY (CDCLIENTE, CDCONSUMIDOR) REFERENCES CONSUMIDOR (CDCLIENTE, CDCONSUMIDOR))",
      },
      {
          // 2: the encoding a layout's files are read in; the layouts stored before it read
          // Windows-1252, as every file was read until then.
          "ALTER TABLE LAYOUTIMP ADD COLUMN IDCODIFARQ VARCHAR(10) NOT NULL DEFAULT '1252'",
      },
      {
          // 3: the client's key of an import, so that a call repeated after a lost answer is
          // answered from the import it repeats instead of importing again, and the count of
          // pending balance adjustments. Imports stored before have no key (NULL, which the
          // unique index allows any number of times) and counted no adjustments here.
          "ALTER TABLE HISTIMPCONS ADD COLUMN CDCHAVEIMP VARCHAR(32)",
          "ALTER TABLE HISTIMPCONS ADD COLUMN NRAJUSTES INTEGER NOT NULL DEFAULT 0",
          "CREATE UNIQUE INDEX HISTIMPCONS_CDCHAVEIMP ON HISTIMPCONS (CDCHAVEIMP)",
      },
      {
          // 4: what an import needs to be undone. HISTIMPCONSANT holds, per import, the keys of
          // the consumers it inserted (IDACAOIMP "I") and the whole row, as it was before, of
          // those it updated ("A") or inactivated ("N"); its columns are CONSUMIDOR's, none of
          // them required, since an inserted consumer keeps only its key. HISTIMPCRIADO holds
          // the consumer types ("T") and cost centres ("C") it created. IDDESFAZIVEL tells the
          // imports that kept them from those stored before; DTDESFEITA is when one was undone.
          "CREATE TABLE HISTIMPCONSANT (NRIMPORTACAO INTEGER NOT NULL,"
          " IDACAOIMP VARCHAR(1) NOT NULL,"
          " CDCLIENTE VARCHAR(21) NOT NULL, CDCONSUMIDOR VARCHAR(21) NOT NULL,"
          " NMCONSUMIDOR VARCHAR(50),"
          " VRLIMDEBCONS NUMERIC(15,2), CDPAIS VARCHAR(4), SGESTADO VARCHAR(2),"
          " CDMUNICIPIO VARCHAR(4), CDTIPOCONS VARCHAR(2), CDCCUSCLIE VARCHAR(10),"
          " VRAVIDEBCONS NUMERIC(15,2), CDIDCONSUMID VARCHAR(21), CDEXCONSUMID VARCHAR(21),"
          " DSENDECONS VARCHAR(50), NMBAIRCONS VARCHAR(30), NRCEPCONS VARCHAR(15),"
          " NRTELECONS VARCHAR(25), NRRAMAL1CONS VARCHAR(4), NRTELE2CONS VARCHAR(25),"
          " NRRAMAL2CONS VARCHAR(4), NRFAXCONS VARCHAR(25), DSEMAILCONS VARCHAR(50),"
          " VRMESUBCONS NUMERIC(15,2), VRPESUBCONS NUMERIC(9,4), IDVERSALDCON VARCHAR(1),"
          " VRDIASUBCONS NUMERIC(15,2), VRMAXCONSMENSAL NUMERIC(15,2), CDVENDEDOR VARCHAR(4),"
          " NRACESSOSITE NUMERIC(20,0), CDSENHASITE VARCHAR(128),"
          " VRMAXCREDCONS NUMERIC(15,2), VRAVICREDCONS NUMERIC(15,2),"
          " VRLIMCREDCONS NUMERIC(15,2), VRMAXDEBCONS NUMERIC(15,2),"
          " DTNASCCONS DATE, NMLOGINCONS VARCHAR(200), NMRESPCONS VARCHAR(50),"
          " NRCPFRESPCON VARCHAR(11), CDSENHACONS VARCHAR(128), NRRGCONSUMID VARCHAR(20),"
          " IDTPVENDACONS VARCHAR(1), NRENDECONS VARCHAR(5), NRCELULARCONS VARCHAR(25),"
          " DSCOMPLENDECONS VARCHAR(100), IDIMPCPFCUPOM VARCHAR(1), IDPERCONSPRODEX VARCHAR(1),"
          " IDCADCONFLIBCON VARCHAR(1), DSREFERENDECONS VARCHAR(2000), IDTPSELMANHA VARCHAR(1),"
          " IDTPSELTARDE VARCHAR(1), IDTPSEALMOCO VARCHAR(1), VRSUBSBASICO NUMERIC(15,2),"
          " IDBLOQSALDFS VARCHAR(1), CDFAMILISALDIMP VARCHAR(3), VRSALDOCREDIMP NUMERIC(15,2),"
          " CDBAIRRO VARCHAR(10), IDATIVOCONS VARCHAR(1),"
          " DTINCLUSAO TIMESTAMP, DTALTERACAO TIMESTAMP,"
          " PRIMARY KEY (NRIMPORTACAO, CDCLIENTE, CDCONSUMIDOR))",
          "CREATE TABLE HISTIMPCRIADO (NRIMPORTACAO INTEGER NOT NULL,"
          " IDTIPOCRIADO VARCHAR(1) NOT NULL, CDCLIENTE VARCHAR(21), CDCODIGO VARCHAR(10) NOT "
          "NULL)",
          "CREATE INDEX HISTIMPCRIADO_NRIMPORTACAO ON HISTIMPCRIADO (NRIMPORTACAO)",
          "ALTER TABLE HISTIMPCONS ADD COLUMN IDDESFAZIVEL VARCHAR(1) NOT NULL DEFAULT 'N'",
          "ALTER TABLE HISTIMPCONS ADD COLUMN DTDESFEITA TIMESTAMP",
      },
      {
          // 5: how the caller's load accounted for the lines of its files: read, loaded as
          // rows, filtered out by the layout's line conditions. NULL for the imports stored
          // before and for callers that do not send it.
          "ALTER TABLE HISTIMPCONS ADD COLUMN NRLINHASLIDAS INTEGER",
          "ALTER TABLE HISTIMPCONS ADD COLUMN NRLINHASCARREG INTEGER",
          "ALTER TABLE HISTIMPCONS ADD COLUMN NRLINHASFILTR INTEGER",
      },
      {
          // 6: of a consumer an import updated or inactivated, HISTIMPCONSANT keeps only what
          // the import changed. NRMASCCOLALT has bit c set (c the column's place among the
          // consumer columns, CDCLIENTE 0) for each column whose value the import changed; that
          // column holds its value from before (NULL there then means it was empty), the other
          // columns stay NULL. IDATIVOCONS and DTALTERACAO are always kept. The rows kept before
          // this step hold the whole row and have no mask (NULL).
          "ALTER TABLE HISTIMPCONSANT ADD COLUMN NRMASCCOLALT BIGINT",
      },
  };
  return all;
}

// Takes the statement by value, so the replacement works on a copy and the shared list keeps its
// placeholders for a later call with another dialect.
std::string forDialect(std::string sql, SqlDialect dialect) {
  // Both texts already contain PRIMARY KEY, so a table using the placeholder must not declare
  // another one. SQLite accepts AUTOINCREMENT only on a column typed exactly INTEGER PRIMARY KEY.
  const std::string id = dialect == SqlDialect::SQLite
                             ? "INTEGER PRIMARY KEY AUTOINCREMENT"
                             : "INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
  // Each search starts again from the beginning, which ends because neither replacement contains
  // the placeholder. A statement without it passes through unchanged.
  for (auto at = sql.find("{ID}"); at != std::string::npos; at = sql.find("{ID}")) {
    // 4 is the length of the placeholder: on SQLite "NRAJUSALDO {ID}," becomes "NRAJUSALDO INTEGER
    // PRIMARY KEY AUTOINCREMENT,".
    sql.replace(at, 4, id);
  }
  return sql;
}

// Asks the catalog instead of trying a SELECT on the table, since a failed statement would be an
// error and, on PostgreSQL, would abort a transaction already open. SOCI errors pass through to
// the callers, which translate them.
bool versionTableExists(Database& db) {
  soci::session& s = db.session();
  int n = 0;
  if (db.dialect() == SqlDialect::SQLite) {
    // SQLite stores the name as written in CREATE TABLE and compares text case-sensitively here,
    // so the literal must be in upper case.
    s << "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'SCHEMAVERSION'",
        soci::into(n);
  } else {
    // PostgreSQL folds unquoted identifiers to lower case, hence the lower-case literal. The
    // filter on current_schema() keeps a table of the same name in another schema from being
    // counted.
    s << "SELECT COUNT(*) FROM information_schema.tables"
         " WHERE table_schema = current_schema() AND table_name = 'schemaversion'",
        soci::into(n);
  }
  return n > 0;
}

}  // namespace

int latestSchemaVersion() { return static_cast<int>(steps().size()); }

// Only reads: a database without the version table is reported as 0 and is left as it was.
int schemaVersion(Database& db) {
  try {
    if (!versionTableExists(db)) return 0;
    int version = 0;
    // MAX over an empty table still returns one row, holding NULL. Without an indicator SOCI would
    // throw on it; with one, the empty table counts as version 0.
    soci::indicator ind = soci::i_ok;
    db.session() << "SELECT MAX(NRVERSAO) FROM SCHEMAVERSION", soci::into(version, ind);
    return ind == soci::i_null ? 0 : version;
  } catch (const soci::soci_error& e) {
    throw DatabaseError(fmt::format("falha ao ler a versão do esquema do banco de dados {}: {}",
                                    db.displayUrl(), e.what()));
  }
}

void migrate(Database& db) {
  soci::session& s = db.session();
  try {
    if (!versionTableExists(db)) {
      // Created ahead of the step transactions, so it can remain, empty, when step 1 fails. The
      // next run then reads version 0 and starts again at step 1.
      s << "CREATE TABLE SCHEMAVERSION (NRVERSAO INTEGER NOT NULL,"
           " DTAPLICACAO VARCHAR(19) NOT NULL)";
    }
    const int current = schemaVersion(db);
    // Checked before any step runs. With a latest version of 2, a database at 3 is refused here;
    // otherwise the loop below would simply find nothing to do and the caller would go on with an
    // unknown schema.
    if (current > latestSchemaVersion()) {
      throw Error(fmt::format(
          "O banco de dados {} está na versão {} do esquema, mais nova que a deste programa ({}): "
          "use a versão do programa que o atualizou.",
          db.displayUrl(), current, latestSchemaVersion()));
    }
    // From version 0 this runs steps 1 and 2; from 1 only step 2, found at index 1; from 2 none.
    for (int v = current + 1; v <= latestSchemaVersion(); ++v) {
      // Rolls back in its destructor unless committed, so an exception in any statement undoes the
      // whole step. Both databases allow CREATE and ALTER TABLE inside a transaction. Steps
      // committed earlier in the loop stay, and a later run resumes after them.
      soci::transaction tr(s);
      for (const std::string& stmt : steps()[static_cast<std::size_t>(v - 1)]) {
        s << forDialect(stmt, db.dialect());
      }
      // A named variable because soci::use keeps a reference to it until the statement has run.
      // The text must fit the 19 characters of DTAPLICACAO, a length PostgreSQL enforces and
      // SQLite does not.
      const std::string now = nowTimestamp();
      // Written in the step's own transaction, so the recorded version and the tables cannot
      // disagree: either both are committed or neither is.
      s << "INSERT INTO SCHEMAVERSION (NRVERSAO, DTAPLICACAO) VALUES (:v, :d)", soci::use(v),
          soci::use(now);
      tr.commit();
    }
  } catch (const soci::soci_error& e) {
    throw DatabaseError(fmt::format("falha ao atualizar o esquema do banco de dados {}: {}",
                                    db.displayUrl(), e.what()));
  }
}

}  // namespace ci::server
