// Test helper for the framework's unit tests: one booted machine with the
// modules of a tool started, as a program has them when InitJob begins.
#ifndef ARCSWEEP_BATCH_BATCH_RUN_TESTING_H_
#define ARCSWEEP_BATCH_BATCH_RUN_TESTING_H_

#include <gtest/gtest.h>

#include <utility>

#include "batch/break_handlers.h"
#include "batch/shell.h"
#include "batch/tool_profile.h"
#include "machine/dos.h"
#include "tests/testkit/test_machine.h"

namespace batch {

/// A machine over fresh drives B:, C:, D: with tool's modules started, the
/// stop flag cleared and the start point recorded.
class BatchRun {
 public:
  explicit BatchRun(Tool tool, testkit::TestMachineOptions options = {.cwd = "WORK"}) : m_(std::move(options)) {
    UseTool(tool);
    StartModules(m_.dos());
    StopRequested = 0;
    RecordStartPoint();
  }

  testkit::TestMachine& m() { return m_; }

  /// Runs f, which must halt the program; its exit code (-1 when it returned).
  template <typename F>
  static int HaltCode(F f) {
    try {
      f();
    } catch (const machine::ProgramExit& e) {
      return e.code;
    }
    ADD_FAILURE() << "the program did not halt";
    return -1;
  }

 private:
  testkit::TestMachine m_;
};

}  // namespace batch

#endif  // ARCSWEEP_BATCH_BATCH_RUN_TESTING_H_
