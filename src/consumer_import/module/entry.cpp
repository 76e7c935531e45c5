// The entry, the window's creation, first activation and close, and the connection hook.
#include "consumer_import/module/entry.hpp"

#include <string_view>

#include "consumer_import/module/import_window.hpp"
#include "consumer_import/module/module_state.hpp"
#include "hostlib/host.hpp"
#include "hostlib/host_routines.hpp"
#include "platform/net_connection.hpp"
#include "platform/text.hpp"

namespace ci::import {

namespace {

// The hourglass for the time the entry runs. Restored also when creating or showing the window
// fails: an error report under a cursor stuck on busy would look like a hung screen.
class Hourglass {
 public:
  Hourglass() { hostlib::host().setHourglass(true); }
  ~Hourglass() {
    if (hostlib::hasHost()) hostlib::host().setHourglass(false);
  }
  Hourglass(const Hourglass&) = delete;
  Hourglass& operator=(const Hourglass&) = delete;
};

}  // namespace

void IniProc() { CriaImpConsumidor(); }

void CriaImpConsumidor() {
  Hourglass hourglass;
  if (!boIdCriado) {
    // A window closed earlier is released here, outside its own events.
    frmImportConsu.reset();
    frmImportConsu = std::make_unique<TfrmImportConsu>();
    try {
      frmImportConsu->create();
    } catch (...) {
      frmImportConsu.reset();
      throw;
    }
    boIdCriado = true;
  }
  frmImportConsu->show();
  frmImportConsu->setWindowState(WindowState::Normal);
}

void TfrmImportConsu::FormCreate(Control* sender) {
  hostlib::TfrmRotiGeral::FormCreate(sender);
  boActivate = false;

  netImportConsu = hostlib::host().createServerConnection(kServerModule);
  if (auto* net = dynamic_cast<NetConnection*>(netImportConsu.get())) {
    net->setServerName(std::string(kServerModule));
    net->setThrowException(false);
    net->beforeConnect = [this](NetConnection& c) { netImportConsuBeforeConnect(c); };
  }
  server = std::make_unique<ApplicationServer>(*netImportConsu);
  {
    hostlib::BusyAnimation busy(0);
    netImportConsu->connect();
  }

  // The one-letter flags are assigned as characters: GCC 12 warns wrongly (-Wrestrict, its bug
  // 105329) about assigning a one-letter literal to a string in an optimised build.
  if (hostlib::ModuFili()) {
    stFiliProc = hostlib::FiliProc();
    stModuFili.assign(1, 'S');
  } else {
    stFiliProc.assign(1, 'T');
    stModuFili.assign(1, 'N');
  }
  edtFiliProc.setText(hostlib::FiliProc() + "-" + hostlib::NomeFiliProc());
}

void TfrmImportConsu::netImportConsuBeforeConnect(NetConnection& connection) {
  connection.setHost(hostlib::WebURL());
  connection.setPort(hostlib::WebPort());
}

void TfrmImportConsu::FormActivate(Control*) {
  if (boActivate) return;
  {
    hostlib::BusyAnimation busy(6);
    cdsDefCliente.loadFrom(checkedAnswer(server->getDefCliente(hostlib::FiliProc())).table);
    cdsParaVend.loadFrom(checkedAnswer(server->getParaVend(hostlib::FiliProc())).table);
  }

  // The default is stored with a leading kind character when it is longer than a number.
  const std::string defClient = currentText(cdsDefCliente, "DSDEFACOLLAY");
  medCdCliente.setText(utf8Length(defClient) <= 20 ? defClient
                                                   : std::string(utf8Substr(defClient, 1, 20)));

  const bool adjust = currentText(cdsParaVend, "IDAJUSALDIMPCON") == "S";
  chbAjuSaldConsNovo.setEnabled(adjust);
  chbAjuSaldConsNovo.setChecked(adjust);

  medCdCliente.setFocus();
  boActivate = true;
}

void TfrmImportConsu::FormClose(Control* sender, CloseAction& action) {
  hostlib::TfrmRotiGeral::FormClose(sender, action);
  if (netImportConsu && netImportConsu->connected()) netImportConsu->disconnect();
  boIdCriado = false;
}

}  // namespace ci::import
