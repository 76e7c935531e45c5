// The PDF export of the log report draws every row, page after page, and says where it could
// not write.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "desktop/pdf_report.hpp"
#include "platform/error.hpp"

namespace ci::desktop {
namespace {

// Builds a two-column report whose rows are numbered from 0, so document(200) ends with "Crachá
// repetido 199". Headings, widths and the cells of a row match by position, so a new column needs
// an entry in all three.
logreport::ReportDocument document(int rows) {
  logreport::ReportDocument d;
  d.title = "Log de Importação de Consumidores";
  d.headerLines = {"Cliente: C001"};
  d.headings = {"Código do Cliente", "Ocorrência"};
  d.widths = {21, 60};
  for (int i = 0; i < rows; ++i) d.rows.push_back({"C001", "Crachá repetido " + std::to_string(i)});
  return d;
}

TEST(PdfReport, writesAPdfOfSeveralPages) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("log.pdf").toStdString();
  writePdfReport(document(200), path);
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF"));
  // Counts page objects in the raw bytes. The newline or space after "/Page" keeps the page tree's
  // "/Type /Pages" node out of the count.
  EXPECT_GE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page "), 2);
}

TEST(PdfReport, anUnwritablePathIsAnErrorNamingIt) {
  // The inner catch checks the message and rethrows; without the rethrow EXPECT_THROW would see no
  // exception and fail.
  EXPECT_THROW(
      {
        try {
          writePdfReport(document(1), "/nonexistent-folder/log.pdf");
        } catch (const Error& e) {
          EXPECT_NE(std::string(e.what()).find("/nonexistent-folder/log.pdf"), std::string::npos);
          throw;
        }
      },
      Error);
}

}  // namespace
}  // namespace ci::desktop
