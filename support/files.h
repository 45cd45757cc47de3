// Text files, record files, directory search and directories of the run time.
//
// Every failing call leaves a pending I/O error (see runtime.h) instead of
// ending the program: a DOS error, 101 disk full, 103 file not open, 104 not
// open for input, 105 not open for output, 150 + n for critical error n.
// While a code is pending, text reads, writes (the console's too) and end
// tests do nothing: reads give "", TextFileEnd gives false.
#ifndef ARCSWEEP_SUPPORT_FILES_H_
#define ARCSWEEP_SUPPORT_FILES_H_

#include <cstddef>

#include "machine/dos.h"
#include "support/runtime.h"
#include "support/text255.h"

namespace support {

struct TextFile;

/// A device behind a text file instead of a DOS file (the console).
struct TextDevice {
  /// Takes the characters gathered in the output buffer.
  void (*write)(TextFile& f, const char* chars, std::size_t count) = nullptr;
  /// Fills buf with up to capacity characters; returns the count (0: none).
  std::size_t (*read)(TextFile& f, char* buf, std::size_t capacity) = nullptr;
};

enum class FileMode : Byte { kClosed, kInput, kOutput };

/// A text file with a 128-byte buffer.
struct TextFile {
  static constexpr std::size_t kBufferSize = 128;
  Text255 name;                   ///< bound name, at most 79 characters
  Word handle = 0;
  FileMode mode = FileMode::kClosed;
  const TextDevice* device = nullptr;  ///< null: a DOS file
  bool own = false;               ///< a work file or log of the program (BindWorkFile)
  char buffer[kBufferSize] = {};
  std::size_t buf_pos = 0;        ///< next character (input) or fill level (output)
  std::size_t buf_end = 0;        ///< characters in the buffer (input)
};

/// A file of fixed-size records.
struct RecordFile {
  Text255 name;                   ///< bound name, at most 79 characters
  Word handle = 0;
  Word record_size = 128;
  FileMode mode = FileMode::kClosed;
  bool own = false;               ///< a work file or log of the program (BindWorkFile)
};

/// The standard text files, bound to the console by the console layer.
extern TextFile Input;
extern TextFile Output;

/// Names f (cut to 79 characters); f must be closed.
void BindFile(TextFile& f, const Text255& name);
void BindFile(RecordFile& f, const Text255& name);
/// Names f as a work file or log of the program: every open and create of
/// it never follows a symlink at its last name (OpenNoFollow,
/// CreateNoFollow), so that nothing is written or read through one; a
/// symlink there leaves machine::kSymlinkAtName pending.
void BindWorkFile(TextFile& f, const Text255& name);
void BindWorkFile(RecordFile& f, const Text255& name);

/// Opens an existing file for reading (DOS open mode 0).
void OpenTextForReading(TextFile& f);
/// Creates or empties the file and opens it for writing.
void CreateTextFile(TextFile& f);
/// Opens an existing file for writing at its end; a Ctrl-Z within the last
/// 128 bytes cuts the file there.
void OpenTextForAppend(TextFile& f);
/// Flushes the buffer of an output file and closes it.
void CloseTextFile(TextFile& f);
/// Reads the next line's first 255 characters (a line ends at CR LF, LF or
/// Ctrl-Z; the rest of a longer line is skipped with the line end).
Text255 ReadTextLine(TextFile& f);
/// Writes text.
void WriteText(TextFile& f, const Text255& text);
/// Writes text and CR LF.
void WriteTextLine(TextFile& f, const Text255& text = Text255());
/// True when no data or a Ctrl-Z comes next (false while an error is pending).
bool TextFileEnd(TextFile& f);

/// Opens an existing file for reading and writing (DOS open mode 2).
void OpenRecordFile(RecordFile& f, Word record_size);
void CloseRecordFile(RecordFile& f);
/// Size of the open file in records.
DWord RecordFileSize(RecordFile& f);

/// Deletes the file through its bound name (41h).
void DeleteFile(TextFile& f);
void DeleteFile(RecordFile& f);

/// 4300h through the bound name; 0 on failure; sets LastDosError.
Word GetFileAttributes(const TextFile& f);
Word GetFileAttributes(const RecordFile& f);
/// 4301h through the bound name; sets LastDosError.
void SetFileAttributes(const TextFile& f, Word attr);
void SetFileAttributes(const RecordFile& f, Word attr);
/// 5700h on the open file: date in the high word, time in the low; 0 on failure. Sets LastDosError.
DWord GetFileStamp(const RecordFile& f);
/// 5701h on the open file; sets LastDosError.
void SetFileStamp(const RecordFile& f, DWord stamp);

using machine::SearchRecord;
/// 4Eh; sets LastDosError (0 when an entry was found).
void FindFirstMatch(const Text255& pattern, Word attr, SearchRecord& rec);
/// 4Fh; sets LastDosError.
void FindNextMatch(SearchRecord& rec);

/// Current directory of drive (0 = default, 1 = A) as "X:\" + path; only
/// "X:\" when it cannot be read.
Text255 GetCurrentDir(Byte drive);
/// "" does nothing; "X:" selects drive X; otherwise a leading drive is
/// selected first, then 3Bh (the drive stays selected when 3Bh fails).
/// A failure leaves a pending I/O error.
void ChangeDir(const Text255& path);
void MakeDir(const Text255& path);
void RemoveDir(const Text255& path);

}  // namespace support

#endif  // ARCSWEEP_SUPPORT_FILES_H_
