/*
 * Reads the process's CPU time from getrusage and the wall clock from the C library, the latter as
 * fixed-width text.
 */
#include "driver/clock.h"

#include <sys/resource.h>

#include <cstdio>
#include <ctime>

namespace velix {

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Joins whole seconds and microseconds: 3 s and 250000 us give 3.25.
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

DateTime local_date_time() {
  static const char* const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                       "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[32], time[32];
  // tm_year counts from 1900, so 2008 is stored as 108 and printed as 08.
  std::snprintf(date, sizeof date, "%02d-%s-%02d", local.tm_mday, months[local.tm_mon], (local.tm_year + 1900) % 100);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  DateTime result{date, time};
  result.date.resize(20, ' ');
  result.time.resize(20, ' ');
  return result;
}

}  // namespace velix
