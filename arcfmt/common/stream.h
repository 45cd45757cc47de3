// Byte streams between the codecs, the archive reader and writer, and files.
//
// A codec pulls its input from a ByteSource and pushes its output into a
// ByteSink; every buffer it keeps is bounded by its method's tables, never by
// a member's size.
#ifndef ARCSWEEP_ARCFMT_COMMON_STREAM_H_
#define ARCSWEEP_ARCFMT_COMMON_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace arcfmt {

/// Where a codec's output goes. Put returns false to stop the producer: the
/// sink failed (a write error) or wants no more (a length limit); the sink
/// itself records which.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Takes n bytes; false stops the producer.
  virtual bool Put(const std::uint8_t* data, std::size_t n) = 0;
};

/// Where a codec's input comes from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to n bytes into buffer; returns how many (0 at the end). A read
  /// error also returns 0 and sets failed().
  virtual std::size_t Get(std::uint8_t* buffer, std::size_t n) = 0;
  /// True once a read has failed (as opposed to reaching the end).
  virtual bool failed() const { return false; }
};

/// A source that can be read again from its start (a member's input is read
/// again when the bytes prepared from it found no room, or to be squeezed).
class RewindableSource : public ByteSource {
 public:
  /// Back to the first byte; false when that is not possible.
  virtual bool Rewind() = 0;
};

/// A file read at any offset (an archive being read).
class RandomAccessFile {
 public:
  virtual ~RandomAccessFile() = default;
  /// The file's size in bytes.
  virtual std::uint64_t Size() const = 0;
  /// Reads up to n bytes at offset; *got receives how many (fewer only at the
  /// end of the file). False on a read error.
  virtual bool ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n,
                      std::size_t* got) = 0;
};

/// Discards everything, counting it.
class CountingSink : public ByteSink {
 public:
  bool Put(const std::uint8_t*, std::size_t n) override {
    count_ += n;
    return true;
  }
  std::uint64_t count() const { return count_; }

 private:
  std::uint64_t count_ = 0;
};

/// Collects everything in memory (tests, small members, comments).
class VectorSink : public ByteSink {
 public:
  bool Put(const std::uint8_t* data, std::size_t n) override {
    bytes.insert(bytes.end(), data, data + n);
    return true;
  }
  std::vector<std::uint8_t> bytes;
};

/// Reads a byte range held in memory; rewindable.
class MemorySource : public RewindableSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t Get(std::uint8_t* buffer, std::size_t n) override;
  bool Rewind() override {
    pos_ = 0;
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

/// A RandomAccessFile over bytes held in memory (tests, fuzzing).
class MemoryFile : public RandomAccessFile {
 public:
  MemoryFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t n, std::size_t* got) override;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace arcfmt

#endif  // ARCSWEEP_ARCFMT_COMMON_STREAM_H_
