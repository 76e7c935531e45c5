// Layout selection and file list: the layout code, its check and lookup, the branch's default
// layout, leaving the filter panel, and the file chosen for each table of the layout.
#include "consumer_import/module/import_window.hpp"
#include "consumer_import/module/module_state.hpp"
#include "hostlib/host_routines.hpp"
#include "hostlib/text_routines.hpp"
#include "platform/error.hpp"

namespace ci::import {

namespace {

constexpr int kLayoutCodeWidth = 10;

// A packet brings the fields' names, types and sizes; what the lookup list shows of them
// (titles, widths, which are listed) is the window's and is put back after every load.
void restoreDisplay(Dataset& table, const std::vector<FieldDef>& defs) {
  for (const FieldDef& def : defs) {
    const int i = table.findField(def.name);
    if (i < 0) continue;
    FieldDef& f = table.fieldDef(i);
    f.title = def.title;
    f.displayWidth = def.displayWidth;
    f.displayFormat = def.displayFormat;
    f.visible = def.visible;
  }
}

// A table of the list's fields holding only the list's current row.
Dataset currentRowOf(const Dataset& list) {
  Dataset row(list.name(), list.fields());
  row.createDataset();
  row.append();
  for (int f = 0; f < list.fieldCount(); ++f) row.setValue(f, list.value(f));
  row.post();
  return row;
}

}  // namespace

void TfrmImportConsu::Vd_Layout(bool mandatory) {
  try {
    std::string code = edtCdLayout.text();
    if (hostlib::EmptyString(code)) {
      if (mandatory) hostlib::MensErro(msgPadrao.Msg("LayoutDeve"));
      return;
    }
    code = hostlib::Ajusta(code, kLayoutCodeWidth);
    edtCdLayout.setText(code);
    fetchInto(cdsLayout,
              [&](ApplicationServer& s) { return s.getLayoutImp(code, "", stFiliProc); });
    restoreDisplay(cdsLayout, loading::cdsLayoutFields());
    if (cdsLayout.isEmpty()) hostlib::MensErro(msgPadrao.Msg("LayoutNCad"));
    edtNmLayout.setText(cdsLayout.text("NMLAYOUTIMP"));
  } catch (...) {
    edtCdLayout.setFocus();
    throw;
  }
}

void TfrmImportConsu::edtCdLayoutExit(Control*) { Vd_Layout(false); }

void TfrmImportConsu::edtCdLayoutChange(Control*) {
  edtNmLayout.clear();
  dbeFilialLayout.clear();
  boCarregou = false;
  cdsArquivo.close();
  withdrawCommands();
  cdsConsumidor.close();
}

void TfrmImportConsu::btpLayoutBeforePesq(Control*, bool&) {
  // The list is a table of its own: cdsLayout holds the layout that the screen shows, whose
  // files, options and branch the commands take, and a lookup closed without a pick must leave
  // it there.
  fetchInto(cdsListaLayout,
            [this](ApplicationServer& s) { return s.getLayoutImp("", "T", stFiliProc); });
  restoreDisplay(cdsListaLayout, loading::cdsLayoutFields());
}

void TfrmImportConsu::btpLayoutAfterPesq(Control*) {
  const std::string code = cdsListaLayout.text("CDLAYOUTIMP");
  const std::string name = cdsListaLayout.text("NMLAYOUTIMP");
  edtCdLayout.setText(code);  // its change handling clears the name and the branch display
  // The picked layout is the one shown from now on, also when the focus never enters the code
  // field to check it again.
  cdsLayout.loadFrom(currentRowOf(cdsListaLayout));
  restoreDisplay(cdsLayout, loading::cdsLayoutFields());
  edtNmLayout.setText(name);
}

void TfrmImportConsu::proposeDefaultLayout() {
  // Only an empty code takes the branch's default: a code the user typed, or picked from the
  // list while the focus stayed in the client group, is the user's choice.
  if (!hostlib::EmptyString(edtCdLayout.text())) return;
  fetchInto(cdsDefLayout, [](ApplicationServer& s) { return s.getDefLayout(hostlib::FiliProc()); });
  edtCdLayout.setText(currentText(cdsDefLayout, "CDLAYOUTIMP"));
  edtCdLayout.setFocus();
}

void TfrmImportConsu::panFiltroExit(Control*) {
  if (hostlib::EmptyString(edtCdLayout.text())) {
    edtCdLayout.setFocus();
    hostlib::MensErro(msgPadrao.Msg("LayoutDeve"));
  }
  const bool clientTyped = !hostlib::EmptyString(medCdCliente.text()) && rdbClienteInf.checked();
  if (clientTyped || rdbClienteTxt.checked()) {
    btfCarregar.setEnabled(true);
    mnuCarregar.setEnabled(btfCarregar.enabled());
    if (cdsConsumidor.active() && !cdsConsumidor.isEmpty()) {
      sbtConfirma.setEnabled(true);
      btfGeraLog.setEnabled(true);
      mnuConfirmar.setEnabled(sbtConfirma.enabled());
      mnuGeraLog.setEnabled(btfGeraLog.enabled());
    }
  }
  const std::string layout = currentText(cdsLayout, "CDLAYOUTIMP");
  fetchInto(cdsArquivo, [&](ApplicationServer& s) { return s.getTabLayoutImp(layout); });
}

void TfrmImportConsu::dbgTabelaEditButtonClick(Control*) {
  if (!cdsArquivo.active() || cdsArquivo.isEmpty()) return;
  if (!odgArquivo.execute()) return;
  cdsArquivo.edit();
  cdsArquivo.setText(cdsArquivo.fieldIndex("NMARQLAYIMP"), odgArquivo.fileName());
}

void TfrmImportConsu::cdsArquivoAfterEdit(Dataset&) {
  cdsConsumidor.close();
  sbtConfirma.setEnabled(false);
  btfGeraLog.setEnabled(false);
  mnuConfirmar.setEnabled(sbtConfirma.enabled());
  mnuGeraLog.setEnabled(btfGeraLog.enabled());
  boCarregou = false;
}

void TfrmImportConsu::cdsArquivoBeforeInsert(Dataset&) {
  // The file list holds exactly the layout's tables; a row of its own would name no table.
  throw Abort();
}

}  // namespace ci::import
