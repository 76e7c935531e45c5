// Client selection: the client field, its check against the host database for the branch, and
// the lookup list of the branch's clients.
#include "consumer_import/module/branch_filter.hpp"
#include "consumer_import/module/import_window.hpp"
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
    qryCliente.Close();
    qryCliente.ParamByName("P_NRINSJURCLIE") = number;
    qryCliente.ParamByName("P_TNRINSJURCLIE").Clear();
    setBranchParams(qryCliente, stFiliProc);
    qryCliente.Open();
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
  qryCliente.Close();
  qryCliente.ParamByName("P_NRINSJURCLIE") = "";
  qryCliente.ParamByName("P_TNRINSJURCLIE") = "T";
  setBranchParams(qryCliente, stFiliProc);
  qryCliente.Open();

  // The lookup lists a table; it gets the query's rows in the query's order, so the n-th row
  // picked there is the n-th row of the query.
  cdsListaCliente.close();
  cdsListaCliente.createDataset();
  for (qryCliente.First(); !qryCliente.Eof(); qryCliente.Next()) {
    cdsListaCliente.append();
    for (const char* field : {"CDCLIENTE", "NRINSJURCLIE", "IDTPIJURCLIE", "NMFANTCLIE"})
      cdsListaCliente.setText(cdsListaCliente.fieldIndex(field),
                              qryCliente.FieldByName(field).AsString());
    cdsListaCliente.post();
  }
  qryCliente.First();
  cdsListaCliente.first();
}

void TfrmImportConsu::btpClienteAfterPesq(Control*) {
  // Make the picked row the current row of the query, as the rest of the module reads it.
  const int picked = cdsListaCliente.recNo();
  qryCliente.First();
  for (int i = 1; i < picked && !qryCliente.Eof(); ++i) qryCliente.Next();
  medCdCliente.setText(qryCliente.FieldByName("NRINSJURCLIE").AsString());
  edtNmCliente.setText(qryCliente.FieldByName("NMFANTCLIE").AsString());
}

void TfrmImportConsu::grpClienteExit(Control*) {
  if (rdbClienteInf.checked()) Vd_CdCliente(true);
  proposeDefaultLayout();
}

}  // namespace ci::import
