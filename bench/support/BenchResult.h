// The one line per figure that bench/run-all.sh collects into its table, printed beside a
// benchmark's own output:  RESULT <tab> what <tab> ours <tab> baseline <tab> unit <tab> baseline
// name
#pragma once

#include <cstdio>

namespace benchsupport {

inline void printResult(const char *what, double ours, double baseline, const char *unit,
                        const char *baselineName)
{
    std::printf("RESULT\t%s\t%.2f\t%.2f\t%s\t%s\n", what, ours, baseline, unit, baselineName);
    std::fflush(stdout);
}

} // namespace benchsupport
