#include "batch/jobs_loop.h"

#include "batch/host_options.h"
#include "batch/job_log.h"
#include "batch/run_end.h"
#include "batch/worklist.h"
#include "machine/dos.h"
#include "support/console.h"
#include "support/run_child.h"
#include "support/runtime.h"

namespace batch {
namespace {

constexpr machine::Word kStandardOutput = 1;
constexpr machine::Word kStandardError = 2;

/// The archives in flight, as indexes into InFlight, in worklist order.
struct Queue {
  unsigned slot[kMostInFlight] = {};
  unsigned head = 0;
  unsigned count = 0;
  bool busy[kMostInFlight] = {};
  bool ended[kMostInFlight] = {};
  /// The error of an archiver whose start failed after StartChild returned.
  support::ChildStart start_error[kMostInFlight] = {};
};
Queue g_queue;
const JobsStep* g_step = nullptr;

// The loop is over: the memory given back for the archivers is taken again.
support::ChildStart EndLoop() {
  BeforeTellingOfArchive = nullptr;
  g_step = nullptr;
  return support::EndChildren();
}

unsigned HeadSlot() { return g_queue.slot[g_queue.head]; }

// Waits until the archiver of slot has ended, noting the exit word of every
// other one that ends meanwhile.
void AwaitSlot(unsigned slot) {
  while (!g_queue.ended[slot]) {
    machine::Word child = 0;
    machine::Word exit_word = 0;
    support::ChildStart waited = support::WaitChild(&child, &exit_word);
    if (waited != support::kChildRan && child == 0) ReportDosError(waited);
    for (unsigned s = 0; s < kMostInFlight; ++s) {
      if (g_queue.busy[s] && !g_queue.ended[s] && InFlight[s].Child == child) {
        g_queue.ended[s] = true;
        g_queue.start_error[s] = waited;
        InFlight[s].DosResult = static_cast<std::int16_t>(exit_word);
        break;
      }
    }
  }
}

// One captured stream of child to where the run's own goes.
void ShowStream(machine::Word child, machine::Byte stream) {
  machine::Dos& dos = support::Machine();
  std::string piece;
  machine::DWord offset = 0;
  while (dos.ChildOutput(child, stream, offset, &piece) == machine::kOk && !piece.empty()) {
    offset += static_cast<machine::DWord>(piece.size());
    if (stream == machine::kChildScreen) {
      dos.ConsoleOut(piece);
      continue;
    }
    machine::Word done = 0;
    dos.Write(stream == machine::kChildStdout ? kStandardOutput : kStandardError, piece.data(),
              static_cast<machine::Word>(piece.size()), &done);
  }
}

void ShowBlock(ArchiveInFlight& archive) { ShowArchiverOutput(archive.Child); }

unsigned PopHead() {
  unsigned slot = HeadSlot();
  g_queue.head = (g_queue.head + 1) % kMostInFlight;
  --g_queue.count;
  g_queue.busy[slot] = false;
  return slot;
}

// Every archiver in flight has ended; every archive in flight is shown and
// gets its state back, none is logged.
void PutBackInFlight() {
  for (unsigned i = 0; i < g_queue.count; ++i) AwaitSlot(g_queue.slot[(g_queue.head + i) % kMostInFlight]);
  while (g_queue.count != 0) {
    ArchiveInFlight& archive = InFlight[PopHead()];
    ShowBlock(archive);
    if (g_step->restores) {
      archive.Restore(g_step->record_size);
    } else {
      archive.Release();
    }
  }
}

// Ends the run on a break, which the machine passed on to every archiver.
[[noreturn]] void StopOnBreak() {
  PutBackInFlight();
  EndLoop();
  support::BreakCheck();
  support::HaltProgram(kExitStopped);
}

// Shows and settles the first archive in flight once its archiver ended.
// One whose archiver could not be started ends the run there, as a start
// that fails at once does: every archive before it is settled, and its own
// state is put back by the exit cleanup. The archivers started after it
// (before its failure was known) end as they would, and their archives are
// put back as on a break, judged by nobody.
void SettleHead() {
  AwaitSlot(HeadSlot());
  if (BreakSeen()) StopOnBreak();
  if (const support::ChildStart failed = g_queue.start_error[HeadSlot()]; failed != support::kChildRan) {
    PopHead();
    PutBackInFlight();
    EndLoop();
    ReportDosError(failed);
  }
  ArchiveInFlight& archive = InFlight[PopHead()];
  ShowBlock(archive);
  g_step->ended(archive);
  if (g_step->restores) {
    archive.Restore(g_step->record_size);
  } else {
    archive.Release();
  }
}

void SettleAll() {
  while (g_queue.count != 0) SettleHead();
}

// Ends the run through ReportDosError once nothing is in flight.
[[noreturn]] void EndOnError(std::int16_t code) {
  SettleAll();
  EndLoop();
  ReportDosError(code);
}

unsigned FreeSlot() {
  for (unsigned s = 0; s < kMostInFlight; ++s) {
    if (!g_queue.busy[s]) return s;
  }
  return 0;  // never: a slot is free whenever fewer than kMostInFlight are in flight
}

}  // namespace

void RunArchiversAtOnce(support::TextFile& list, const JobsStep& step) {
  unsigned most = support::Machine().SetChildLimit(static_cast<machine::Word>(Jobs));
  if (most > kMostInFlight) most = kMostInFlight;
  if (support::ChildStart begun = support::BeginChildren(); begun != support::kChildRan) ReportDosError(begun);
  g_queue = Queue();
  g_step = &step;
  // Whatever an archive's preparation tells comes after every earlier block.
  BeforeTellingOfArchive = &SettleAll;
  while (!BreakSeen() && MoreToRead(list)) {
    if (g_queue.count >= most) {
      SettleHead();
      continue;
    }
    unsigned slot = FreeSlot();
    ArchiveInFlight& archive = InFlight[slot];
    if (!ReadListLine(list, &archive.ArchiveName)) break;
    if (!archive.Prepare(step.record_size, step.log_long_name)) continue;
    std::string command = step.command(archive);
    if (!CommandFits(command, step.via_interpreter)) {
      SettleAll();
      step.too_long(archive);
      // Nothing ran on it: there is nothing to put back.
      archive.ArchiveStateOwed = false;
      archive.Release();
      continue;
    }
    // One file for both streams gets them as the archiver wrote them. The
    // archiver may start after StartChild returns: a late failure comes
    // back with its child in AwaitSlot.
    const machine::Word capture = ArchiverCapture();
    support::ChildStart started =
        support::StartChild(Text255(command), step.via_interpreter, capture, &archive.Child);
    if (started != support::kChildRan) EndOnError(started);
    g_queue.busy[slot] = true;
    g_queue.ended[slot] = false;
    g_queue.start_error[slot] = support::kChildRan;
    g_queue.slot[(g_queue.head + g_queue.count) % kMostInFlight] = slot;
    ++g_queue.count;
  }
  if (BreakSeen() && g_queue.count != 0) StopOnBreak();
  SettleAll();
  if (support::ChildStart back = EndLoop(); back != support::kChildRan) ReportDosError(back);
}

void AwaitArchiversInFlight() {
  if (g_step == nullptr) return;
  machine::Word child = 0;
  machine::Word exit_word = 0;
  // Until none runs: a start that failed late is reported with its child.
  while (support::WaitChild(&child, &exit_word) == support::kChildRan || child != 0) {
  }
  EndLoop();
}

// The archiver's screen, standard output and standard error, where a
// child sharing them would have put them; then its buffers go.
void ShowArchiverOutput(machine::Word child) {
  ShowStream(child, machine::kChildScreen);
  ShowStream(child, machine::kChildStdout);
  if (!OutputsShared) ShowStream(child, machine::kChildStderr);
  support::Machine().ReleaseChild(child);
  support::RefreshConsole();
}

machine::Word ArchiverCapture() {
  return (OutputsShared ? machine::kCaptureMerged : machine::kCaptureOutput) | machine::kCaptureScreen |
         machine::kStartLater;
}

}  // namespace batch
