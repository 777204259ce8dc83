/*
 * Tests and forces completion of a progress object by comparing its unit counts.
 */
#include "toolkit/common/zrv_progress.h"

bool zrv_isCompleted(const platform::Progress& progress) {
  const int64_t total = progress.totalUnitCount();
  if (total <= 0) return false;
  return progress.completedUnitCount() >= total;
}

void zrv_complete(platform::Progress& progress) {
  // Without a positive total, zrv_isCompleted would still answer false afterwards.
  if (progress.totalUnitCount() <= 0) progress.setTotalUnitCount(1);
  const int64_t total = progress.totalUnitCount();
  if (progress.completedUnitCount() < total) progress.setCompletedUnitCount(total);
}
