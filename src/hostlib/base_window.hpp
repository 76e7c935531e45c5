#pragma once
// The base window of the host's screens (TfrmRotiGeral): a data area on the left, a side bar on
// the right with the button group (confirm, cancel) and the help group, the screen-code label,
// and the message catalog component msgPadrao. A screen derives from it, places its controls in
// grbDadosRel and its command buttons in panBotoes, and fills msgPadrao with its entries.
//
// Protocol: construct (a host must be registered: the window reports through it), create()
// (runs FormCreate once; a derived FormCreate calls the base one first), show(), the person's
// events, close() (runs FormClose; the base one asks for the window to be released).
#include <string>

#include "hostlib/messages.hpp"
#include "platform/form/controls.hpp"
#include "platform/form/form.hpp"

namespace ci::hostlib {

class TfrmRotiGeral : public Form {
 public:
  // The client area the side bar is laid out for.
  static constexpr int kClientWidth = 773, kClientHeight = 465, kDataAreaWidth = 718;

  explicit TfrmRotiGeral(std::string name);
  ~TfrmRotiGeral() override;

  // Runs FormCreate(this) the first time; later calls do nothing.
  void create();
  bool created() const { return created_; }

  TMessages msgPadrao;

  GroupBox grbDadosRel;  // the data area: 718 x 465 at the left
  Panel panMenu;         // the side bar, from left 718, full height
  Panel panBotoes;       // the command buttons: at 4, 11; 120 high
  Button sbtConfirma;    // at top 68: the screen's confirm command (OnClick set by the screen)
  Button sbtCancel;      // at top 98: closes the window
  Panel panHelp;         // at 4, 138
  Button sbtHelp;        // shows what help the host has for the screen
  Label lblCodTela;      // the screen code, set by the screen ("Ptq36518")

 protected:
  // Creation: the base part lays out the side bar's look. Errors propagate to create().
  virtual void FormCreate(Control* sender);
  // Close: the base part asks for the window to be released (CloseAction::Free), since a
  // screen's next opening creates a new window.
  virtual void FormClose(Control* sender, CloseAction& action);

 private:
  bool created_ = false;
};

}  // namespace ci::hostlib
