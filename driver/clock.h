// Readings of the process's CPU time and of the local date and time.
#pragma once

#include <string>

namespace velix {

// User plus system CPU time of the process so far, in seconds.
double cpu_seconds();

// Local date as dd-MMM-yy (05-MAR-08) and time as hh:mm:ss, each blank-padded to 20.
struct DateTime {
  std::string date, time;
};
DateTime local_date_time();

}  // namespace velix
