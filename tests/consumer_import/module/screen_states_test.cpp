// The screen as it stands (controls, grid columns, menu, progress panel) and the rules by which
// the commands become available and are withdrawn as the selection changes.
#include <gtest/gtest.h>

#include "consumer_import/module/module_state.hpp"
#include "window_fixture.hpp"

namespace ci::import::test {
namespace {

using ScreenTest = WindowTest;

// Compares each button and its menu item with the same flag, so a handler that changes a button
// without mirroring it to the menu fails here. A failure is reported at these lines and not at the
// calling one.
void expectAllCommands(TfrmImportConsu& w, bool load, bool check, bool confirm) {
  EXPECT_EQ(w.btfCarregar.enabled(), load);
  EXPECT_EQ(w.btfGeraLog.enabled(), check);
  EXPECT_EQ(w.sbtConfirma.enabled(), confirm);
  EXPECT_EQ(w.mnuCarregar.enabled(), load);
  EXPECT_EQ(w.mnuGeraLog.enabled(), check);
  EXPECT_EQ(w.mnuConfirmar.enabled(), confirm);
}

TEST_F(ScreenTest, controlsStandWhereTheScreenPutsThem) {
  open();
  struct Expected {
    const Control* control;
    Bounds bounds;
  };
  // Bounds are left, top, width and height, relative to the panel or group that holds the control.
  // As an example, medCdCliente starts at 211 and is 137 wide, so it ends at 348, five short of
  // its lookup button at 353.
  const Expected places[] = {
      {&w().grpCliente, {4, -3, 706, 61}},
      {&w().rdbClienteInf, {6, 12, 204, 17}},
      {&w().rdbClienteTxt, {6, 36, 234, 17}},
      {&w().medCdCliente, {211, 11, 137, 21}},
      {&w().btpCliente, {353, 11, 21, 21}},
      {&w().edtNmCliente, {380, 11, 319, 21}},
      {&w().Panel4, {4, 60, 706, 41}},
      {&w().edtCdLayout, {56, 9, 73, 21}},
      {&w().btpLayout, {133, 10, 21, 21}},
      {&w().edtNmLayout, {160, 10, 297, 21}},
      {&w().dbeFilialLayout, {541, 9, 63, 21}},
      {&w().panAjuSaldConsNovo, {4, 103, 706, 41}},
      {&w().chbAjuSaldConsNovo, {6, 12, 500, 17}},
      {&w().edtNrReg, {111, 6, 72, 21}},
      {&w().edtRegImp, {265, 6, 72, 21}},
      {&w().edtFiliProc, {507, 6, 189, 21}},
      {&w().btfCarregar, {4, 8, 40, 21}},
      {&w().btfGeraLog, {4, 38, 40, 21}},
      {&w().panAnimacao, {188, 190, 300, 128}},
      {&w().anmImport, {6, 8, 272, 60}},
      {&w().anmVerifcDados, {136, 24, 16, 16}},
      {&w().pgbImport, {6, 94, 276, 16}},
  };
  for (const Expected& e : places) EXPECT_EQ(e.control->bounds(), e.bounds) << e.control->name();
  EXPECT_EQ(w().bounds(), (Bounds{246, 208, 773, 465}));
  EXPECT_EQ(w().panFiltro.bounds().height, 147);
  EXPECT_EQ(w().dbgTabela.bounds().height, 91);
  EXPECT_EQ(w().Panel1.bounds().height, 33);

  EXPECT_EQ(w().rdbClienteInf.caption(), "Cliente informado pelo usuário");
  EXPECT_EQ(w().rdbClienteTxt.caption(), "Cliente importado via arquivo texto");
  EXPECT_EQ(w().Label3.caption(), "Filial Layout");
  EXPECT_EQ(w().lblNrReg.caption(), "Reg. Carregados");
  EXPECT_EQ(w().lblRegImp.caption(), "Reg. Imp");
  EXPECT_EQ(w().lblFiliProc.caption(), "Filial de Processamento");
  EXPECT_EQ(w().chbAjuSaldConsNovo.caption(),
            "Ajustar saldo débito consumidor apenas dos novos consumidores importados");
  EXPECT_TRUE(w().rdbClienteInf.checked());
  EXPECT_EQ(w().medCdCliente.maxLength(), 21);
  EXPECT_EQ(w().medCdCliente.color(), ColorRole::Input);
  EXPECT_EQ(w().edtNmCliente.color(), ColorRole::DisplayOnly);
  EXPECT_FALSE(w().edtNmCliente.enabled());
  EXPECT_FALSE(w().edtNmCliente.tabStop());
  EXPECT_TRUE(w().lblLayout.font().bold);
  EXPECT_EQ(w().btpCliente.hint(), "Pesquisar");
  EXPECT_EQ(w().btpCliente.title(), "Cliente");
  EXPECT_EQ(w().btpCliente.emptyError(), "Não há cliente por filial cadastrado.");
  EXPECT_EQ(w().btpLayout.emptyError(), "Não há layout para consumidor cadastrado.");
  EXPECT_EQ(w().btfCarregar.hint(), "Carregar dados");
  EXPECT_EQ(w().btfGeraLog.hint(), "Gerar log");
  EXPECT_EQ(w().odgArquivo.title(), "Abrir Arquivo");
  EXPECT_EQ(w().odgArquivo.filter(), "Arquivos de Texto(*.txt)|*.txt");
  EXPECT_EQ(w().odgArquivo.defaultExt(), ".txt");
  // The tab sequence of the filter panel starts with the client options and field.
  const std::vector<Control*> tabs = w().tabSequence();
  // Fatal, because the lines below index the vector; with fewer than three entries they would read
  // past its end.
  ASSERT_GE(tabs.size(), 3u);
  EXPECT_EQ(tabs[0], &w().rdbClienteInf);
  EXPECT_EQ(tabs[2], &w().medCdCliente);
}

// The consumer table has 59 fields and the grid shows 57 of them, leaving out the two working
// fields IDVALIDO and IDMOTIVO. The password columns are among the 57, so they have to be masked
// rather than missing.
TEST_F(ScreenTest, theConsumerGridShowsFiftySevenColumnsAndNeverAPassword) {
  open();
  const auto& cols = w().dbgDados.columns();
  ASSERT_EQ(cols.size(), 57u);
  EXPECT_EQ(cols.front().fieldName, "CDCLIENTE");
  EXPECT_EQ(cols.front().title, "Código cliente");
  EXPECT_EQ(cols[6].fieldName, "NMCCUSCLIE");
  EXPECT_EQ(cols[6].title, "Nome Centro de Custo");
  EXPECT_EQ(cols[6].width, 165);
  EXPECT_EQ(cols[49].fieldName, "IDTPSELMANHA");
  EXPECT_EQ(cols[49].width, 80);
  EXPECT_EQ(cols[52].title, "Bloqueia utilização saldo consumo diário no final semana");
  EXPECT_EQ(cols[55].title, "Vr. dia subsídio");
  EXPECT_EQ(cols.back().fieldName, "CDBAIRRO");
  EXPECT_EQ(cols.back().title, "Cód. Bairro");
  for (const GridColumn& c : cols) {
    EXPECT_NE(c.fieldName, "IDVALIDO");
    EXPECT_NE(c.fieldName, "IDMOTIVO");
  }
  EXPECT_TRUE(w().dbgDados.readOnly());
  EXPECT_TRUE(w().dbgDados.sortable());

  // The mask can only be seen on real cells. The fixture fills the two password fields with
  // "segredo0", "site0" and so on, words that its other fields do not contain.
  fakeLoadedRows(2);
  const std::vector<RowId> rows = w().cdsConsumidor.visibleRows();
  for (std::size_t i = 0; i < cols.size(); ++i) {
    for (RowId row : rows) {
      const std::string shown = w().dbgDados.cellText(row, static_cast<int>(i));
      if (cols[i].fieldName == "CDSENHACONS" || cols[i].fieldName == "CDSENHASITE") {
        EXPECT_EQ(shown, DataGrid::kPasswordMask);
      }
      // Searched in every column and not just the two password ones, so a password that turns up
      // under another field is caught as well.
      EXPECT_EQ(shown.find("segredo"), std::string::npos) << cols[i].fieldName;
      EXPECT_EQ(shown.find("site"), std::string::npos) << cols[i].fieldName;
    }
  }
}

TEST_F(ScreenTest, theFileGridHasOneEllipsisColumnAndNoRowIndicator) {
  open();
  ASSERT_EQ(w().dbgTabela.columns().size(), 1u);
  const GridColumn& c = w().dbgTabela.columns()[0];
  EXPECT_EQ(c.fieldName, "NMARQLAYIMP");
  EXPECT_EQ(c.title, "Arquivo");
  EXPECT_EQ(c.width, 562);
  EXPECT_TRUE(c.ellipsis);
  const GridOptions& o = w().dbgTabela.options();
  // The first four options and cancelOnExit share one check, so a failure does not tell which of
  // them is off.
  EXPECT_TRUE(o.editing && o.tabs && o.alwaysShowSelection && o.confirmDelete && o.cancelOnExit);
  EXPECT_FALSE(o.rowIndicator);
}

TEST_F(ScreenTest, theMenuCarriesItsCaptionsShortcutsAndGroups) {
  open();
  // The ampersand marks the access letter, so it is part of the caption: "Co&nfirmar" is reached
  // by its n. The shortcut texts are the same ones that Person::shortcut is given in the tests of
  // the commands.
  EXPECT_EQ(w().mnuManutencao.caption(), "&Operação");
  EXPECT_EQ(w().mnuManutencao.groupIndex(), 2);
  EXPECT_FALSE(w().mnuManutencao.visible());
  EXPECT_EQ(w().mnuCarregar.caption(), "&Carregar Dados");
  EXPECT_EQ(w().mnuCarregar.shortcut(), "Ctrl+C");
  EXPECT_EQ(w().mnuGeraLog.caption(), "&Gerar Log");
  EXPECT_EQ(w().mnuGeraLog.shortcut(), "Ctrl+G");
  EXPECT_EQ(w().mnuConfirmar.caption(), "Co&nfirmar");
  EXPECT_EQ(w().mnuConfirmar.shortcut(), "Ctrl+Enter");
  EXPECT_EQ(w().mnuCancelar.caption(), "&Fechar");
  for (const MenuItem* sep : {&w().N1, &w().mnuLinha3, &w().N2}) EXPECT_TRUE(sep->isSeparator());
  EXPECT_EQ(w().Manuteno1.caption(), "&Manutenção");
  EXPECT_EQ(w().Manuteno1.groupIndex(), 2);
  EXPECT_FALSE(w().Manuteno1.enabled());
  EXPECT_FALSE(w().Manuteno1.visible());
}

TEST_F(ScreenTest, theProgressPanelStartsHiddenWithTheLoadPartsShown) {
  open();
  EXPECT_FALSE(w().panAnimacao.visible());
  EXPECT_EQ(w().panAnimacao.borderWidth(), 5);
  EXPECT_FALSE(w().anmVerifcDados.visible());
  EXPECT_FALSE(w().lblVerific.visible());
  EXPECT_FALSE(w().lblGeraLog.visible());
  EXPECT_EQ(w().anmImport.stopFrame(), 34);
  EXPECT_EQ(w().anmVerifcDados.stopFrame(), 8);
  EXPECT_EQ(w().lblArquivo.caption(), "Aguarde. Carregando arquivo de consumidores.");
  EXPECT_EQ(w().lblVerific.caption(), "Importando dados dos consumidores...");
  EXPECT_EQ(w().lblGeraLog.caption(), "Gerando consistências do arquivo carregado");
  // The three labels share one line at top 76, so they would be drawn over each other if more than
  // one were visible. At the start only the load text may show.
  for (const Label* l : {&w().lblArquivo, &w().lblVerific, &w().lblGeraLog})
    EXPECT_EQ(l->bounds().top, 76);
  EXPECT_EQ(w().pgbImport.min(), 0);
  EXPECT_EQ(w().pgbImport.max(), 100);
}

// Habilita sets the six controls as one group, without asking which client option is chosen.
// Clicking the file option disables the client field and its button, but a later Habilita(true)
// turns both on again.
TEST_F(ScreenTest, habilitaSwitchesTheSixSelectionControls) {
  open();
  w().Habilita(false);
  for (const Control* c : std::initializer_list<const Control*>{
           &w().rdbClienteInf, &w().rdbClienteTxt, &w().medCdCliente, &w().edtCdLayout,
           &w().btpCliente, &w().btpLayout})
    EXPECT_FALSE(c->enabled()) << c->name();
  // With the client from the file, the command's end enables the field again all the same.
  w().rdbClienteTxt.setChecked(true);
  w().Habilita(true);
  EXPECT_TRUE(w().medCdCliente.enabled());
  EXPECT_TRUE(w().btpCliente.enabled());
}

// Walks the selection as a user does, where leaving a control or the panel is what triggers the
// checks. The load command comes on only after the filter panel is left; check and confirm stay
// off as long as no rows are loaded.
TEST_F(ScreenTest, typicalPathFromOpeningToTheLoadCommand) {
  open();
  expectAllCommands(w(), false, false, false);
  Person p = person();
  // The punctuation goes when the field is left: "12.345.678/0001-90" becomes the fourteen digits
  // that the client is stored under.
  ASSERT_EQ(p.type(w().medCdCliente, "12.345.678/0001-90"), EventOutcome::Done);
  ASSERT_EQ(p.tab(), EventOutcome::Done);  // the lookup button takes no focus: on to the layout
  EXPECT_EQ(w().focused(), &w().edtCdLayout);
  EXPECT_EQ(w().medCdCliente.text(), "12345678000190");
  EXPECT_EQ(w().edtNmCliente.text(), "Metalúrgica Aurora");
  EXPECT_EQ(w().selectedClient(), "C001");
  EXPECT_EQ(w().edtCdLayout.text(), "0000000001");  // the branch's default layout
  // Client and layout are both filled in by now, yet nothing is enabled, because the focus is
  // still inside the filter panel.
  expectAllCommands(w(), false, false, false);

  ASSERT_EQ(p.focus(w().dbgTabela), EventOutcome::Done);
  EXPECT_EQ(w().edtNmLayout.text(), "Consumidores fixo");
  EXPECT_EQ(w().dbeFilialLayout.text(), "0001");
  expectAllCommands(w(), true, false, false);
  // The seed gives layout 0000000001 two files, and each becomes a row of the file grid.
  ASSERT_EQ(w().cdsArquivo.recordCount(), 2);

  // The answer of the file dialog has to be set before the click, since the ellipsis handler asks
  // the host for it at once.
  host_.chooseFile("/dados/consumidores.txt");
  ASSERT_EQ(p.clickEllipsis(w().dbgTabela), EventOutcome::Done);
  EXPECT_EQ(w().cdsArquivo.text("NMARQLAYIMP"), "/dados/consumidores.txt");
  expectAllCommands(w(), true, false, false);
  // The shortcut of a disabled command is ignored, while the one of an enabled command reaches its
  // handler.
  EXPECT_EQ(p.shortcut("Ctrl+G"), EventOutcome::Ignored);
  EXPECT_NE(p.shortcut("Ctrl+C"), EventOutcome::Ignored);
  // The test creates no file at the chosen path, so the load may end in an error. Either outcome
  // passes, as long as a reported error begins with the name of the load handler, which shows that
  // the menu led there.
  EXPECT_TRUE(host_.errors().empty() || host_.errors().back().find("btfCarregarClick") == 0)
      << "the menu runs the load command's handler";
}

// Leaving the filter panel decides the commands by the rows present at that moment. With three
// rows in the consumer table check and confirm are offered next to load, although no load command
// ran.
TEST_F(ScreenTest, leavingThePanelWithLoadedRowsOffersCheckAndConfirmToo) {
  open();
  Person p = person();
  // The code as the check leaves it: leaving the field changes nothing that closes the table.
  p.type(w().edtCdLayout, "0000000001");
  ASSERT_EQ(w().focused(), &w().edtCdLayout);
  // Entering the panel closed the table; rows that arrived since still count.
  fakeLoadedRows(3);
  ASSERT_EQ(p.focus(w().dbgTabela), EventOutcome::Done);
  expectAllCommands(w(), true, true, true);
}

// Going back into the filter panel makes the loaded data outdated, so it drops the rows, the file
// list, both counters and boCarregou together. Anything left over could be confirmed under a
// different client or layout.
TEST_F(ScreenTest, clickingIntoTheClientFieldAfterALoadWithdrawsEverything) {
  open();
  selectClientAndLayout();
  fakeLoadedRows(3);
  // fakeLoadedRows fills only the table, so the buttons, counters and flag that go with a load are
  // set by hand. Enabling a button does not touch its menu item, hence the call to
  // mirrorCommandMenu.
  w().btfGeraLog.setEnabled(true);
  w().sbtConfirma.setEnabled(true);
  w().mirrorCommandMenu();
  w().edtNrReg.setText("3");
  w().edtRegImp.setText("3");
  boCarregou = true;

  // selectClientAndLayout ends on the file grid, so this move enters the panel from outside, which
  // is what withdraws the selection.
  ASSERT_EQ(person().focus(w().medCdCliente), EventOutcome::Done);
  expectAllCommands(w(), false, false, false);
  EXPECT_FALSE(w().cdsConsumidor.active());
  EXPECT_EQ(w().cdsConsumidor.recordCount(), 0);
  EXPECT_FALSE(w().cdsArquivo.active());
  EXPECT_EQ(w().edtNrReg.text(), "");
  EXPECT_EQ(w().edtRegImp.text(), "");
  EXPECT_FALSE(boCarregou);
}

// With the client taken from the file, an empty client field no longer holds back the load
// command. Changing the option in either direction must keep the field's enabled state in step
// with it.
TEST_F(ScreenTest, clientFromTheFileNeedsNoClientAndKeepsTheTypedNumber) {
  open();
  Person p = person();
  p.type(w().medCdCliente, "");
  ASSERT_EQ(p.click(w().rdbClienteTxt), EventOutcome::Done);
  EXPECT_FALSE(w().medCdCliente.enabled());
  EXPECT_FALSE(w().btpCliente.enabled());
  p.type(w().edtCdLayout, "2");
  ASSERT_EQ(p.focus(w().dbgTabela), EventOutcome::Done);
  expectAllCommands(w(), true, false, false);

  // Back to the typed-in client: the selection's results go, the field comes back.
  w().medCdCliente.setText("12345678000190");
  ASSERT_EQ(p.click(w().rdbClienteInf), EventOutcome::Done);
  expectAllCommands(w(), false, false, false);
  EXPECT_FALSE(w().cdsArquivo.active());
  EXPECT_TRUE(w().medCdCliente.enabled());
  EXPECT_EQ(w().medCdCliente.text(), "12345678000190");
}

// Choosing another file makes the rows already loaded stale, so check and confirm are withdrawn
// while load stays on to read the new file. The ignored Ctrl+Enter shows that the menu follows and
// leaves no second way to confirm.
TEST_F(ScreenTest, menuItemsFollowTheirButtons) {
  open();
  selectClientAndLayout();
  EXPECT_TRUE(w().mnuCarregar.enabled());
  fakeLoadedRows(1);
  w().btfGeraLog.setEnabled(true);
  w().sbtConfirma.setEnabled(true);
  w().mirrorCommandMenu();
  // A new file for a row: check and confirm go, their menu items with them.
  host_.chooseFile("/dados/outro.txt");
  ASSERT_EQ(person().clickEllipsis(w().dbgTabela), EventOutcome::Done);
  expectAllCommands(w(), true, false, false);
  EXPECT_EQ(person().shortcut("Ctrl+Enter"), EventOutcome::Ignored);
}

}  // namespace
}  // namespace ci::import::test
