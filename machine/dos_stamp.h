// DOS date and time stamps from and to host times, in local time.
#ifndef ARCSWEEP_MACHINE_DOS_STAMP_H_
#define ARCSWEEP_MACHINE_DOS_STAMP_H_

#include <ctime>

#include "machine/types.h"

namespace machine {

/// The DOS stamp of host time t in local time: seconds halved, years before
/// 1980 give 1980-01-01 00:00:00, years after 2107 give 2107-12-31 23:59:58.
DosStamp StampFromTime(std::time_t t);

/// The host time of stamp in local time (out-of-range fields are carried
/// over as mktime does). False when it cannot be represented.
bool TimeFromStamp(DosStamp stamp, std::time_t* t);

}  // namespace machine

#endif  // ARCSWEEP_MACHINE_DOS_STAMP_H_
