// The processor levels and kernel forms this machine runs, for tests that
// hold every form to the same results.
#ifndef LINESUBST_TESTS_SUPPORT_KERNEL_FORMS_H_
#define LINESUBST_TESTS_SUPPORT_KERNEL_FORMS_H_

#include <algorithm>
#include <string>
#include <vector>

#include "driver/rewrite/kernels/kernels.h"

namespace linesubst::testing {

// Every level up to BestVectorPath(), the plain one first.
inline std::vector<VectorPath> VectorPathsHere() {
  std::vector<VectorPath> paths;
  for (const VectorPath path : {VectorPath::kPlain, VectorPath::kAvx2, VectorPath::kAvx512}) {
    if (path <= BestVectorPath()) paths.push_back(path);
  }
  return paths;
}

// The forms of a kernel family at those levels, each once, the plain one
// first: `family` is its place in the bundle (&Kernels::byte_scan and the
// like).
template <typename Family>
std::vector<const Family*> FormsHere(const Family* Kernels::*family) {
  std::vector<const Family*> forms;
  for (const VectorPath path : VectorPathsHere()) {
    const Family* form = KernelsFor(path).*family;
    if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(form);
  }
  return forms;
}

// Why a test that holds the vector forms to the plain one has nothing to
// compare here, for its skip message; empty when it has.
inline std::string WhyNoVectorFormsHere() {
  if (!LINESUBST_VECTOR_KERNELS) return "this build has no vector forms: they are built for x86-64";
  if (VectorPathsHere().size() < 2) return "this processor has none of the vector forms' levels";
  return "";
}

}  // namespace linesubst::testing

#endif  // LINESUBST_TESTS_SUPPORT_KERNEL_FORMS_H_
