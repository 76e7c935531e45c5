/*
 * Builds the common frame of a screen in two stages: the constructor places the controls and wires
 * their events, and create() later runs the virtual FormCreate, where a derived screen adds its
 * own part. Closing is routed to the virtual FormClose in the same way.
 */
#include "hostlib/base_window.hpp"

#include "hostlib/host.hpp"

namespace ci::hostlib {

TfrmRotiGeral::TfrmRotiGeral(std::string name)
    : Form(std::move(name)),
      grbDadosRel(this, "grbDadosRel"),
      panMenu(this, "panMenu"),
      panBotoes(&panMenu, "panBotoes"),
      sbtConfirma(&panBotoes, "sbtConfirma", ControlKind::SpeedButton),
      sbtCancel(&panBotoes, "sbtCancel", ControlKind::SpeedButton),
      panHelp(&panMenu, "panHelp"),
      sbtHelp(&panHelp, "sbtHelp", ControlKind::SpeedButton),
      lblCodTela(&panMenu, "lblCodTela") {
  setHost(&hostlib::host());
  setBounds(0, 0, kClientWidth, kClientHeight);

  grbDadosRel.setBounds(0, 0, kDataAreaWidth, kClientHeight);
  grbDadosRel.setAlign(Align::Left);
  // The side bar takes what the data area leaves: 773 - 718 = 55 wide, enough for the groups at
  // left 4 with width 47.
  panMenu.setBounds(kDataAreaWidth, 0, kClientWidth - kDataAreaWidth, kClientHeight);
  panMenu.setAlign(Align::Client);
  panBotoes.setBounds(4, 11, 47, 120);
  sbtConfirma.setBounds(4, 68, 40, 21);
  sbtConfirma.setHint("Confirmar");
  sbtCancel.setBounds(4, 98, 40, 21);
  sbtCancel.setHint("Fechar");
  panHelp.setBounds(4, 138, 47, 30);
  sbtHelp.setBounds(4, 4, 40, 21);
  sbtHelp.setHint("Ajuda");
  lblCodTela.setBounds(4, kClientHeight - 20, 47, 13);

  sbtCancel.OnClick = [this](Control*) { close(); };
  sbtHelp.OnClick = [this](Control*) {
    // Caption and screen code are read at the click, so values the screen set after construction
    // are shown. Without a host nothing happens.
    if (FormHost* h = this->host())
      h->messageDialog(DialogKind::Information, caption() + " (" + lblCodTela.caption() + ")",
                       DialogButtons::Ok);
  };
  OnClose = [this](Control* sender, CloseAction& action) { FormClose(sender, action); };
}

TfrmRotiGeral::~TfrmRotiGeral() = default;

void TfrmRotiGeral::create() {
  if (created_) return;
  // Set before the call, so a nested create() does nothing, and neither does one made after
  // FormCreate has thrown.
  created_ = true;
  FormCreate(this);
}

void TfrmRotiGeral::FormCreate(Control*) {
  for (Button* b : {&sbtConfirma, &sbtCancel, &sbtHelp}) b->setShowHint(true);
  lblCodTela.setBold(true);
}

void TfrmRotiGeral::FormClose(Control*, CloseAction& action) { action = CloseAction::Free; }

}  // namespace ci::hostlib
