// The processor levels and kernel forms this machine runs, for tests that
// hold every form to the same results.
#ifndef LINESUBST_TESTS_SUPPORT_KERNEL_FORMS_H_
#define LINESUBST_TESTS_SUPPORT_KERNEL_FORMS_H_

#include <algorithm>
#include <string>
#include <vector>

#include "driver/rewrite/kernels.h"

namespace linesubst::testing {

// Every level up to BestLevel(), the plain one first.
inline std::vector<Level> LevelsHere() {
  std::vector<Level> levels;
  for (const Level level : {Level::kPlain, Level::kAvx2, Level::kAvx512}) {
    if (level <= BestLevel()) levels.push_back(level);
  }
  return levels;
}

// The forms of a kernel family at those levels, each once, the plain one
// first: `family` is its place in the bundle (&Kernels::byte_scan and the
// like).
template <typename Family>
std::vector<const Family*> FormsHere(const Family* Kernels::*family) {
  std::vector<const Family*> forms;
  for (const Level level : LevelsHere()) {
    const Family* form = KernelsFor(level).*family;
    if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(form);
  }
  return forms;
}

// Why a test that holds the vector forms to the plain one has nothing to
// compare here, for its skip message; empty when it has.
inline std::string WhyNoVectorFormsHere() {
  if (!LINESUBST_VECTOR_KERNELS) return "this build has no vector forms: they are built for x86-64";
  if (LevelsHere().size() < 2) return "this processor has none of the vector forms' levels";
  return "";
}

}  // namespace linesubst::testing

#endif  // LINESUBST_TESTS_SUPPORT_KERNEL_FORMS_H_
