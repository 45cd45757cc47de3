// Text files with a 128-byte buffer over DOS handles or a TextDevice.
#include <algorithm>
#include <string_view>

#include "support/files.h"
#include "support/runtime_internal.h"

namespace support {

TextFile Input;
TextFile Output;

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr Word kNotOpen = 103;
constexpr Word kNotInput = 104;
constexpr Word kNotOutput = 105;

void Reset(TextFile& f, FileMode mode, Word handle) {
  f.mode = mode;
  f.handle = handle;
  f.buf_pos = 0;
  f.buf_end = 0;
}

// Writes out the gathered characters of an output file; false on failure.
bool FlushBuffer(TextFile& f) {
  std::size_t count = f.buf_pos;
  f.buf_pos = 0;
  if (count == 0) return true;
  if (f.device != nullptr) {
    f.device->write(f, f.buffer, count);
    return true;
  }
  Word done = 0;
  Word err = Machine().Write(f.handle, f.buffer, static_cast<Word>(count), &done);
  if (err != machine::kOk) {
    internal::FailIo(err);
    return false;
  }
  if (done < count) {
    SetIoError(internal::kDiskFullIoCode);
    return false;
  }
  return true;
}

// Refills the input buffer when it is used up; false when no data follows
// (the end of the file, or a failed read, which leaves its code pending).
bool FillBuffer(TextFile& f) {
  if (f.buf_pos < f.buf_end) return true;
  f.buf_pos = 0;
  f.buf_end = 0;
  if (f.device != nullptr) {
    f.buf_end = f.device->read(f, f.buffer, TextFile::kBufferSize);
    return f.buf_end != 0;
  }
  Word done = 0;
  Word err = Machine().Read(f.handle, f.buffer, TextFile::kBufferSize, &done);
  if (err != machine::kOk) {
    internal::FailIo(err);
    return false;
  }
  f.buf_end = done;
  return done != 0;
}

// False, with 103 or code pending, unless f is open in mode.
bool CheckMode(const TextFile& f, FileMode mode, Word code) {
  if (f.mode == mode) return true;
  SetIoError(f.mode == FileMode::kClosed ? kNotOpen : code);
  return false;
}

// Closes an open file before it is opened again.
void CloseIfOpen(TextFile& f) {
  if (f.mode != FileMode::kClosed) CloseTextFile(f);
}

// Opens f's name with mode; false, with the code pending, on failure.
bool OpenHandle(TextFile& f, Byte mode, Word* handle) {
  if (f.device != nullptr) return true;
  Word err = f.own ? Machine().OpenNoFollow(f.name.view(), mode, handle) : Machine().Open(f.name.view(), mode, handle);
  internal::FailIo(err);
  return err == machine::kOk;
}

// Puts the file position of an append at the end of the data: the first
// Ctrl-Z among the last 128 bytes cuts the file there.
Word SeekAppendPoint(Word handle) {
  machine::Dos& dos = Machine();
  DWord size = 0, pos = 0;
  Word err = dos.Seek(handle, machine::kSeekEnd, 0, &size);
  if (err != machine::kOk || size == 0) return err;
  DWord tail_start = size > TextFile::kBufferSize ? size - TextFile::kBufferSize : 0;
  char tail[TextFile::kBufferSize];
  Word done = 0;
  err = dos.Seek(handle, machine::kSeekSet, static_cast<std::int32_t>(tail_start), &pos);
  if (err == machine::kOk) err = dos.Read(handle, tail, TextFile::kBufferSize, &done);
  if (err != machine::kOk) return err;
  const char* z = std::find(tail, tail + done, kCtrlZ);
  if (z == tail + done) return dos.Seek(handle, machine::kSeekEnd, 0, &pos);
  DWord cut = tail_start + static_cast<DWord>(z - tail);
  err = dos.Seek(handle, machine::kSeekSet, static_cast<std::int32_t>(cut), &pos);
  if (err != machine::kOk) return err;
  return dos.Write(handle, tail, 0, &done);  // writing nothing cuts the file here
}

// Gathers chars into the output buffer, writing it out whenever it fills.
bool PutChars(TextFile& f, std::string_view chars) {
  while (!chars.empty()) {
    std::size_t n = std::min(chars.size(), TextFile::kBufferSize - f.buf_pos);
    std::copy_n(chars.data(), n, f.buffer + f.buf_pos);
    f.buf_pos += n;
    chars.remove_prefix(n);
    if (f.buf_pos == TextFile::kBufferSize && !FlushBuffer(f)) return false;
  }
  return true;
}

// One write call: text, then line_end. A device is called at the end of
// every call, with nothing gathered too, so that it can act on each call.
void WriteCall(TextFile& f, std::string_view text, std::string_view line_end) {
  if (IoErrorPending() || !CheckMode(f, FileMode::kOutput, kNotOutput)) return;
  if (!PutChars(f, text) || !PutChars(f, line_end)) return;
  if (f.device != nullptr) {
    f.device->write(f, f.buffer, f.buf_pos);
    f.buf_pos = 0;
  }
}

}  // namespace

void BindFile(TextFile& f, const Text255& name) { internal::BindName(f, name, false); }
void BindWorkFile(TextFile& f, const Text255& name) { internal::BindName(f, name, true); }

void OpenTextForReading(TextFile& f) {
  CloseIfOpen(f);
  Word handle = 0;
  if (OpenHandle(f, machine::kOpenRead, &handle)) Reset(f, FileMode::kInput, handle);
}

void CreateTextFile(TextFile& f) {
  CloseIfOpen(f);
  Word handle = 0;
  if (f.device == nullptr) {
    Word err = f.own ? Machine().CreateNoFollow(f.name.view(), machine::kAttrNormal, &handle)
                     : Machine().Create(f.name.view(), machine::kAttrNormal, &handle);
    internal::FailIo(err);
    if (err != machine::kOk) return;
  }
  Reset(f, FileMode::kOutput, handle);
}

void OpenTextForAppend(TextFile& f) {
  CloseIfOpen(f);
  Word handle = 0;
  if (!OpenHandle(f, machine::kOpenReadWrite, &handle)) return;
  if (f.device == nullptr) {
    Word err = SeekAppendPoint(handle);
    if (err != machine::kOk) {
      internal::FailIo(err);
      Machine().Close(handle);
      return;
    }
  }
  Reset(f, FileMode::kOutput, handle);
}

void CloseTextFile(TextFile& f) {
  if (f.mode == FileMode::kClosed) {
    SetIoError(kNotOpen);
    return;
  }
  if (f.mode == FileMode::kOutput) FlushBuffer(f);
  if (f.device == nullptr) internal::FailIo(Machine().Close(f.handle));
  Reset(f, FileMode::kClosed, 0);
}

Text255 ReadTextLine(TextFile& f) {
  Text255 line;
  if (IoErrorPending() || !CheckMode(f, FileMode::kInput, kNotInput)) return line;
  while (FillBuffer(f)) {
    char c = f.buffer[f.buf_pos];
    if (c == kCtrlZ) break;  // the data ends here; the Ctrl-Z stays next
    ++f.buf_pos;
    if (c == '\n') break;
    if (c == '\r') {
      if (FillBuffer(f) && f.buffer[f.buf_pos] == '\n') ++f.buf_pos;
      break;
    }
    if (line.size() < Text255::kMax) line += c;
  }
  return line;
}

void WriteText(TextFile& f, const Text255& text) { WriteCall(f, text.view(), ""); }

void WriteTextLine(TextFile& f, const Text255& text) { WriteCall(f, text.view(), "\r\n"); }

bool TextFileEnd(TextFile& f) {
  if (IoErrorPending()) return false;
  // A file that cannot be read has no more data, so reading loops end.
  if (!CheckMode(f, FileMode::kInput, kNotInput)) return true;
  return !FillBuffer(f) || f.buffer[f.buf_pos] == kCtrlZ;
}

}  // namespace support
