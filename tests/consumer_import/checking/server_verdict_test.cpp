// The server's simulation of the import as the window uses it: at the end of a check (one
// message when the server would refuse, the log and its flags untouched, an older server
// skipped) and before the import question of a layout that inactivates absent consumers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "consumer_import/module/module_state.hpp"
#include "consumer_import/services/import_simulation.hpp"
#include "loaded_window.hpp"

namespace ci::import::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class ServerVerdict : public LoadedWindowTest {
 protected:
  void SetUp() override {
    // The confirmation asks first whether the layout reads consumer codes.
    exec(
        "INSERT INTO COLLAYOUTIMP (CDLAYOUTIMP, NRSEQTABELAY, NRSEQCOLULAY, NRPOSICOLLAY,"
        " NRTAMCOLLAY, NRCASASDECIM, IDTDADCOLLAY, NMCOLUNAIMP)"
        " VALUES ('0000000001', 1, 1, 1, 10, 0, 'A', 'CDCONSUMIDOR')");
    LoadedWindowTest::SetUp();
  }
  static Row consumer(std::string code, std::string client = "C001") {
    Row r;
    r.consumer = std::move(code);
    r.client = std::move(client);
    return r;
  }
  // The log, its flags and the count, as a check leaves them.
  std::string checkOutcome() {
    return fmt::format("{} | log {} stop {} | {}", fmt::join(logInWritingOrder(), "; "),
                       boInclui_Log, boParaImp, w().edtRegImp.text());
  }
  std::vector<std::string> informationTexts() {
    std::vector<std::string> out;
    for (const auto& d : host_.dialogs())
      if (d.kind == DialogKind::Information) out.push_back(d.text);
    return out;
  }
};

TEST_F(ServerVerdict, aCheckTellsInOneMessageWhatTheServerWouldRefuseAndLeavesTheLogAlone) {
  // The client of the second row is registered nowhere: the server's import refuses it.
  load({consumer("A"), consumer("B", "C999")});
  script_.unknownMethods.insert("simulaConsumidor");
  ASSERT_EQ(runCheck(), EventOutcome::Done);
  const std::string withoutServer = checkOutcome();
  EXPECT_THAT(informationTexts(), ::testing::IsEmpty()) << "an older server is skipped quietly";
  EXPECT_FALSE(w().serverVerdict().ran);
  ASSERT_EQ(host_.moduleCalls().size(), 1u);

  script_.unknownMethods.clear();
  host_.clearRecords();
  ASSERT_EQ(runCheck(), EventOutcome::Done);
  EXPECT_EQ(checkOutcome(), withoutServer);
  const auto notices = informationTexts();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_THAT(notices[0], StartsWith("O servidor recusaria a importação: 1 inconsistência(s).\n"
                                     "Linha 2, consumidor B: Cliente C999 não cadastrado.\n"
                                     "Veja o log.\n"));
  EXPECT_THAT(notices[0], HasSubstr("Simulação no servidor: 2 a incluir, 0 a alterar"));
  const hostlib::ServerVerdict& verdict = w().serverVerdict();
  ASSERT_TRUE(verdict.ran);
  ASSERT_EQ(verdict.findings.size(), 1u);
  EXPECT_EQ(verdict.findings[0].line, 2);
  EXPECT_EQ(verdict.findings[0].consumer, "B");
  // The report opens after the message, on the window that carries the verdict.
  ASSERT_EQ(host_.moduleCalls().size(), 1u);
  EXPECT_EQ(host_.moduleCalls()[0].code, "Ptq36716");
  EXPECT_EQ(callCount("simulaConsumidor"), 2);
}

TEST_F(ServerVerdict, aCleanFileGivesNoMessageButKeepsTheCounts) {
  load({consumer("A"), consumer("R1")});
  ASSERT_EQ(runCheck(), EventOutcome::Done);
  EXPECT_THAT(informationTexts(), ::testing::IsEmpty());
  EXPECT_TRUE(w().serverVerdict().ran);
  EXPECT_TRUE(w().serverVerdict().findings.empty());
  EXPECT_EQ(w().simulation.count("NRINSERIDOS"), 1);
  EXPECT_EQ(w().simulation.count("NRATUALIZADOS") + w().simulation.count("NRINALTERADOS"), 1);
}

TEST_F(ServerVerdict, aFailingSimulationIsReportedAfterTheLogIsShown) {
  load({consumer("A")});
  script_.failAnswer["simulaConsumidor"] = "falha do servidor";
  EXPECT_EQ(runCheck(), EventOutcome::Failed);
  ASSERT_EQ(host_.moduleCalls().size(), 1u) << "the log is still shown";
  ASSERT_FALSE(host_.errors().empty());
  EXPECT_THAT(host_.errors().back(), HasSubstr("falha do servidor"));
}

TEST_F(ServerVerdict, theImportQuestionOfAnInactivatingLayoutFollowsANoticeOfWhoGoes) {
  setLayoutFlags("S", "S");
  load({consumer("A")});
  host_.clearRecords();
  host_.answerYes();  // the branch's balance adjustment
  host_.answerNo();   // Conf_Imp
  EXPECT_EQ(person().click(w().sbtConfirma), EventOutcome::Done);
  const auto texts = host_.dialogTexts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1],
            "1 consumidor cadastrado será inativado por esta importação:\n"
            "Rita (cliente C001, consumidor R1)");
  EXPECT_EQ(texts[2], w().msgPadrao.Msg("Conf_Imp"));
  Query q("read", db_.get());
  q.SQL = "SELECT IDATIVOCONS FROM CONSUMIDOR WHERE CDCONSUMIDOR = 'R1'";
  q.Open();
  EXPECT_EQ(q.FieldByName("IDATIVOCONS").AsString(), "S") << "answered No: nothing changed";

  // A layout that keeps absent consumers asks its own question, without a notice.
  setLayoutFlags("N", "S");
  host_.clearRecords();
  host_.answerYes();
  host_.answerNo();  // Conf_Inativa
  EXPECT_EQ(person().click(w().sbtConfirma), EventOutcome::Done);
  EXPECT_EQ(host_.dialogTexts().back(), w().msgPadrao.Msg("Conf_Inativa"));
  EXPECT_EQ(host_.dialogTexts().size(), 2u);
}

TEST(InactivationNotice, namesTenConsumersAndCountsTheRest) {
  ImportSimulation s;
  EXPECT_EQ(inactivationNotice(s),
            "Nenhum consumidor cadastrado será inativado por esta importação.");
  for (int i = 1; i <= 12; ++i)
    s.inactivated.push_back({"C001", fmt::format("{:03}", i), fmt::format("Pessoa {}", i)});
  const std::string text = inactivationNotice(s);
  EXPECT_THAT(text, StartsWith("12 consumidores cadastrados serão inativados por esta importação:\n"
                               "Pessoa 1 (cliente C001, consumidor 001)\n"));
  EXPECT_THAT(text, HasSubstr("Pessoa 10 (cliente C001, consumidor 010)\n... e mais 2."));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("Pessoa 11")));
}

}  // namespace
}  // namespace ci::import::test
