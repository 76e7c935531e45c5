// Client selection: the client field, its check against the host database for the branch, and
// the lookup list of the branch's clients.
#include "consumer_import/module/import_window.hpp"
#include "consumer_import/selection/client_query.hpp"
#include "hostlib/host.hpp"
#include "hostlib/host_routines.hpp"
#include "hostlib/text_routines.hpp"

namespace ci::import {

void TfrmImportConsu::medCdClienteEnter(Control*) {
  medCdCliente.setEditMask(hostlib::PictPess("I"));
}

void TfrmImportConsu::medCdClienteChange(Control*) { edtNmCliente.clear(); }

void TfrmImportConsu::medCdClienteExit(Control*) {
  std::string number = medCdCliente.text();
  const std::string kind = hostlib::Ajusta_Inscricao(number);
  medCdCliente.setEditMask(hostlib::PictPess(kind));
  medCdCliente.setText(number);
  if (rdbClienteInf.checked()) Vd_CdCliente(false);
}

void TfrmImportConsu::Vd_CdCliente(bool mandatory) {
  const std::string number = medCdCliente.text();
  const bool empty = hostlib::EmptyString(number);
  if (empty && !mandatory) return;  // the query keeps the client it held
  try {
    if (empty) hostlib::MensErro(msgPadrao.Msg("Clie_Inf"));
    // Of several clients that share the number the first is taken, unless the one already
    // selected (a pick from the list) is among them: the rows loaded for it keep their client.
    const std::string selected = selectedClient();
    openClientsByNumber(qryCliente, number, stFiliProc);
    if (!selected.empty()) locateClient(qryCliente, selected);
    edtNmCliente.setText(qryCliente.IsEmpty() ? std::string()
                                              : qryCliente.FieldByName("NMFANTCLIE").AsString());
    if (qryCliente.IsEmpty()) {
      medCdCliente.setEditMask(hostlib::PictPess("I"));
      hostlib::MensErro(msgPadrao.Msg("Cod_NCad"));
    }
  } catch (...) {
    medCdCliente.setFocus();
    throw;
  }
}

std::string TfrmImportConsu::selectedClient() const {
  if (!qryCliente.Active() || qryCliente.IsEmpty() || qryCliente.Eof()) return {};
  return qryCliente.FieldByName("CDCLIENTE").AsString();
}

void TfrmImportConsu::btpClienteBeforePesq(Control*, bool&) {
  // The list is read by a query of its own: qryCliente holds the client that the screen shows,
  // whose code the loaded rows and the import take, and a lookup closed without a pick must
  // leave it there.
  Query list("qryListaCliente", hostlib::host().database());
  setClientQueryTexts(list);
  openClientList(list, stFiliProc);
  cdsListaCliente.close();
  cdsListaCliente.createDataset();
  for (; !list.Eof(); list.Next()) {
    cdsListaCliente.append();
    for (const char* field : {"CDCLIENTE", "NRINSJURCLIE", "IDTPIJURCLIE", "NMFANTCLIE"})
      cdsListaCliente.setText(cdsListaCliente.fieldIndex(field),
                              list.FieldByName(field).AsString());
    cdsListaCliente.post();
  }
  cdsListaCliente.first();
}

void TfrmImportConsu::btpClienteAfterPesq(Control*) {
  // The picked client becomes the selected one: qryCliente answers for its number as after a
  // check, positioned on the very client picked, since several may share a number.
  const std::string code = cdsListaCliente.text("CDCLIENTE");
  const std::string number = cdsListaCliente.text("NRINSJURCLIE");
  try {
    openClientsByNumber(qryCliente, number, stFiliProc);
    const bool found = locateClient(qryCliente, code);
    medCdCliente.setText(number);
    if (!found) {
      // Taken out of the branch since the list was read: refused as the check refuses it, with
      // no client selected.
      qryCliente.Close();
      medCdCliente.setEditMask(hostlib::PictPess("I"));
      hostlib::MensErro(msgPadrao.Msg("Cod_NCad"));
    }
    edtNmCliente.setText(qryCliente.FieldByName("NMFANTCLIE").AsString());
  } catch (...) {
    medCdCliente.setFocus();
    throw;
  }
}

void TfrmImportConsu::grpClienteExit(Control*) {
  if (rdbClienteInf.checked()) Vd_CdCliente(true);
  proposeDefaultLayout();
}

}  // namespace ci::import
