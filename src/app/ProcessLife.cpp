#include "app/ProcessLife.h"

namespace gleaner {

ProcessLifeKeeper& ProcessLifeKeeper::Instance() {
    // Made once and never destroyed: a run may still be inside a kept object while the process ends.
    static ProcessLifeKeeper* const keeper = new ProcessLifeKeeper;
    return *keeper;
}

} // namespace gleaner
