/*
 * Defines the shape of the load's in-memory tables and the numbering of the consumer fields. The
 * tables that mirror server data take their fields from remote_tables, while the consumer table is
 * spelled out here together with its indexes. arFields gives each loadable consumer field a slot
 * number, and fieldSlot() finds that number from a name by binary search, with compareNoCase() as
 * its ordering. The consumer fields and arFields have to be kept in step by hand: a field added to
 * one is not known to the other.
 */
#include "consumer_import/loading/record_model.hpp"

#include "platform/remote_tables.hpp"

namespace ci::import::loading {
std::vector<FieldDef> cdsLayoutFields() { return remote_tables::layoutHeaderFields(); }

std::vector<FieldDef> cdsArquivoFields() { return remote_tables::layoutFileFields(); }

std::vector<FieldDef> cdsDescLayoutFields() { return remote_tables::layoutColumnFields(); }

std::vector<FieldDef> cdsCompArqFields() {
  auto fields = cdsDescLayoutFields();
  // Keeps the first 14 column fields, so the order in which remote_tables lists them decides what
  // this table holds. A list shorter than 14 would be filled up with default-constructed fields
  // rather than fail.
  fields.resize(14);
  return fields;
}

std::vector<FieldDef> cdsValLayoutFields() { return remote_tables::layoutValueFields(); }

// Declares no fields of its own; the load's selection check fetches into this table and asks only
// whether it holds rows.
std::vector<FieldDef> cdsValLayoutCliFields() { return {}; }

std::vector<FieldDef> cdsCodExternoImpFields() { return remote_tables::externalClientCodeFields(); }

// Also declares nothing, yet makeLoadSetup() throws when the table lacks IDIMPBLOLANCNEG, so that
// field has to be in place from elsewhere by the time the setup is made.
std::vector<FieldDef> cdsBuscaParamValorNegFields() { return {}; }

// Every field here has a slot in arFields except NMARQLAYIMP, IDVALIDO and IDMOTIVO, for which
// fieldSlot() answers 0. Many VR amounts are text of 20 characters, while VRMESUBCONS, VRPESUBCONS
// and VRDIASUBCONS are numbers with a display format, so code that handles amounts cannot treat
// them all alike.
std::vector<FieldDef> cdsConsumidorFields() {
  FieldDef login = FieldDef::text("NMLOGINCONS", 200).titled("Código acesso ao site").shown(30);
  return {
      FieldDef::text("CDCLIENTE", 21).titled("Código cliente"),
      FieldDef::text("CDCONSUMIDOR", 21).titled("Código consumidor"),
      FieldDef::text("NMCONSUMIDOR", 50).titled("Nome consumidor"),
      FieldDef::text("VRLIMDEBCONS", 20).titled("Vr. limite saldo déb."),
      FieldDef::text("CDPAIS", 4).titled("País"),
      FieldDef::text("SGESTADO", 2).titled("UF"),
      FieldDef::text("CDMUNICIPIO", 4).titled("Municipio"),
      FieldDef::text("CDTIPOCONS", 2).titled("Tipo de consumidor"),
      FieldDef::text("CDCCUSCLIE", 10).titled("Centro de custo"),
      FieldDef::text("VRAVIDEBCONS", 20).titled("Vr. aviso saldo déb."),
      FieldDef::text("CDIDCONSUMID", 21).titled("Nr. crachá"),
      FieldDef::text("CDEXCONSUMID", 21).titled("Código externo"),
      FieldDef::text("DSENDECONS", 50).titled("Endereço"),
      FieldDef::text("NMBAIRCONS", 30).titled("Bairro"),
      FieldDef::text("NRCEPCONS", 15).titled("Cep"),
      FieldDef::text("NRTELECONS", 25).titled("Telefone residencial"),
      FieldDef::text("NRRAMAL1CONS", 4).titled("Ramal"),
      FieldDef::text("NRTELE2CONS", 25).titled("Telefone comercial"),
      FieldDef::text("NRRAMAL2CONS", 4).titled("Ramal 2"),
      FieldDef::text("NRFAXCONS", 25).titled("Fax"),
      FieldDef::text("DSEMAILCONS", 50).titled("E-mail"),
      FieldDef::number("VRMESUBCONS")
          .sized(0)
          .titled("Saldo Men. Conced. Empresa")
          .formatted("0.00"),
      FieldDef::number("VRPESUBCONS").sized(0).titled("Percentual subsídio").formatted("0%"),
      FieldDef::text("NMARQLAYIMP", 250).titled("Arquivo"),
      FieldDef::text("IDVERSALDCON", 1).titled("Verifica saldo"),
      FieldDef::number("VRDIASUBCONS").sized(0).titled("Vr. diário subsídio").formatted("0.00"),
      FieldDef::text("VRMAXCONSMENSAL", 20).titled("Vr. Máximo Consumo Mensal"),
      FieldDef::text("CDVENDEDOR", 4).titled("Código vendedor"),
      FieldDef::number("NRACESSOSITE").sized(0).titled("Nr. acesso ao site"),
      FieldDef::text("CDSENHASITE", 40).titled("Senha acesso ao site"),
      FieldDef::text("VRMAXCREDCONS", 20).titled("Vr. máx. consumo créd."),
      FieldDef::text("VRAVICREDCONS", 20).titled("Vr. aviso saldo créd."),
      FieldDef::text("VRLIMCREDCONS", 20).titled("Vr. limite saldo créd."),
      FieldDef::text("VRMAXDEBCONS", 20).titled("Vr. máx. consumo déb."),
      FieldDef::dateTime("DTNASCCONS").sized(0).titled("Data nasc."),
      login,
      FieldDef::text("NMRESPCONS", 50).titled("Nome responsável"),
      FieldDef::text("NRCPFRESPCON", 11).titled("Cpf responsável"),
      FieldDef::text("CDSENHACONS", 40).titled("Senha"),
      FieldDef::text("NRRGCONSUMID", 20).titled("Nr. identidade"),
      FieldDef::text("IDTPVENDACONS", 1).titled("Tipo de venda"),
      FieldDef::text("NRENDECONS", 5).titled("Número do endereço residencial"),
      FieldDef::text("NRCELULARCONS", 25).titled("Número do celular"),
      FieldDef::text("DSCOMPLENDECONS", 100).titled("Complemento do endereço"),
      FieldDef::text("IDIMPCPFCUPOM", 1)
          .titled("Imprime automaticamente o CPF/CNPJ do Consumidor no Cupom Fiscal"),
      FieldDef::text("IDPERCONSPRODEX", 1).titled("Permite Consumo de Produto Extra"),
      FieldDef::text("IDCADCONFLIBCON", 1).titled("Cadastro Confimado (Liberado para Consumo)"),
      FieldDef::text("DSREFERENDECONS", 2000).titled("Ponto de Referência"),
      FieldDef::text("IDTPSELMANHA", 1).titled("Lanche Manhã"),
      FieldDef::text("IDTPSELTARDE", 1).titled("Lanche Tarde"),
      FieldDef::text("IDTPSEALMOCO", 1).titled("Almoço"),
      FieldDef::text("IDVALIDO", 1),
      FieldDef::text("IDMOTIVO", 10),
      FieldDef::text("VRSUBSBASICO", 20).titled("Vr. subsídio básico déb."),
      FieldDef::text("IDBLOQSALDFS", 1),
      FieldDef::text("CDFAMILISALDIMP", 3).titled("Família"),
      FieldDef::text("VRSALDOCREDIMP", 20).titled("Saldo Créd. Pessoal"),
      FieldDef::text("CDBAIRRO", 10),
      FieldDef::text("NMCCUSCLIE", 40),
  };
}

// The load command drops the table's indexes and adds these again before it creates the table for
// a run. The order the grid shows is not among them; it is set by field names once the rows are
// in.
std::vector<IndexDef> cdsConsumidorIndexes() {
  return {
      IndexDef{"IndiceCd", {"CDCONSUMIDOR"}, false, false},
      IndexDef{"IndiceId", {"CDIDCONSUMID"}, false, false},
      IndexDef{"IndiceClie", {"CDCLIENTE"}, false, false},
  };
}

// Slots 1 and up must stay in ascending order of character codes, or the binary search misses
// names that are present. Digits sort before letters, which is why NRTELE2CONS stands before
// NRTELECONS. Slot 0 is outside that order and stands for a name that was not found. Inserting a
// name shifts the slot of every name after it, and kFieldSlots must grow with it; a count larger
// than the list would leave empty entries at the end and break the order.
const std::array<std::string_view, kFieldSlots> arFields = {
    "ERRO",
    "CDBAIRRO",
    "CDCCUSCLIE",
    "CDCLIENTE",
    "CDCONSUMIDOR",
    "CDEXCONSUMID",
    "CDFAMILISALDIMP",
    "CDIDCONSUMID",
    "CDMUNICIPIO",
    "CDPAIS",
    "CDSENHACONS",
    "CDSENHASITE",
    "CDTIPOCONS",
    "CDVENDEDOR",
    "DSCOMPLENDECONS",
    "DSEMAILCONS",
    "DSENDECONS",
    "DSREFERENDECONS",
    "DTNASCCONS",
    "IDBLOQSALDFS",
    "IDCADCONFLIBCON",
    "IDIMPCPFCUPOM",
    "IDPERCONSPRODEX",
    "IDTPSEALMOCO",
    "IDTPSELMANHA",
    "IDTPSELTARDE",
    "IDTPVENDACONS",
    "IDVERSALDCON",
    "NMBAIRCONS",
    "NMCCUSCLIE",
    "NMCONSUMIDOR",
    "NMLOGINCONS",
    "NMRESPCONS",
    "NRACESSOSITE",
    "NRCELULARCONS",
    "NRCEPCONS",
    "NRCPFRESPCON",
    "NRENDECONS",
    "NRFAXCONS",
    "NRRAMAL1CONS",
    "NRRAMAL2CONS",
    "NRRGCONSUMID",
    "NRTELE2CONS",
    "NRTELECONS",
    "SGESTADO",
    "VRAVICREDCONS",
    "VRAVIDEBCONS",
    "VRDIASUBCONS",
    "VRLIMCREDCONS",
    "VRLIMDEBCONS",
    "VRMAXCONSMENSAL",
    "VRMAXCREDCONS",
    "VRMAXDEBCONS",
    "VRMESUBCONS",
    "VRPESUBCONS",
    "VRSALDOCREDIMP",
    "VRSUBSBASICO",
};

namespace {

// The table holds capital letters and digits only, so comparing upper-cased character codes
// gives the same order as a case-insensitive collation would.
int compareNoCase(std::string_view entry, std::string_view name) {
  const std::size_t n = std::min(entry.size(), name.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto up = [](char ch) {
      // Only a to z are folded, whatever the locale. The cast to unsigned keeps bytes above 127
      // after the letters; as a signed char, byte 199 would be -57 and sort before them.
      return static_cast<unsigned char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    };
    const unsigned char a = up(entry[i]), b = up(name[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  // All shared characters are equal here, so a name that is the beginning of another sorts first:
  // CDCLI comes before CDCLIENTE.
  if (entry.size() == name.size()) return 0;
  return entry.size() < name.size() ? -1 : 1;
}

}  // namespace

int fieldSlot(std::string_view name) {
  // The search starts at 1 to leave out the ERRO entry, so looking up "ERRO" itself also gives 0,
  // as does an empty name.
  int low = 1, high = kFieldSlots - 1, result = 0;
  while (high >= low) {
    const int middle = (low + high) / 2;
    const int c = compareNoCase(arFields[static_cast<std::size_t>(middle)], name);
    // A negative result means the entry sorts before the name, so the name can only be in the
    // upper half.
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (c == 0) {
        result = middle;
        // Ends the loop after a hit, because high is already middle - 1: a hit at slot 3 leaves
        // low 3 and high 2. Without it the search would go on through the lower half, though
        // result would keep its value as the names are distinct.
        low = middle;
      }
    }
  }
  return result;
}

}  // namespace ci::import::loading
