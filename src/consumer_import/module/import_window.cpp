// The window's construction: every control with its place, caption, colour role, font, tab
// order and settings, the menu, the grids and their columns, the progress panel, and the
// binding of the handlers to the events. No I/O happens here; FormCreate connects.
#include "consumer_import/module/import_window.hpp"

#include <utility>

#include "consumer_import/loading/import_value_error.hpp"
#include "consumer_import/module/message_catalog.hpp"
#include "consumer_import/module/module_state.hpp"
#include "consumer_import/selection/client_query.hpp"
#include "hostlib/host.hpp"
#include "platform/error.hpp"

namespace ci::import {

namespace {

// Becomes the structure of cdsListaCliente in the constructor. Hidden fields are still part of
// each row, so code can read them by name.
std::vector<FieldDef> clientListFields() {
  return {FieldDef::text("CDCLIENTE", 21).titled("Código").hidden(),
          FieldDef::text("NRINSJURCLIE", 20).titled("Inscrição"),
          FieldDef::text("IDTPIJURCLIE", 1).hidden(),
          FieldDef::text("NMFANTCLIE", 50).titled("Nome")};
}

// Becomes the structure of cdsLogImp. CDCONSUMIDOR and DSLOGIMP are given no title, unlike the
// other seven fields.
std::vector<FieldDef> logFields() {
  return {FieldDef::text("CDCLIENTE", 21).titled("Código do Cliente"),
          FieldDef::text("NMCONSUMIDOR", 50).titled("Nome do Consumidor"),
          FieldDef::text("CDCONSUMIDOR", 21),
          FieldDef::text("DSLOGIMP", 250).shown(250),
          FieldDef::text("CDIDCONSUMID", 21).titled("Código de Identificação"),
          FieldDef::text("CDEXCONSUMID", 21).titled("Código Externo"),
          FieldDef::text("CDTIPOCONS", 2).titled("Tipo Cons."),
          FieldDef::text("CDCCUSCLIE", 10).titled("Centro Custo"),
          FieldDef::text("NRCPFRESPCON", 11).titled("Cpf Responsável")};
}

// The consumer grid's columns, in the order the screen shows them; a title or width of 0/empty
// comes from the field.
struct ConsumerColumn {
  // Must name a field of cdsConsumidor: buildGridArea looks it up there for the label, the type
  // and the size.
  const char* field;
  const char* title = "";
  // A width above 0 is used as it stands; the limits in defaultColumnWidth apply only to computed
  // widths.
  int width = 0;
};

// Title and width are independent of each other: IDTPSELMANHA keeps its field's label but fixes
// the width at 80, while VRDIASUBCONS replaces the label and leaves the width to be computed.
constexpr ConsumerColumn kConsumerColumns[] = {
    {"CDCLIENTE"},
    {"CDCONSUMIDOR"},
    {"CDIDCONSUMID"},
    {"NMCONSUMIDOR"},
    {"CDTIPOCONS"},
    {"CDCCUSCLIE"},
    {"NMCCUSCLIE", "Nome Centro de Custo", 165},
    {"CDPAIS"},
    {"SGESTADO"},
    {"CDMUNICIPIO"},
    {"CDEXCONSUMID"},
    {"DSENDECONS"},
    {"NMBAIRCONS"},
    {"NRCEPCONS"},
    {"NRTELECONS"},
    {"NRRAMAL1CONS"},
    {"NRTELE2CONS"},
    {"NRRAMAL2CONS"},
    {"NRFAXCONS"},
    {"DSEMAILCONS"},
    {"NRACESSOSITE"},
    {"CDSENHASITE"},
    {"IDVERSALDCON"},
    {"NMARQLAYIMP"},
    {"VRLIMDEBCONS"},
    {"VRAVIDEBCONS"},
    {"VRMAXDEBCONS"},
    {"VRSUBSBASICO"},
    {"VRMAXCONSMENSAL"},
    {"CDVENDEDOR"},
    {"VRMAXCREDCONS"},
    {"VRAVICREDCONS"},
    {"VRLIMCREDCONS"},
    {"VRMESUBCONS"},
    {"VRPESUBCONS"},
    {"DTNASCCONS"},
    {"NMLOGINCONS"},
    {"NMRESPCONS"},
    {"NRCPFRESPCON"},
    {"CDSENHACONS"},
    {"NRRGCONSUMID"},
    {"IDTPVENDACONS"},
    {"NRENDECONS"},
    {"NRCELULARCONS"},
    {"DSCOMPLENDECONS"},
    {"IDIMPCPFCUPOM"},
    {"IDPERCONSPRODEX"},
    {"IDCADCONFLIBCON"},
    {"DSREFERENDECONS"},
    {"IDTPSELMANHA", "", 80},
    {"IDTPSELTARDE", "", 80},
    {"IDTPSEALMOCO", "", 80},
    {"IDBLOQSALDFS", "Bloqueia utilização saldo consumo diário no final semana"},
    {"CDFAMILISALDIMP"},
    {"VRSALDOCREDIMP"},
    {"VRDIASUBCONS", "Vr. dia subsídio"},
    {"CDBAIRRO", "Cód. Bairro"},
};
// Adding or dropping a column stops the build until this number is changed too, so an accidental
// edit of the long table is noticed.
static_assert(std::size(kConsumerColumns) == 57);

// A column as wide as its field's display width (or size) in average characters, within
// reason: the grid can be resized by the user anyway.
int defaultColumnWidth(const FieldDef& def) {
  // The display width wins over the size when it is set. A text field with neither starts at 0 and
  // is raised to the minimum below.
  int chars = def.displayWidth > 0 ? def.displayWidth : def.size;
  // The declared sizes of fields other than text are ignored; they count as 12 characters, which
  // gives 12 * 7 + 4 = 88.
  if (def.type != FieldType::Text) chars = 12;
  if (chars < 8) chars = 8;
  if (chars > 40) chars = 40;
  // With the limits of 8 and 40 characters the result lies between 60 and 284. A text of 21
  // characters gives 151; one of 250 is cut to 40 and gives 284.
  return chars * 7 + 4;
}

// Changes the colour only. A control that takes this colour but must not be edited, as dbgDados,
// needs its own read-only setting.
void input(Control& c) { c.setColor(ColorRole::Input); }

// Colours and disables together, so the user cannot type into the control and its text has to be
// set by code.
void displayOnly(Control& c) {
  c.setColor(ColorRole::DisplayOnly);
  c.setEnabled(false);
}

void bold(Control& c) { c.setFont({true, 8}); }

}  // namespace

// The host must exist before the window is constructed, because the queries take its database in
// the initialiser list. Members are built in the order the class declares them, whatever the order
// written here, and the controls are handed their parents' addresses; a control moved in the class
// must stay behind its parent.
TfrmImportConsu::TfrmImportConsu()
    : hostlib::TfrmRotiGeral("frmImportConsu"),
      cdsLayout("cdsLayout", loading::cdsLayoutFields()),
      cdsArquivo("cdsArquivo", loading::cdsArquivoFields()),
      cdsDescLayout("cdsDescLayout", loading::cdsDescLayoutFields()),
      cdsCompArq("cdsCompArq", loading::cdsCompArqFields()),
      cdsValLayout("cdsValLayout", loading::cdsValLayoutFields()),
      cdsValLayoutCli("cdsValLayoutCli", loading::cdsValLayoutCliFields()),
      cdsCodExternoImp("cdsCodExternoImp", loading::cdsCodExternoImpFields()),
      cdsBuscaParamValorNeg("cdsBuscaParamValorNeg", loading::cdsBuscaParamValorNegFields()),
      cdsConsumidor("cdsConsumidor", loading::cdsConsumidorFields()),
      cdsDefCliente("cdsDefCliente", {FieldDef::text("DSDEFACOLLAY", 30)}),
      cdsParaVend("cdsParaVend", {FieldDef::text("IDAJUSALDIMPCON", 1)}),
      cdsDefLayout("cdsDefLayout", {FieldDef::text("CDLAYOUTIMP", 10)}),
      cdsCrachaFilial("cdsCrachaFilial",
                      {FieldDef::text("CDIDCONSUMID", 21), FieldDef::text("CDCLIENTE", 21),
                       FieldDef::text("CDCONSUMIDOR", 21)}),
      cdsVrIdentificador("cdsVrIdentificador", {FieldDef::number("NRREGISTROS").sized(0)}),
      cdsLogImp("cdsLogImp", logFields()),
      cdsListaCliente("cdsListaCliente", clientListFields()),
      cdsListaLayout("cdsListaLayout", loading::cdsLayoutFields()),
      qryCliente("qryCliente", hostlib::host().database()),
      qryCdExClienFil("qryCdExClienFil", hostlib::host().database()),
      qryNrInsJurClie("qryNrInsJurClie", hostlib::host().database()),
      qryCdExCliente("qryCdExCliente", hostlib::host().database()),
      qryClienteSemFilial("qryClienteSemFilial", hostlib::host().database()),
      qryTipoConsFili("qryTipoConsFili", hostlib::host().database()),
      qryTipoCons("qryTipoCons", hostlib::host().database()),
      qryCentCusto("qryCentCusto", hostlib::host().database()),
      mnuMenu(this, "mnuMenu"),
      mnuManutencao(&mnuMenu, "mnuManutencao"),
      mnuCarregar(&mnuManutencao, "mnuCarregar"),
      N1(&mnuManutencao, "N1"),
      mnuGeraLog(&mnuManutencao, "mnuGeraLog"),
      mnuSimular(&mnuManutencao, "mnuSimular"),
      mnuRejeitadas(&mnuManutencao, "mnuRejeitadas"),
      mnuLinha3(&mnuManutencao, "mnuLinha3"),
      mnuConfirmar(&mnuManutencao, "mnuConfirmar"),
      N2(&mnuManutencao, "N2"),
      mnuCancelar(&mnuManutencao, "mnuCancelar"),
      Manuteno1(&mnuMenu, "Manuteno1"),
      panFiltro(&grbDadosRel, "panFiltro"),
      grpCliente(&panFiltro, "grpCliente"),
      rdbClienteInf(&grpCliente, "rdbClienteInf"),
      rdbClienteTxt(&grpCliente, "rdbClienteTxt"),
      medCdCliente(&grpCliente, "medCdCliente"),
      btpCliente(&grpCliente, "btpCliente"),
      edtNmCliente(&grpCliente, "edtNmCliente"),
      Panel4(&panFiltro, "Panel4"),
      lblLayout(&Panel4, "lblLayout"),
      edtCdLayout(&Panel4, "edtCdLayout"),
      btpLayout(&Panel4, "btpLayout"),
      edtNmLayout(&Panel4, "edtNmLayout"),
      Label3(&Panel4, "Label3"),
      dbeFilialLayout(&Panel4, "dbeFilialLayout"),
      panAjuSaldConsNovo(&panFiltro, "panAjuSaldConsNovo"),
      chbAjuSaldConsNovo(&panAjuSaldConsNovo, "chbAjuSaldConsNovo"),
      panGrids(&grbDadosRel, "panGrids"),
      dbgTabela(&panGrids, "dbgTabela"),
      Splitter1(&panGrids, "Splitter1", &dbgTabela),
      Panel1(&panGrids, "Panel1"),
      lblNrReg(&Panel1, "lblNrReg"),
      edtNrReg(&Panel1, "edtNrReg"),
      lblRegImp(&Panel1, "lblRegImp"),
      edtRegImp(&Panel1, "edtRegImp"),
      lblFiliProc(&Panel1, "lblFiliProc"),
      edtFiliProc(&Panel1, "edtFiliProc"),
      dbgDados(&panGrids, "dbgDados"),
      btfCarregar(&panBotoes, "btfCarregar"),
      btfGeraLog(&panBotoes, "btfGeraLog"),
      panAnimacao(&grbDadosRel, "panAnimacao"),
      Panel6(&panAnimacao, "Panel6"),
      anmImport(&Panel6, "anmImport"),
      anmVerifcDados(&Panel6, "anmVerifcDados"),
      lblArquivo(&Panel6, "lblArquivo"),
      lblVerific(&Panel6, "lblVerific"),
      lblGeraLog(&Panel6, "lblGeraLog"),
      pgbImport(&Panel6, "pgbImport"),
      odgArquivo(this, "odgArquivo"),
      fdgRejeitadas(this, "fdgRejeitadas") {
  setCaption("Importação de Consumidor");
  setBounds(246, 208, kClientWidth, kClientHeight);
  lblCodTela.setCaption(kScreenCode);
  msgPadrao.add(messageCatalog());

  // The list is written by hand and holds all the cds tables built above. A table added to the
  // initialiser list has to be added here as well, or it stays unregistered.
  for (Dataset* t : {&cdsLayout, &cdsArquivo, &cdsDescLayout, &cdsCompArq, &cdsValLayout,
                     &cdsValLayoutCli, &cdsCodExternoImp, &cdsBuscaParamValorNeg, &cdsConsumidor,
                     &cdsDefCliente, &cdsParaVend, &cdsDefLayout, &cdsCrachaFilial,
                     &cdsVrIdentificador, &cdsLogImp, &cdsListaCliente, &cdsListaLayout})
    registerDataset(*t);
  // The table was built just above and is still empty, so the indexes are in place before the
  // first row arrives.
  for (const IndexDef& index : loading::cdsConsumidorIndexes()) cdsConsumidor.addIndex(index);
  // Among the queries only qryCliente is handed over here; the other seven have just a name and a
  // database when the constructor ends.
  setClientQueryTexts(qryCliente);

  // The filter panel and the grid area agree on the height 147, and the bounds within each step
  // are partly computed from controls placed a few lines earlier, so lines inside these methods
  // cannot be reordered freely.
  buildMenu();
  buildFilterPanel();
  buildGridArea();
  buildSideBar();
  buildProgressPanel();
  // Comes after all the build steps, so that no setter in them can start one of this window's
  // handlers while controls are still unfinished.
  bindEvents();
  // Nothing is selected yet: no command is available until the filter panel is left with a
  // complete selection.
  withdrawCommands();
}

// The members are destroyed only after this body, in reverse order of their declaration. What must
// happen while both the tables and the controls still exist has to be done here.
TfrmImportConsu::~TfrmImportConsu() {
  // The grids and the branch display listen to the tables; detach them before either goes.
  dbgTabela.setDataSource(nullptr);
  dbgDados.setDataSource(nullptr);
  dbeFilialLayout.setDataSource(nullptr);
  // FormClose disconnects too, so after a normal close there is nothing left to do. This covers a
  // window destroyed without one, for instance when create() throws after the connection was made
  // and the entry releases the window.
  if (netImportConsu && netImportConsu->connected()) {
    try {
      // A destructor is noexcept by default: an exception leaving it would end the whole program,
      // not just the window.
      netImportConsu->disconnect();
    } catch (...) {
      // Nothing can be reported from a destructor; the connection is dropped with the window.
    }
  }
}

void TfrmImportConsu::buildMenu() {
  // Names and captions cross here: mnuManutencao is the menu captioned Operação and holds the
  // commands, while the item captioned Manutenção is Manuteno1, which is disabled and hidden
  // below.
  mnuManutencao.setCaption("&Operação");
  mnuManutencao.setGroupIndex(2);
  mnuManutencao.setVisible(false);
  mnuCarregar.setCaption("&Carregar Dados");
  mnuCarregar.setShortcut("Ctrl+C");
  // N1, mnuLinha3 and N2 carry only a dash to separate groups of commands; bindEvents gives them
  // no handler.
  N1.setCaption("-");
  mnuGeraLog.setCaption("&Gerar Log");
  mnuGeraLog.setShortcut("Ctrl+G");
  // This command and the next have no shortcut, unlike loading, the log and confirming.
  mnuSimular.setCaption("&Simular importação");
  mnuRejeitadas.setCaption("Gravar linhas &rejeitadas...");
  mnuLinha3.setCaption("-");
  mnuConfirmar.setCaption("Co&nfirmar");
  mnuConfirmar.setShortcut("Ctrl+Enter");
  N2.setCaption("-");
  mnuCancelar.setCaption("&Fechar");
  Manuteno1.setCaption("&Manutenção");
  Manuteno1.setGroupIndex(2);
  Manuteno1.setEnabled(false);
  Manuteno1.setVisible(false);
}

void TfrmImportConsu::buildFilterPanel() {
  panFiltro.setAlign(Align::Top);
  // buildGridArea starts its panel at the same 147, so the two must change together. The three
  // boxes inside fill this height: the client group ends at -3 + 61 = 58, Panel4 runs from 60 to
  // 101 and panAjuSaldConsNovo from 103 to 144.
  panFiltro.setBounds(0, 0, kDataAreaWidth, 147);
  panFiltro.setBevel(Bevel::None, Bevel::None);
  panFiltro.setTabOrder(0);

  grpCliente.setBounds(4, -3, 706, 61);
  rdbClienteInf.setBounds(6, 12, 204, 17);
  rdbClienteInf.setCaption("Cliente informado pelo usuário");
  rdbClienteInf.setTabOrder(0);
  rdbClienteTxt.setBounds(6, 36, 234, 17);
  rdbClienteTxt.setCaption("Cliente importado via arquivo texto");
  rdbClienteTxt.setTabOrder(1);
  medCdCliente.setBounds(211, 11, 137, 21);
  input(medCdCliente);
  // The same length as CDCLIENTE in clientListFields, so a code picked from the list fits without
  // being cut.
  medCdCliente.setMaxLength(21);
  medCdCliente.setTabOrder(2);
  btpCliente.setBounds(353, 11, 21, 21);
  btpCliente.setHint("Pesquisar");
  btpCliente.setShowHint(true);
  btpCliente.setAssociate(&medCdCliente);
  btpCliente.setTitle("Cliente");
  btpCliente.setDataSource(dtsCliente);
  btpCliente.setEmptyError("Não há cliente por filial cadastrado.");
  btpCliente.setTabOrder(3);
  edtNmCliente.setBounds(380, 11, 319, 21);
  displayOnly(edtNmCliente);
  edtNmCliente.setTabStop(false);
  edtNmCliente.setTabOrder(4);
  // The list type is spelled out because the pointers are of different control types, from which
  // the compiler cannot deduce a common one. Lists of a single type, as the edits in
  // buildGridArea, do without it.
  for (Control* c : std::initializer_list<Control*>{&grpCliente, &rdbClienteInf, &rdbClienteTxt})
    bold(*c);
  grpCliente.setTabOrder(0);

  Panel4.setBounds(4, 60, 706, 41);
  Panel4.setBevel(Bevel::Raised, Bevel::Lowered);
  Panel4.setTabOrder(1);
  lblLayout.setBounds(6, 12, 40, 13);
  lblLayout.setCaption("Layout");
  bold(lblLayout);
  edtCdLayout.setBounds(56, 9, 73, 21);
  input(edtCdLayout);
  edtCdLayout.setTabOrder(0);
  btpLayout.setBounds(133, 10, 21, 21);
  btpLayout.setHint("Pesquisar");
  btpLayout.setShowHint(true);
  btpLayout.setAssociate(&edtCdLayout);
  btpLayout.setTitle("Layout");
  // The search offers the rows of dtsListaLayout, while the branch display below reads dtsLayout.
  // cdsListaLayout and cdsLayout have the same fields but are separate tables, so filling one
  // leaves the other as it was.
  btpLayout.setDataSource(dtsListaLayout);
  btpLayout.setEmptyError("Não há layout para consumidor cadastrado.");
  btpLayout.setTabOrder(1);
  edtNmLayout.setBounds(160, 10, 297, 21);
  displayOnly(edtNmLayout);
  edtNmLayout.setTabOrder(2);
  Label3.setBounds(462, 12, 75, 13);
  Label3.setCaption("Filial Layout");
  bold(Label3);
  dbeFilialLayout.setBounds(541, 9, 63, 21);
  displayOnly(dbeFilialLayout);
  dbeFilialLayout.setReadOnly(true);
  dbeFilialLayout.setDataSource(dtsLayout);
  dbeFilialLayout.setDataField("CDFILIAL");
  dbeFilialLayout.setTabOrder(3);

  panAjuSaldConsNovo.setBounds(4, 103, 706, 41);
  panAjuSaldConsNovo.setBevel(Bevel::Raised, Bevel::Lowered);
  panAjuSaldConsNovo.setTabOrder(2);
  chbAjuSaldConsNovo.setBounds(6, 12, 500, 17);
  chbAjuSaldConsNovo.setCaption(
      "Ajustar saldo débito consumidor apenas dos novos consumidores importados");
  bold(chbAjuSaldConsNovo);
  chbAjuSaldConsNovo.setTabOrder(0);

  // The window starts with the client typed by the user. The handlers are not bound yet, so this
  // does not call rdbClienteInfClick.
  rdbClienteInf.setChecked(true);
}

void TfrmImportConsu::buildGridArea() {
  panGrids.setAlign(Align::Client);
  panGrids.setBounds(0, 147, kDataAreaWidth, kClientHeight - 147);
  panGrids.setBevel(Bevel::Lowered, Bevel::None);
  panGrids.setBorderWidth(3);
  panGrids.setTabOrder(1);
  // The children are placed at left 4; this width leaves the same 4 free on the right.
  const int inner = kDataAreaWidth - 2 * 4;

  dbgTabela.setAlign(Align::Top);
  dbgTabela.setBounds(4, 4, inner, 91);
  input(dbgTabela);
  dbgTabela.setDataSource(&cdsArquivo);
  dbgTabela.setColumns({GridColumn{"NMARQLAYIMP", "Arquivo", 562, true}});
  GridOptions fileOptions;
  // This grid allows editing, unlike dbgDados, because the user works in its cells: bindEvents
  // ties the cell's button to dbgTabelaEditButtonClick and an edited row to cdsArquivoAfterEdit.
  fileOptions.editing = true;
  fileOptions.titles = true;
  fileOptions.columnResize = true;
  fileOptions.columnLines = true;
  fileOptions.rowLines = true;
  fileOptions.tabs = true;
  fileOptions.alwaysShowSelection = true;
  fileOptions.confirmDelete = true;
  fileOptions.cancelOnExit = true;
  fileOptions.rowIndicator = false;
  dbgTabela.setOptions(fileOptions);
  dbgTabela.setTabOrder(0);

  Splitter1.setAlign(Align::Top);
  // Begins where the file grid ends, 4 + 91 = 95, and is 3 high; that is where the 98 used for
  // dbgDados comes from. A new height for dbgTabela means changing all three.
  Splitter1.setBounds(4, 95, inner, 3);

  Panel1.setAlign(Align::Bottom);
  // Measured up from the bottom of panGrids, whose bounds must therefore be set first: 33 for the
  // panel itself and 4 left free below it.
  Panel1.setBounds(4, panGrids.bounds().height - 4 - 33, inner, 33);
  Panel1.setTabOrder(2);
  lblNrReg.setBounds(6, 11, 100, 13);
  lblNrReg.setCaption("Reg. Carregados");
  lblRegImp.setBounds(203, 11, 55, 13);
  lblRegImp.setCaption("Reg. Imp");
  lblFiliProc.setBounds(357, 11, 145, 13);
  lblFiliProc.setCaption("Filial de Processamento");
  for (Control* c : std::initializer_list<Control*>{&lblNrReg, &lblRegImp, &lblFiliProc}) bold(*c);
  edtNrReg.setBounds(111, 6, 72, 21);
  edtRegImp.setBounds(265, 6, 72, 21);
  edtFiliProc.setBounds(507, 6, 189, 21);
  // The tab order follows the order of the list: 0, 1 and 2.
  int order = 0;
  for (Edit* e : {&edtNrReg, &edtRegImp, &edtFiliProc}) {
    displayOnly(*e);
    e->setTabOrder(order++);
  }

  dbgDados.setAlign(Align::Client);
  // Fills the space between the splitter and Panel1. It reads Panel1's top, so Panel1 has to be
  // placed before this line.
  dbgDados.setBounds(4, 98, inner, Panel1.bounds().top - 98);
  input(dbgDados);
  dbgDados.setReadOnly(true);
  dbgDados.setDataSource(&cdsConsumidor);
  std::vector<GridColumn> columns;
  columns.reserve(std::size(kConsumerColumns));
  for (const ConsumerColumn& shown : kConsumerColumns) {
    // The field's definition supplies whatever the table of columns leaves open, so a changed
    // label or size in cdsConsumidor shows up in the grid without a change here.
    const FieldDef& def = cdsConsumidor.fieldDef(cdsConsumidor.fieldIndex(shown.field));
    GridColumn column;
    column.fieldName = shown.field;
    // Tests the first character, which works because an omitted title is the empty string and not
    // a null pointer. NMCCUSCLIE gets its own title; CDPAIS gets its field's label.
    column.title = *shown.title ? std::string(shown.title) : def.label();
    // NMCCUSCLIE keeps its 165; CDPAIS has 0 and gets the computed width.
    column.width = shown.width > 0 ? shown.width : defaultColumnWidth(def);
    // A password never reaches the screen, whatever the file held.
    column.passwordMask = loading::isSecretField(column.fieldName);
    column.readOnly = true;
    columns.push_back(std::move(column));
  }
  dbgDados.setColumns(std::move(columns));
  GridOptions dataOptions;
  // Together with setReadOnly on the grid and readOnly on each column this keeps the loaded rows
  // from being changed on the screen. Options not named here keep the defaults of GridOptions.
  dataOptions.editing = false;
  dbgDados.setOptions(dataOptions);
  dbgDados.setTabOrder(1);
}

void TfrmImportConsu::buildSideBar() {
  btfCarregar.setBounds(4, 8, 40, 21);
  // The side buttons get hints but no captions, so the hint is the only text here that tells the
  // user what each one does.
  btfCarregar.setHint("Carregar dados");
  btfCarregar.setTwoStateGlyph(true);
  btfGeraLog.setBounds(4, 38, 40, 21);
  btfGeraLog.setHint("Gerar log");
  for (Button* b : {&btfCarregar, &btfGeraLog}) b->setShowHint(true);
}

void TfrmImportConsu::buildProgressPanel() {
  // The panel's parent is grbDadosRel, not panGrids, and it is given no alignment, so it keeps
  // this place over the grids instead of taking space from them.
  panAnimacao.setBounds(188, 190, 300, 128);
  panAnimacao.setBorderWidth(5);
  panAnimacao.setVisible(false);
  Panel6.setAlign(Align::Client);
  // The panel's 300 by 128 less the border of 5 on each side.
  Panel6.setBounds(5, 5, 290, 118);
  Panel6.setBevel(Bevel::None, Bevel::Raised);

  anmImport.setBounds(6, 8, 272, 60);
  anmImport.setClip("CopyFiles");
  anmImport.setStopFrame(34);
  anmVerifcDados.setBounds(136, 24, 16, 16);
  anmVerifcDados.setClip("FindFile");
  anmVerifcDados.setStopFrame(8);
  // Lies inside the area of anmImport, 136 to 152 across and 24 to 40 down, so the two are not
  // meant to be seen together; this one starts hidden.
  anmVerifcDados.setVisible(false);
  // The three captions share the line at top 76 and only this one starts visible. Code that moves
  // on to another step has to hide one and show the next, or the texts overlap.
  lblArquivo.setBounds(6, 76, 272, 13);
  lblArquivo.setCaption("Aguarde. Carregando arquivo de consumidores.");
  lblVerific.setBounds(39, 76, 220, 13);
  lblVerific.setCaption("Importando dados dos consumidores...");
  lblVerific.setVisible(false);
  lblGeraLog.setBounds(14, 76, 260, 13);
  lblGeraLog.setCaption("Gerando consistências do arquivo carregado");
  lblGeraLog.setVisible(false);
  for (Control* c : std::initializer_list<Control*>{&lblArquivo, &lblVerific, &lblGeraLog})
    bold(*c);
  pgbImport.setBounds(6, 94, 276, 16);
  // Positions run from 0 to 100 with this range, so progress has to be scaled to it and not given
  // as a count of rows.
  pgbImport.setRange(0, 100);

  odgArquivo.setTitle("Abrir Arquivo");
  // The part before the bar is what the user reads, the part after it the pattern that selects the
  // files.
  odgArquivo.setFilter("Arquivos de Texto(*.txt)|*.txt");
  odgArquivo.setDefaultExt(".txt");
  fdgRejeitadas.setTitle("Pasta das linhas rejeitadas");
}

// Each handler captures this and is held by a member of the window, so it cannot outlive what it
// points to, but the window must stay at the same address. FormCreate and FormClose are not bound
// here.
void TfrmImportConsu::bindEvents() {
  // May run at every activation; FormActivate itself returns at once when boActivate shows that
  // the first one is done.
  OnActivate = [this](Control* s) { FormActivate(s); };

  panFiltro.OnEnter = [this](Control* s) { panFiltroEnter(s); };
  panFiltro.OnExit = [this](Control* s) { panFiltroExit(s); };
  grpCliente.OnExit = [this](Control* s) { grpClienteExit(s); };
  rdbClienteInf.OnClick = [this](Control* s) { rdbClienteInfClick(s); };
  rdbClienteTxt.OnClick = [this](Control* s) { rdbClienteTxtClick(s); };
  medCdCliente.OnEnter = [this](Control* s) { medCdClienteEnter(s); };
  medCdCliente.OnChange = [this](Control* s) { medCdClienteChange(s); };
  medCdCliente.OnExit = [this](Control* s) { medCdClienteExit(s); };
  // go is passed on by reference, so the value the handler leaves in it reaches the search button.
  btpCliente.OnBeforePesq = [this](Control* s, bool& go) { btpClienteBeforePesq(s, go); };
  btpCliente.OnAfterPesq = [this](Control* s) { btpClienteAfterPesq(s); };
  edtCdLayout.OnChange = [this](Control* s) { edtCdLayoutChange(s); };
  edtCdLayout.OnExit = [this](Control* s) { edtCdLayoutExit(s); };
  btpLayout.OnBeforePesq = [this](Control* s, bool& go) { btpLayoutBeforePesq(s, go); };
  btpLayout.OnAfterPesq = [this](Control* s) { btpLayoutAfterPesq(s); };
  dbgTabela.OnEditButtonClick = [this](Control* s) { dbgTabelaEditButtonClick(s); };
  // These two are events of the table, not of the grid, so they also answer to edits and
  // insertions made by code.
  cdsArquivo.afterEdit = [this](Dataset& t) { cdsArquivoAfterEdit(t); };
  cdsArquivo.beforeInsert = [this](Dataset& t) { cdsArquivoBeforeInsert(t); };

  btfCarregar.OnClick = [this](Control* s) { btfCarregarClick(s); };
  btfGeraLog.OnClick = [this](Control* s) { btfGeraLogClick(s); };
  // The confirm button and the menu's confirm command are bound to separate handlers, as are the
  // side buttons and their menu commands; a change to one path needs a look at the other.
  sbtConfirma.OnClick = [this](Control* s) { sbtConfirmaClick(s); };
  mnuCarregar.OnClick = [this](Control* s) { mnuCarregarClick(s); };
  mnuGeraLog.OnClick = [this](Control* s) { mnuGeraLogClick(s); };
  mnuSimular.OnClick = [this](Control* s) { mnuSimularClick(s); };
  mnuRejeitadas.OnClick = [this](Control* s) { mnuRejeitadasClick(s); };
  mnuConfirmar.OnClick = [this](Control* s) { mnuConfirmarClick(s); };
}

// FormActivate takes the table out of the result without a test of its own, so the treatment of a
// failed answer rests on CheckResultServ.
RemoteAnswer TfrmImportConsu::checkedAnswer(RemoteAnswer answer) {
  return hostlib::CheckResultServ(std::move(answer), true, 0);
}

bool TfrmImportConsu::logWritten() const { return boInclui_Log; }
bool TfrmImportConsu::importForbidden() const { return boParaImp; }
// Returns a reference to the window's own text: it shows later changes and is valid only while the
// window exists.
const std::string& TfrmImportConsu::clientParameter() const { return stP_CDCLIENTE; }

}  // namespace ci::import
