// The fuzz targets of arcfmt/fuzz/ as plain functions, for the regression
// table of what fuzzing found (fuzz_regress_test.cc).
#ifndef ARCSWEEP_TESTS_ARCFMT_FUZZ_TARGETS_H_
#define ARCSWEEP_TESTS_ARCFMT_FUZZ_TARGETS_H_

#include <cstddef>
#include <cstdint>

extern "C" {
int FuzzReader(const std::uint8_t* data, std::size_t size);
int FuzzRle90(const std::uint8_t* data, std::size_t size);
int FuzzUnsqueeze(const std::uint8_t* data, std::size_t size);
int FuzzLzwOldHash(const std::uint8_t* data, std::size_t size);
int FuzzLzwNewHash(const std::uint8_t* data, std::size_t size);
int FuzzLzwCrunch(const std::uint8_t* data, std::size_t size);
int FuzzLzwSquash(const std::uint8_t* data, std::size_t size);
int FuzzCrush(const std::uint8_t* data, std::size_t size);
int FuzzDistill(const std::uint8_t* data, std::size_t size);
int FuzzRoundTrip(const std::uint8_t* data, std::size_t size);
}

#endif  // ARCSWEEP_TESTS_ARCFMT_FUZZ_TARGETS_H_
