#pragma once
// A plan's run as JUnit XML, the form CI servers and test dashboards read:
// one testsuite named after the plan with who ran it and on what as
// properties, one testcase per step (failure for FAIL, error for ERROR,
// skipped for NOT RUN), written whole under a temporary name and renamed.
#include <string>

#include "plan/plan_runner.h"

namespace kr7q {

// What the report says beside the run: which plan, where and by whom.
struct JunitInfo {
  std::string plan_name;        // the testsuite's name
  std::string plan_file;        // the plan's file as named
  std::string plan_sha256;      // the plan text's SHA-256
  std::string bench;            // the bench the records name
  std::string operator_name;    // empty: not given (no property then)
  std::string station_version;  // the station's version
};

// The document: <testsuites> holding one <testsuite>. Each step is a
// testcase named after it, its time the sum of its attempts' (seconds); the
// last attempt decides it, a step tried more than once lists every attempt
// in <system-out>. A failed power-up is one testcase "power-up" with an
// error (the steps skipped); a refused trim save is a testcase "trim save"
// with an error; a run cut short (a signal, a fatal error) a testcase "run"
// with an error. Texts are escaped for XML; control bytes and bytes that are
// no UTF-8 are written as \xNN.
std::string junit_xml(const RunReport& run, const JunitInfo& info);

// Checks, before anything is powered, that a report can be written at
// pattern: its {imei} and {time} fields and its directory (when the
// directory part has no field). False with *error saying why.
bool junit_target_ok(const std::string& pattern, std::string* error);

// Writes junit_xml into the file pattern names ({imei}: the run's IMEI, or
// "unknown"; {time}: the run's start in UTC), replacing one that is there.
// True with *path set, or false with *error (nothing is left at the name then).
bool write_junit(const std::string& pattern, const RunReport& run, const JunitInfo& info, std::string* path,
                 std::string* error);

}  // namespace kr7q
