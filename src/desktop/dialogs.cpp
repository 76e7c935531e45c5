/*
 * Runs the host's modal dialogs and turns each outcome into a plain value: an answer, a row number
 * or a path, with an empty optional for a cancelled choice. Every dialog is a local object that
 * lives for one call, and exec holds the caller in a nested event loop until it is closed. Opening
 * and saving share one routine, which rewrites the window's filter text into Qt's form; choosing a
 * folder sets up its own dialog. No state is kept between calls.
 */
#include "desktop/dialogs.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "desktop/qt_text.hpp"
#include "platform/dataset.hpp"

namespace ci::desktop {

// The buttons decide what Escape or the title bar's close gives, since Qt maps both to the box's
// escape button: No for YesNo, Cancel for OkCancel, Ok when it stands alone.
DialogAnswer showMessage(QWidget* parent, DialogKind kind, const std::string& text,
                         DialogButtons buttons, const std::string& lead) {
  QMessageBox box(parent);
  box.setWindowTitle(kind == DialogKind::Confirmation ? QStringLiteral("Confirmação")
                     : kind == DialogKind::Error      ? QStringLiteral("Erro")
                     : kind == DialogKind::Warning    ? QStringLiteral("Aviso")
                                                      : QStringLiteral("Informação"));
  if (lead.empty()) {
    box.setText(qs(text));
  } else {
    box.setText(qs(lead));
    box.setInformativeText(qs(text));
  }
  box.setIcon(kind == DialogKind::Confirmation ? QMessageBox::Question
              : kind == DialogKind::Error      ? QMessageBox::Critical
              : kind == DialogKind::Warning    ? QMessageBox::Warning
                                               : QMessageBox::Information);
  // The standard buttons are set before any is relabelled, because button() returns null for one
  // the box does not have yet. Relabelling leaves a button's identity alone, so the result is
  // still matched by its standard value.
  switch (buttons) {
    case DialogButtons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.button(QMessageBox::Yes)->setText(QStringLiteral("&Sim"));
      box.button(QMessageBox::No)->setText(QStringLiteral("&Não"));
      box.setDefaultButton(QMessageBox::Yes);
      break;
    case DialogButtons::OkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.button(QMessageBox::Cancel)->setText(QStringLiteral("Cancelar"));
      break;
    case DialogButtons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Yes:
      return DialogAnswer::Yes;
    case QMessageBox::No:
      return DialogAnswer::No;
    case QMessageBox::Ok:
      return DialogAnswer::Ok;
    case QMessageBox::Cancel:
      return DialogAnswer::Cancel;
    default:
      return DialogAnswer::None;
  }
}

std::optional<int> pickFromList(QWidget* parent, const LookupRequest& request) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("lookupList"));
  dialog.setWindowTitle(qs(request.title));
  auto* layout = new QVBoxLayout(&dialog);
  auto* view = new QTableView(&dialog);
  auto* model = new QStandardItemModel(&dialog);
  const Dataset* data = request.data;
  std::vector<int> fields = request.fields;
  // An empty field list stands for the table's visible fields in their own order: of four fields
  // with number 1 hidden, columns 0, 1 and 2 show fields 0, 2 and 3.
  if (data && fields.empty())
    for (int f = 0; f < data->fieldCount(); ++f)
      if (data->fieldDef(f).visible) fields.push_back(f);
  // Comes before the headings, as the model refuses a heading for a column it does not have.
  model->setColumnCount(static_cast<int>(fields.size()));
  for (std::size_t c = 0; c < fields.size(); ++c)
    model->setHeaderData(static_cast<int>(c), Qt::Horizontal,
                         qs(data->fieldDef(fields[c]).label()));
  // A table that is not active still shows its headings, with no rows under them.
  if (data && data->active()) {
    for (RowId row : data->visibleRows()) {
      QList<QStandardItem*> cells;
      for (int f : fields) {
        auto* item = new QStandardItem(qs(data->valueAt(row, f).asText()));
        // Double-clicking accepts the list, so it must not open a cell editor as well.
        item->setEditable(false);
        cells.push_back(item);
      }
      // The model takes ownership of the items.
      model->appendRow(cells);
    }
  }
  view->setModel(model);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->verticalHeader()->hide();
  view->horizontalHeader()->setStretchLastSection(true);
  view->resizeColumnsToContents();
  // The first row starts out current, so OK picks it straight away. With no rows there is no
  // current index, and even OK returns nothing.
  if (model->rowCount() > 0) view->setCurrentIndex(model->index(0, 0));
  layout->addWidget(view);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(view, &QTableView::doubleClicked, &dialog, &QDialog::accept);
  dialog.resize(520, 320);
  if (dialog.exec() != QDialog::Accepted || !view->currentIndex().isValid()) return std::nullopt;
  // Rows were added in visibleRows order and the view does not sort, so this is a position in that
  // order, not a RowId: the third visible row gives 2.
  return view->currentIndex().row();
}

QString qtNameFilters(const std::string& filter) {
  const QStringList parts = qs(filter).split('|');
  QStringList out;
  // A last part without a partner is dropped, so an empty filter gives an empty result.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString name = parts[i];
    const QString patterns = QString(parts[i + 1]).replace(';', ' ');
    // Qt reads the patterns from the parentheses of the name.
    if (!name.contains('('))
      name += " (" + patterns + ")";
    else if (!name.contains(" ("))
      name.replace('(', " (");
    out << name;
  }
  return out.join(QStringLiteral(";;"));
}

QString openDialogNameFilters(const std::string& filter) {
  if (filter.empty()) return {};
  QString filters = qtNameFilters(filter);
  if (!filters.split(QStringLiteral(";;")).contains(QStringLiteral("Todos os arquivos (*)")))
    filters += QStringLiteral(";;Todos os arquivos (*)");
  return filters;
}

namespace {

std::optional<std::string> runFileDialog(QWidget* parent, QFileDialog::AcceptMode mode,
                                         const std::string& title, const std::string& filter,
                                         const std::string& defaultExt,
                                         const std::string& fileName) {
  QFileDialog dialog(parent, qs(title));
  dialog.setObjectName(QStringLiteral("fileDialog"));
  // Qt's own dialog: the same on every desktop, and one a test can answer.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(mode);
  // Opening accepts only a file that exists; saving also takes a new name, and Qt asks before an
  // existing one is chosen.
  dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                     : QFileDialog::AnyFile);
  if (!filter.empty())
    dialog.setNameFilter(mode == QFileDialog::AcceptOpen ? openDialogNameFilters(filter)
                                                         : qtNameFilters(filter));
  // ".txt" and "txt" both give the suffix "txt", which Qt adds to a name typed without one:
  // "notas" becomes "notas.txt".
  QString ext = qs(defaultExt);
  if (ext.startsWith('.')) ext.remove(0, 1);
  if (!ext.isEmpty()) dialog.setDefaultSuffix(ext);
  if (!fileName.empty()) dialog.selectFile(qs(fileName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return us(dialog.selectedFiles().front());
}

}  // namespace

std::optional<std::string> openFile(QWidget* parent, const OpenFileRequest& r) {
  return runFileDialog(parent, QFileDialog::AcceptOpen, r.title, r.filter, r.defaultExt,
                       r.fileName);
}

std::optional<std::string> chooseFolder(QWidget* parent, const FolderRequest& r) {
  QFileDialog dialog(parent, qs(r.title));
  dialog.setObjectName(QStringLiteral("fileDialog"));
  // Qt's own dialog, as for files: the same on every desktop, and one a test can answer.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::Directory);
  // Qt honours this option only in Directory mode.
  dialog.setOption(QFileDialog::ShowDirsOnly);
  // Without a folder, the dialog starts where Qt puts it.
  if (!r.folder.empty()) dialog.setDirectory(qs(r.folder));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return us(dialog.selectedFiles().front());
}

// Only picks the path; writing the file is left to the caller.
std::optional<std::string> saveFile(QWidget* parent, const std::string& title,
                                    const std::string& filter, const std::string& defaultExt,
                                    const std::string& fileName) {
  return runFileDialog(parent, QFileDialog::AcceptSave, title, filter, defaultExt, fileName);
}

}  // namespace ci::desktop
