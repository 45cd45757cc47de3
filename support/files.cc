// Record files, file names, attributes, stamps, directory search and
// directories. Text files live in text_file.cc.
#include <cctype>

#include "support/files.h"
#include "support/runtime_internal.h"

namespace support {

namespace {

constexpr Word kNotOpen = 103;
// Stands in for a record size of 0, so that RecordFileSize has a nonzero divisor after every
// successful open.
constexpr Word kDefaultRecordSize = 128;

// True when path starts with a drive letter and colon.
bool HasLeadingDrive(const Text255& path) { return path.size() >= 2 && path.At(2) == ':'; }

// The drive number (0 = A) of a drive letter; out of 0..25 for a non-letter.
int DriveNumber(char letter) { return std::toupper(static_cast<unsigned char>(letter)) - 'A'; }

// Selects drive (0 = A); leaves 15 pending when it is not there to select.
bool SelectDriveChecked(int drive) {
  // The range is checked before the cast to Byte: '1' gives 49 - 65 = -16, which would otherwise
  // wrap to 240.
  if (drive >= 0 && drive < 26) {
    machine::Dos& dos = Machine();
    dos.SelectDrive(static_cast<Byte>(drive));
    // The default drive is read back because that is what shows whether the selection took effect.
    if (dos.GetDefaultDrive() == drive) return true;
  }
  SetIoError(machine::kInvalidDrive);
  return false;
}

Word AttributesOf(const Text255& name) {
  Word attr = 0;
  LastDosError = Machine().GetAttributes(name.view(), &attr);
  // 0 is also a valid attribute value, so callers tell failure from "no attributes" by
  // LastDosError. Nothing is left pending here.
  return LastDosError == machine::kOk ? attr : 0;
}

void SetAttributesOf(const Text255& name, Word attr) {
  LastDosError = Machine().SetAttributes(name.view(), attr);
}

}  // namespace

void BindFile(RecordFile& f, const Text255& name) { internal::BindName(f, name, false); }
void BindWorkFile(RecordFile& f, const Text255& name) { internal::BindName(f, name, true); }

void OpenRecordFile(RecordFile& f, Word record_size) {
  // Closing first keeps the old handle from being lost when f.handle is overwritten. It also means
  // that f is closed if the open below fails.
  if (f.mode != FileMode::kClosed) CloseRecordFile(f);
  Word handle = 0;
  machine::Dos& dos = Machine();
  Word err = f.own ? dos.OpenNoFollow(f.name.view(), machine::kOpenReadWrite, &handle)
                   : dos.Open(f.name.view(), machine::kOpenReadWrite, &handle);
  if (err != machine::kOk) {
    internal::FailIo(err);
    return;
  }
  f.handle = handle;
  f.record_size = record_size != 0 ? record_size : kDefaultRecordSize;
  f.mode = FileMode::kInput;  // any mode but kClosed: open for reading and writing
}

void CloseRecordFile(RecordFile& f) {
  if (f.mode == FileMode::kClosed) {
    SetIoError(kNotOpen);
    return;
  }
  // The file counts as closed even when DOS reports an error, so a second close gives 103 instead
  // of using the old handle again.
  internal::FailIo(Machine().Close(f.handle));
  f.mode = FileMode::kClosed;
  f.handle = 0;
}

DWord RecordFileSize(RecordFile& f) {
  if (f.mode == FileMode::kClosed) {
    SetIoError(kNotOpen);
    return 0;
  }
  machine::Dos& dos = Machine();
  DWord here = 0, size = 0, back = 0;
  // A seek by 0 from the current position only reports it. The size is then the position at the
  // end, and the last seek puts the file back, so callers can ask for the size between reads and
  // writes.
  Word err = dos.Seek(f.handle, machine::kSeekCur, 0, &here);
  if (err == machine::kOk) err = dos.Seek(f.handle, machine::kSeekEnd, 0, &size);
  if (err == machine::kOk) err = dos.Seek(f.handle, machine::kSeekSet, static_cast<std::int32_t>(here), &back);
  if (err != machine::kOk) {
    internal::FailIo(err);
    return 0;
  }
  // A partial last record is not counted: 300 bytes in records of 128 give 2.
  return size / f.record_size;
}

void DeleteFile(TextFile& f) { internal::FailIo(Machine().Delete(f.name.view())); }
void DeleteFile(RecordFile& f) { internal::FailIo(Machine().Delete(f.name.view())); }

// Attributes go by name and work on a closed file; the stamp calls below need an open handle.
Word GetFileAttributes(const TextFile& f) { return AttributesOf(f.name); }
Word GetFileAttributes(const RecordFile& f) { return AttributesOf(f.name); }
void SetFileAttributes(const TextFile& f, Word attr) { SetAttributesOf(f.name, attr); }
void SetFileAttributes(const RecordFile& f, Word attr) { SetAttributesOf(f.name, attr); }

DWord GetFileStamp(const RecordFile& f) {
  // A closed file holds handle 0, which DOS uses for standard input, so the call must not be made
  // with it.
  if (f.mode == FileMode::kClosed) {
    LastDosError = machine::kInvalidHandle;
    return 0;
  }
  machine::DosStamp stamp;
  LastDosError = Machine().GetStamp(f.handle, &stamp);
  return LastDosError == machine::kOk ? stamp.Packed() : 0;
}

void SetFileStamp(const RecordFile& f, DWord stamp) {
  if (f.mode == FileMode::kClosed) {
    LastDosError = machine::kInvalidHandle;
    return;
  }
  LastDosError = Machine().SetStamp(f.handle, machine::DosStamp::FromPacked(stamp));
}

void FindFirstMatch(const Text255& pattern, Word attr, SearchRecord& rec) {
  LastDosError = Machine().FindFirst(pattern.view(), attr, &rec);
}

void FindNextMatch(SearchRecord& rec) { LastDosError = Machine().FindNext(&rec); }

Text255 GetCurrentDir(Byte drive) {
  machine::Dos& dos = Machine();
  // The parameter counts from 1 for A, while the default drive counts from 0; both become an index
  // from 0 for the letter.
  Byte index = drive == 0 ? dos.GetDefaultDrive() : static_cast<Byte>(drive - 1);
  Text255 dir;
  dir += static_cast<char>('A' + index);
  dir += std::string_view(":\\");
  std::string path;
  // DOS gives the path without its leading backslash, so it is joined to the "X:\" already built.
  // A failure leaves just that root form and no pending error.
  if (dos.GetCurrentDir(drive, &path) == machine::kOk) dir += std::string_view(path);
  return dir;
}

void ChangeDir(const Text255& path) {
  if (path.empty()) return;
  bool has_drive = HasLeadingDrive(path);
  // Stops before the directory change, so the error for the missing drive is the one left pending.
  if (has_drive && !SelectDriveChecked(DriveNumber(path.At(1)))) return;
  if (has_drive && path.size() == 2) return;  // "X:" alone only selects the drive
  internal::FailIo(Machine().ChangeDir(path.view()));
}

void MakeDir(const Text255& path) { internal::FailIo(Machine().MakeDir(path.view())); }

void RemoveDir(const Text255& path) { internal::FailIo(Machine().RemoveDir(path.view())); }

}  // namespace support
