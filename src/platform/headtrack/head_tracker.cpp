// The head-tracking source in use; without one installed, the source that is never there.
#include "platform/headtrack/head_tracker.h"

namespace platform {

namespace {
HeadTracker gNoTracker;                 // holds no state
HeadTracker* gInstalledTracker = nullptr;  // from InstallHeadTracker until it is called with null
}  // namespace

void InstallHeadTracker(HeadTracker* tracker) { gInstalledTracker = tracker; }
HeadTracker& HeadTrackerSource() { return gInstalledTracker ? *gInstalledTracker : gNoTracker; }

}  // namespace platform
