/*
 * Runs a window derived from TfrmRotiGeral under a scripted host, with a Person doing the
 * clicking. Screen calls the inherited create and close handlers first and then logs the event, so
 * one vector shows which events ran and in what order. The host is declared before the window,
 * whose host() has to point at it.
 */
#include <gtest/gtest.h>

#include "hostlib/base_window.hpp"
#include "platform/form/person.hpp"
#include "support/scripted_host.hpp"

using namespace ci;
using namespace ci::hostlib;

namespace {

class Screen : public TfrmRotiGeral {
 public:
  Screen() : TfrmRotiGeral("frmScreen") {}
  std::vector<std::string> calls;
  Edit edtCampo{&grbDadosRel, "edtCampo"};

 protected:
  void FormCreate(Control* sender) override {
    TfrmRotiGeral::FormCreate(sender);
    calls.push_back("create");
  }
  void FormClose(Control* sender, CloseAction& action) override {
    TfrmRotiGeral::FormClose(sender, action);
    calls.push_back("close");
  }
};

TEST(BaseWindow, createsOnceAndIsReleasedWhenClosedByItsCancelButton) {
  test::ScriptedHost host;
  Screen screen;
  EXPECT_EQ(screen.host(), &host);
  screen.create();
  // A second create must not fire FormCreate again; the log checked at the end holds a single
  // "create".
  screen.create();
  screen.show();
  Person user(screen);
  user.focus(screen.edtCampo);

  int confirms = 0;
  screen.sbtConfirma.OnClick = [&](Control*) { ++confirms; };
  EXPECT_EQ(user.click(screen.sbtConfirma), EventOutcome::Done);
  EXPECT_EQ(confirms, 1);
  EXPECT_EQ(screen.focused(), &screen.edtCampo);  // the side bar's buttons keep the focus

  // The test gives this button no handler, so the closing and the release come from the base
  // window.
  EXPECT_EQ(user.click(screen.sbtCancel), EventOutcome::Done);
  EXPECT_EQ(screen.calls, (std::vector<std::string>{"create", "close"}));
  EXPECT_TRUE(screen.released());
  EXPECT_FALSE(screen.visible());
}

TEST(BaseWindow, partsSitInTheSideBarRightOfTheDataArea) {
  test::ScriptedHost host;
  Screen screen;
  EXPECT_EQ(screen.grbDadosRel.bounds(), (Bounds{0, 0, 718, 465}));
  // The data area is 718 wide from 0, so the side bar starts exactly at its right edge.
  EXPECT_EQ(screen.panMenu.bounds().left, 718);
  EXPECT_EQ(screen.panBotoes.parent(), &screen.panMenu);
  EXPECT_EQ(screen.sbtConfirma.bounds().top, 68);
  EXPECT_EQ(screen.sbtCancel.bounds().top, 98);
  EXPECT_EQ(screen.sbtHelp.parent(), &screen.panHelp);
  EXPECT_EQ(screen.panHelp.bounds(), (Bounds{4, 138, 47, 30}));
}

}  // namespace
