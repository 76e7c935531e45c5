/*
 * Runs the dialog through the form's host and keeps the chosen file name.
 */
#include "platform/form/open_dialog.hpp"

#include "platform/error.hpp"
#include "platform/form/form.hpp"

namespace ci {

bool OpenDialog::execute() {
  FormHost* host = form() ? form()->host() : nullptr;
  if (!host)
    throw Error("o diálogo de abrir arquivo '" + name() +
                "' não tem aplicação hospedeira para mostrá-lo");
  auto chosen = host->openFileDialog({title_, filter_, defaultExt_, fileName_});
  // Without a choice, fileName_ stays as it was before the call.
  if (!chosen) return false;
  fileName_ = *chosen;
  return true;
}

}  // namespace ci
