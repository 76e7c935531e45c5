/*
 * Carries one click through to a picked row, requiring a host before it looks at the table,
 * because the empty-list notice needs one too.
 */
#include "platform/form/lookup_button.hpp"

#include <fmt/format.h>

#include "platform/dataset.hpp"
#include "platform/error.hpp"
#include "platform/form/form.hpp"

namespace ci {

void LookupButton::click() {
  bool proceed = true;
  if (OnBeforePesq) OnBeforePesq(this, proceed);
  if (!proceed) return;

  FormHost* host = form() ? form()->host() : nullptr;
  if (!host)
    throw Error("a pesquisa '" + name() + "' não tem aplicação hospedeira para mostrar sua lista");
  // Checked after OnBeforePesq, so the table is judged in the state that handler left it.
  if (!data_ || !data_->active() || data_->isEmpty()) {
    host->messageDialog(DialogKind::Information, emptyError_, DialogButtons::Ok);
    return;
  }
  LookupRequest request{title_, data_, {}};
  for (int f = 0; f < data_->fieldCount(); ++f)
    if (data_->fieldDef(f).visible) request.fields.push_back(f);
  const std::optional<int> pick = host->pickFromList(request);
  if (!pick) return;
  if (*pick < 0 || *pick >= data_->recordCount())
    throw Error(fmt::format("pesquisa '{}': escolhida a linha {} de uma lista de {} linhas", name(),
                            *pick + 1, data_->recordCount()));
  // Picks count from 0 and record numbers from 1: of 5 rows, pick 4 selects record 5.
  data_->setRecNo(*pick + 1);
  if (OnAfterPesq) OnAfterPesq(this);
}

}  // namespace ci
