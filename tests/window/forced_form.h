#pragma once
// The window as the tests open it: every run reads ahead on sixteen threads at once, whatever the
// load, so the workers' listings, their pauses and errors and the stop's path run in every test.

#include <memory>

#include "forced_read_ahead.h"
#include "window/form1.h"

namespace kestrum::testing {

inline std::unique_ptr<Form1> ReadingAheadForm() {
  auto form = std::make_unique<Form1>(std::make_unique<ForcedReadAheadFileSystem>(16));
  form->PinWorkersAtMost();
  return form;
}

}  // namespace kestrum::testing
