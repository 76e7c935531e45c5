/*
 * Asks the form's host for a folder, starting from the stored one; a cancelled dialog returns
 * false and leaves that stored folder unchanged.
 */
#include "platform/form/folder_dialog.hpp"

#include "platform/error.hpp"
#include "platform/form/form.hpp"

namespace ci {

bool FolderDialog::execute() {
  FormHost* host = form() ? form()->host() : nullptr;
  if (!host)
    throw Error("o diálogo de pasta '" + name() + "' não tem aplicação hospedeira para mostrá-lo");
  auto chosen = host->folderDialog({title_, folder_});
  if (!chosen) return false;
  folder_ = *chosen;
  return true;
}

}  // namespace ci
