/*
 * Tests the message table, the error helpers and the routines that read settings from the current
 * host. A ScriptedHost becomes the current host when constructed and hands back to the previous
 * one when destroyed, so a test declares it before calling anything that needs a host. It supplies
 * the scripted answers and records dialogs, busy animations, cache refreshes and module calls,
 * which the tests then read back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hostlib/host_routines.hpp"
#include "hostlib/messages.hpp"
#include "platform/error.hpp"
#include "support/scripted_host.hpp"

using namespace ci;
using namespace ci::hostlib;
using ::testing::ElementsAre;

namespace {

constexpr MessageEntry kEntries[] = {
    {"Conf_Imp", "Confirma importação ?"},
    {"ImpSuces", "Importação realizada com sucesso."},
    {"LayoutInvalido", "Arquivo não encontrado. "},
};

TEST(TMessages, looksKeysUpExactlyAndNamesAMissingOne) {
  TMessages msg(kEntries);
  // The blank at the end has to survive, so Msg may not trim the stored text.
  EXPECT_EQ(msg.Msg("LayoutInvalido"), "Arquivo não encontrado. ");
  EXPECT_TRUE(msg.has("Conf_Imp"));
  EXPECT_FALSE(msg.has("conf_imp"));
  EXPECT_EQ(msg.Msg("conf_imp"), "Mensagem não cadastrada: conf_imp");
  // Adding a key that exists replaces its text: the size stays 3 below.
  msg.add("Conf_Imp", "outra");
  EXPECT_EQ(msg.Msg("Conf_Imp"), "outra");
  EXPECT_EQ(msg.size(), 3u);
}

TEST(TMessages, parsesKeyAndTextAtTheFirstBar) {
  // Only the first bar separates. Later bars and the final blank belong to the text, which gives
  // "a|b " here.
  const MessageEntry e = parseMessageLine("Lay|a|b ");
  EXPECT_EQ(e.key, "Lay");
  EXPECT_EQ(e.text, "a|b ");
  EXPECT_THAT([&] { parseMessageLine("no bar here"); },
              ::testing::ThrowsMessage<Error>(::testing::HasSubstr("\"no bar here\"")));
}

TEST(TMessages, showMsgReturnsTheAnswerAndShowsTheText) {
  test::ScriptedHost host;
  TMessages msg(kEntries);
  // Answers are used up in the order they are queued: Yes goes to the first dialog, No to the
  // second. The third has none queued and comes back as Ok.
  host.answerYes();
  host.answerNo();
  EXPECT_EQ(msg.ShowMsg("Conf_Imp", DialogKind::Confirmation, DialogButtons::YesNo, 0),
            DialogAnswer::Yes);
  // The cast pins the number as well as the name: 7 is also the value of IDNO in the Windows
  // message box functions.
  EXPECT_EQ(
      static_cast<int>(msg.ShowMsg("Conf_Imp", DialogKind::Confirmation, DialogButtons::YesNo, 0)),
      7);
  EXPECT_EQ(msg.ShowMsg("ImpSuces", DialogKind::Information, DialogButtons::Ok, 0),
            DialogAnswer::Ok);
  ASSERT_EQ(host.dialogs().size(), 3u);
  EXPECT_EQ(host.dialogs()[2].kind, DialogKind::Information);
  EXPECT_THAT(host.dialogTexts(), ElementsAre("Confirma importação ?", "Confirma importação ?",
                                              "Importação realizada com sucesso."));
}

TEST(MensErro, showsTheErrorThenAbandons) {
  test::ScriptedHost host;
  // The flag decides only whether Abort follows. Both calls show their dialog, hence two entries
  // below.
  EXPECT_THROW(MensErro("Layout deve ser informado.", true), Abort);
  EXPECT_NO_THROW(MensErro("só avisa", false));
  ASSERT_EQ(host.dialogs().size(), 2u);
  EXPECT_EQ(host.dialogs()[0].kind, DialogKind::Error);
  EXPECT_EQ(host.dialogs()[0].text, "Layout deve ser informado.");
  EXPECT_TRUE(host.errors().empty());  // shown as a message, not as an unhandled failure
}

RemoteAnswer failure(std::string message) {
  RemoteAnswer a;
  a.ok = false;
  a.error = std::move(message);
  return a;
}

TEST(CheckResultServ, raisesTheServersMessageOrYieldsThePayload) {
  RemoteAnswer good;
  good.value = Value("0001");
  EXPECT_EQ(CheckResultServ(std::move(good), true, 0).value, Value("0001"));

  try {
    CheckResultServ(failure("Layout 0000000009 não encontrado"), true, 0);
    // FAIL records the failure and returns, so a call that does not throw cannot pass unnoticed.
    FAIL() << "no exception";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Layout 0000000009 não encontrado");
  }
  // With the flag false a failed answer is handed back, and the caller has to look at ok itself.
  EXPECT_FALSE(CheckResultServ(failure("x"), false, 0).ok);
  // A failure is never taken for success, message or not, and one without a message still says
  // something to the user.
  EXPECT_THAT([] { CheckResultServ(failure(""), true, 0); },
              ::testing::ThrowsMessage<Error>(::testing::Not(::testing::IsEmpty())));
}

TEST(BusyAnimation, isRemovedAlsoWhenTheCallFails) {
  test::ScriptedHost host;
  try {
    // The object lives inside the try block, so unwinding destroys it before the handler runs;
    // that takes the depth from 1 back to 0.
    BusyAnimation busy(6);
    EXPECT_EQ(host.busyDepth(), 1);
    throw Error("server down");
  } catch (const Error&) {
  }
  EXPECT_EQ(host.busyDepth(), 0);
  EXPECT_EQ(host.busyKinds(), std::vector<int>{6});
}

TEST(HostRoutines, readTheHostsSettingsAndForwardModulesAndCaches) {
  test::ScriptedHost host;
  // The settings are filled by position. Moving a member of the struct would shift the values that
  // the checks below expect.
  host.mutableSettings() = {"0002", "FILIAL SUL", true, "ana", "srv.local", 8800, {}, 1 << 20};
  EXPECT_EQ(FiliProc(), "0002");
  EXPECT_EQ(NomeFiliProc(), "FILIAL SUL");
  EXPECT_TRUE(ModuFili());
  EXPECT_EQ(Operador(), "ana");
  EXPECT_EQ(WebURL(), "srv.local");
  EXPECT_EQ(WebPort(), 8800);

  AtualizaLocalCache({"CONSUMIDOR", "CCUSCLIE", "TIPOCONS"});
  EXPECT_THAT(host.cacheRefreshes(), ElementsAre("CONSUMIDOR", "CCUSCLIE", "TIPOCONS"));
  LoadBPL("Ptq36716", {std::string("x")});
  ASSERT_EQ(host.moduleCalls().size(), 1u);
  EXPECT_EQ(host.moduleCalls()[0].code, "Ptq36716");
}

TEST(HostRegistry, throwsWithoutAHostAndRestoresThePreviousOne) {
  // This relies on earlier tests having destroyed their hosts, since the current host is shared by
  // the whole process.
  ASSERT_FALSE(hasHost());
  EXPECT_THROW(FiliProc(), Error);
  {
    test::ScriptedHost outer;
    {
      test::ScriptedHost inner;
      EXPECT_EQ(&host(), &inner);
    }
    EXPECT_EQ(&host(), &outer);
  }
  EXPECT_FALSE(hasHost());
}

}  // namespace
