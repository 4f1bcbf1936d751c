// Prints the name of every kernel in the table that this CPU and OS run, one
// a line, for the CI stage that runs the suite once per kernel.
#include <cstdio>

#include "reference/kernels/min_pass.h"

int main() {
  for (const vorn::kernels::Kernel& k : vorn::kernels::KERNELS)
    if (k.supported()) std::printf("%s\n", k.name);
  return 0;
}
