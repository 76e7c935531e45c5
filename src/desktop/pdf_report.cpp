/*
 * Lays the report out from top to bottom with a single cursor, y, which the drawing steps share
 * and advance. Column edges are computed once from the document's relative widths and reused by
 * headings and rows, so both line up on each page. The page setup has to precede the painter and
 * the measurements, because they depend on it.
 */
#include "desktop/pdf_report.hpp"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <numeric>

#include "desktop/qt_text.hpp"
#include "platform/error.hpp"

namespace ci::desktop {

void writePdfReport(const logreport::ReportDocument& doc, const std::string& path) {
  {
    // Opening the file first yields the system's reason for a failure. It also creates or
    // truncates the file, and the inner scope closes it before the PDF writer opens the same path.
    QFile probe(qs(path));
    if (!probe.open(QIODevice::WriteOnly))
      throw Error("falha ao gravar o arquivo '" + path + "': " + us(probe.errorString()));
  }
  QPdfWriter pdf(qs(path));
  pdf.setTitle(qs(doc.title));
  pdf.setPageSize(QPageSize(QPageSize::A4));
  pdf.setPageOrientation(QPageLayout::Landscape);
  pdf.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
  pdf.setResolution(150);
  QPainter p;
  if (!p.begin(&pdf)) throw Error("falha ao gravar o arquivo '" + path + "'");

  const QRect page(0, 0, pdf.width(), pdf.height());
  QFont body(QStringLiteral("DejaVu Sans"), 7);
  QFont bold = body;
  bold.setBold(true);
  QFont title = bold;
  title.setPointSize(12);
  const int line = QFontMetrics(body, &pdf).height() + 4;
  // Widths are shares of the page: widths 1 and 3 on a page 1600 wide give edges 0, 400 and 1600.
  // The minimum of 1 avoids dividing by zero.
  const int total = std::max(1, std::accumulate(doc.widths.begin(), doc.widths.end(), 0));
  std::vector<int> x{0};
  for (int w : doc.widths) x.push_back(x.back() + page.width() * w / total);

  int y = 0;
  // Reads edges c and c + 1, so column c needs an entry in doc.widths. Text too long for its
  // column ends in an ellipsis.
  auto cell = [&](std::size_t c, const std::string& text) {
    const QRect r(x[c] + 2, y, x[c + 1] - x[c] - 4, line);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(qs(text), Qt::ElideRight, r.width()));
  };
  auto headings = [&] {
    p.setFont(bold);
    p.fillRect(QRect(0, y, page.width(), line), QColor(230, 230, 230));
    for (std::size_t c = 0; c < doc.headings.size(); ++c) cell(c, doc.headings[c]);
    y += line;
    p.setFont(body);
  };

  p.setFont(title);
  p.drawText(QRect(0, y, page.width(), line * 2), Qt::AlignLeft | Qt::AlignVCenter, qs(doc.title));
  y += line * 2;
  p.setFont(body);
  for (const std::string& h : doc.headerLines) {
    p.drawText(QRect(0, y, page.width(), line), Qt::AlignLeft | Qt::AlignVCenter, qs(h));
    y += line;
  }
  y += line / 2;
  headings();
  for (const auto& row : doc.rows) {
    if (y + line > page.height()) {
      pdf.newPage();
      y = 0;
      headings();
    }
    for (std::size_t c = 0; c < row.size() && c + 1 < x.size(); ++c) cell(c, row[c]);
    p.setPen(QColor(200, 200, 200));
    p.drawLine(0, y + line, page.width(), y + line);
    p.setPen(Qt::black);
    y += line;
  }
  if (!p.end()) throw Error("falha ao gravar o arquivo '" + path + "'");
}

}  // namespace ci::desktop
