/*
 * Defines the fields of the load's tables, the indexes of the consumer table and the numbered list
 * of consumer columns that a layout can name. Small builders fill in the FieldDefs, and each field
 * function returns a new list on every call. fieldSlot turns a column name into its position in
 * arFields by binary search, with 0 for a name it does not find. The consumer columns are thus
 * listed twice, in cdsConsumidorFields and in arFields, and a new one that layouts may fill has to
 * go into both.
 */
#include "consumer_import/loading/record_model.hpp"

namespace ci::import::loading {
namespace {

// An omitted title stays empty and an omitted displayWidth stays 0; size is the field's text
// length.
FieldDef text(std::string name, int size, std::string title = {}, int displayWidth = 0) {
  FieldDef f;
  f.name = std::move(name);
  f.type = FieldType::Text;
  f.size = size;
  f.title = std::move(title);
  f.displayWidth = displayWidth;
  return f;
}

// The field still holds data and can be read by name; it differs from a plain text field just in
// being marked not visible.
FieldDef hidden(std::string name, int size) {
  FieldDef f = text(std::move(name), size);
  f.visible = false;
  return f;
}

// Size is 0 because a Float has no text length; displayFormat sets how the value is shown, such as
// "0.00", and not what is stored.
FieldDef number(std::string name, std::string title = {}, std::string displayFormat = {}) {
  FieldDef f;
  f.name = std::move(name);
  f.type = FieldType::Float;
  f.size = 0;
  f.title = std::move(title);
  f.displayFormat = std::move(displayFormat);
  return f;
}

FieldDef dateTime(std::string name, std::string title) {
  FieldDef f;
  f.name = std::move(name);
  f.type = FieldType::DateTime;
  f.size = 0;
  f.title = std::move(title);
  return f;
}

}  // namespace

// makeLoadSetup reads several of the hidden fields by these names. Renaming IDSEPARCAMPO,
// IDCARACDELIM or IDREMOVEZEROESQ makes its look-up fail, whereas losing IDCODIFARQ raises no
// error and makes the files read as Windows-1252.
std::vector<FieldDef> cdsLayoutFields() {
  return {
      text("CDLAYOUTIMP", 10, "Código", 12),
      text("NMLAYOUTIMP", 50, "Nome", 35),
      hidden("IDSEPARCAMPO", 1),
      hidden("IDCARACDELIM", 1),
      hidden("IDINACONSARQIMP", 1),
      text("CDFILIAL", 4, "Filial", 6),
      hidden("IDPARALISAIMPARQ", 1),
      hidden("IDREMOVEZEROESQ", 1),
      hidden("IDCODIFARQ", 10),
  };
}

// One row per file to load. checkSelection and fetchReferenceData take CDLAYOUTIMP and
// NRSEQTABELAY from the first row, so those values serve the whole run.
std::vector<FieldDef> cdsArquivoFields() {
  return {text("NMARQLAYIMP", 250), text("CDLAYOUTIMP", 20), text("NRSEQTABELAY", 20)};
}

// The order matters to cdsCompArqFields, which keeps the first 14 entries: a field inserted before
// NMCOLUNAIMP would push that one out of its list.
std::vector<FieldDef> cdsDescLayoutFields() {
  return {
      text("CDLAYOUTIMP", 10),  text("NRSEQTABELAY", 10), text("IDFUNARQLAY", 3),
      text("NRSEQCOLULAY", 10), number("NRPOSICOLLAY"),   number("NRTAMCOLLAY"),
      number("NRCASASDECIM"),   text("DSDEFACOLLAY", 50), text("IDGERSEQCOLU", 1),
      text("IDTDADCOLLAY", 1),  text("IDGERCODCOLU", 1),  text("CDFRMTCOLLAY", 3),
      text("NMTABELAIMP", 30),  text("NMCOLUNAIMP", 30),  text("DSCONCATESQ", 50),
      text("DSCONCATDIR", 50),
  };
}

std::vector<FieldDef> cdsCompArqFields() {
  auto fields = cdsDescLayoutFields();
  // Of the 16 descriptor fields this drops the last two, DSCONCATESQ and DSCONCATDIR, and ends the
  // list with NMCOLUNAIMP.
  fields.resize(14);
  return fields;
}

// Position and width are text here, unlike the numbers in cdsDescLayoutFields, and go into
// LineCondition as text.
std::vector<FieldDef> cdsValLayoutFields() {
  return {text("CDLAYOUTIMP", 20),    text("NRSEQTABELAY", 20), text("NRSEQVALLAY", 20),
          text("NRPOSINIVALLAY", 20), text("NRTAMVALLAY", 20),  text("DSVALVALLAY", 300)};
}

// No fields are fixed for this table; checkSelection asks only whether it holds rows.
std::vector<FieldDef> cdsValLayoutCliFields() { return {}; }

std::vector<FieldDef> cdsCodExternoImpFields() {
  return {text("CDCLIENTE", 21), text("CDEXCLIENTEIMP", 21)};
}

// No fields are fixed here either, yet makeLoadSetup needs IDIMPBLOLANCNEG, so that field has to
// arrive with the fetched data.
std::vector<FieldDef> cdsBuscaParamValorNegFields() { return {}; }

// Most amounts are text of 20 characters; only VRMESUBCONS, VRPESUBCONS, VRDIASUBCONS and
// NRACESSOSITE are numbers. NMARQLAYIMP, IDVALIDO and IDMOTIVO have no entry in arFields, so
// fieldSlot answers 0 for them and a layout column cannot reach them by slot.
std::vector<FieldDef> cdsConsumidorFields() {
  FieldDef login = text("NMLOGINCONS", 200, "Código acesso ao site", 30);
  return {
      text("CDCLIENTE", 21, "Código cliente"),
      text("CDCONSUMIDOR", 21, "Código consumidor"),
      text("NMCONSUMIDOR", 50, "Nome consumidor"),
      text("VRLIMDEBCONS", 20, "Vr. limite saldo déb."),
      text("CDPAIS", 4, "País"),
      text("SGESTADO", 2, "UF"),
      text("CDMUNICIPIO", 4, "Municipio"),
      text("CDTIPOCONS", 2, "Tipo de consumidor"),
      text("CDCCUSCLIE", 10, "Centro de custo"),
      text("VRAVIDEBCONS", 20, "Vr. aviso saldo déb."),
      text("CDIDCONSUMID", 21, "Nr. crachá"),
      text("CDEXCONSUMID", 21, "Código externo"),
      text("DSENDECONS", 50, "Endereço"),
      text("NMBAIRCONS", 30, "Bairro"),
      text("NRCEPCONS", 15, "Cep"),
      text("NRTELECONS", 25, "Telefone residencial"),
      text("NRRAMAL1CONS", 4, "Ramal"),
      text("NRTELE2CONS", 25, "Telefone comercial"),
      text("NRRAMAL2CONS", 4, "Ramal 2"),
      text("NRFAXCONS", 25, "Fax"),
      text("DSEMAILCONS", 50, "E-mail"),
      number("VRMESUBCONS", "Saldo Men. Conced. Empresa", "0.00"),
      number("VRPESUBCONS", "Percentual subsídio", "0%"),
      text("NMARQLAYIMP", 250, "Arquivo"),
      text("IDVERSALDCON", 1, "Verifica saldo"),
      number("VRDIASUBCONS", "Vr. diário subsídio", "0.00"),
      text("VRMAXCONSMENSAL", 20, "Vr. Máximo Consumo Mensal"),
      text("CDVENDEDOR", 4, "Código vendedor"),
      number("NRACESSOSITE", "Nr. acesso ao site"),
      text("CDSENHASITE", 40, "Senha acesso ao site"),
      text("VRMAXCREDCONS", 20, "Vr. máx. consumo créd."),
      text("VRAVICREDCONS", 20, "Vr. aviso saldo créd."),
      text("VRLIMCREDCONS", 20, "Vr. limite saldo créd."),
      text("VRMAXDEBCONS", 20, "Vr. máx. consumo déb."),
      dateTime("DTNASCCONS", "Data nasc."),
      login,
      text("NMRESPCONS", 50, "Nome responsável"),
      text("NRCPFRESPCON", 11, "Cpf responsável"),
      text("CDSENHACONS", 40, "Senha"),
      text("NRRGCONSUMID", 20, "Nr. identidade"),
      text("IDTPVENDACONS", 1, "Tipo de venda"),
      text("NRENDECONS", 5, "Número do endereço residencial"),
      text("NRCELULARCONS", 25, "Número do celular"),
      text("DSCOMPLENDECONS", 100, "Complemento do endereço"),
      text("IDIMPCPFCUPOM", 1, "Imprime automaticamente o CPF/CNPJ do Consumidor no Cupom Fiscal"),
      text("IDPERCONSPRODEX", 1, "Permite Consumo de Produto Extra"),
      text("IDCADCONFLIBCON", 1, "Cadastro Confimado (Liberado para Consumo)"),
      text("DSREFERENDECONS", 2000, "Ponto de Referência"),
      text("IDTPSELMANHA", 1, "Lanche Manhã"),
      text("IDTPSELTARDE", 1, "Lanche Tarde"),
      text("IDTPSEALMOCO", 1, "Almoço"),
      text("IDVALIDO", 1),
      text("IDMOTIVO", 10),
      text("VRSUBSBASICO", 20, "Vr. subsídio básico déb."),
      text("IDBLOQSALDFS", 1),
      text("CDFAMILISALDIMP", 3, "Família"),
      text("VRSALDOCREDIMP", 20, "Saldo Créd. Pessoal"),
      text("CDBAIRRO", 10),
      text("NMCCUSCLIE", 40),
  };
}

// recreateConsumers deletes the table's indexes and adds these before it creates the dataset. Each
// key must name a field of cdsConsumidorFields.
std::vector<IndexDef> cdsConsumidorIndexes() {
  return {
      IndexDef{"IndiceCd", {"CDCONSUMIDOR"}, false, false},
      IndexDef{"IndiceId", {"CDIDCONSUMID"}, false, false},
      IndexDef{"IndiceClie", {"CDCLIENTE"}, false, false},
  };
}

// Slots from 1 on must stay in ascending character order, digits before letters (NRTELE2CONS comes
// before NRTELECONS), or fieldSlot misses names that are present. "ERRO" stands outside that order
// in slot 0, which the search does not visit. Inserting a name shifts the slot number of every
// later one.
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
    // Folds a to z only, whatever the locale. The unsigned result makes bytes above 0x7F sort
    // after the letters instead of comparing as negative numbers.
    auto up = [](char ch) {
      return static_cast<unsigned char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    };
    const unsigned char a = up(entry[i]), b = up(name[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  // With the common part equal the shorter text comes first, so an empty name sorts before every
  // entry and is not found.
  if (entry.size() == name.size()) return 0;
  return entry.size() < name.size() ? -1 : 1;
}

}  // namespace

// Binary search over slots 1 and up, ignoring case; an unknown name, an empty one and "ERRO"
// itself all give 0. With 56 names, "dscomplendecons" first meets slot 28, NMBAIRCONS, which is
// greater, so high becomes 27; the next middle is 14, which matches.
int fieldSlot(std::string_view name) {
  int low = 1, high = kFieldSlots - 1, result = 0;
  while (high >= low) {
    const int middle = (low + high) / 2;
    const int c = compareNoCase(arFields[static_cast<std::size_t>(middle)], name);
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (c == 0) {
        result = middle;
        // Ends the loop after a match: high is already middle - 1, so low now exceeds it. For slot
        // 14 that leaves low at 14 and high at 13.
        low = middle;
      }
    }
  }
  return result;
}

}  // namespace ci::import::loading
