// Completion helpers for progress objects.
#ifndef TOOLKIT_COMMON_ZRV_PROGRESS_H_
#define TOOLKIT_COMMON_ZRV_PROGRESS_H_

#include "platform/foundation/progress.h"

// False while the total unit count is 0 or less; otherwise whether the
// completed count has reached the total.
bool zrv_isCompleted(const platform::Progress& progress);

// Makes the total at least 1, then raises the completed count to the total.
void zrv_complete(platform::Progress& progress);

#endif  // TOOLKIT_COMMON_ZRV_PROGRESS_H_
