#include "archivers/jobs.h"

#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "archivers/test_support.h"
#include "arcfmt/archive/archive_testing.h"
#include "arcfmt/common/format.h"
#include "machine/fault_dos.h"
#include "machine/host_dos.h"
#include "tests/arcfmt/pak_archive.h"
#include "tests/testkit/host_state.h"

namespace archivers {
namespace {

using testing_support::ArchiverFixture;
using testing_support::EntryOffsets;
using testing_support::Listed;
using testing_support::MakeArchive;
using testing_support::Made;
using testing_support::RenameEntry;

std::string Text(int lines, const std::string& word) {
  std::string s;
  for (int i = 0; i < lines; ++i) s += word + " line " + std::to_string(i) + ": the quick brown fox\r\n";
  return s;
}

const std::vector<Made> kThree = {
    {"A.TXT", Text(40, "a")}, {"B.DAT", std::string(3000, '\x90')}, {"C.TXT", Text(5, "c")}};

/// Damaged forms of an archive of kThree, each with what /T must name.
struct Damage {
  const char* what;
  std::string bytes;
  const char* named;  // a word the verdict must hold
};
std::vector<Damage> Damages() {
  std::string good = MakeArchive(kThree);
  std::vector<std::uint64_t> at = EntryOffsets(good);
  std::vector<Damage> cases;
  std::string crc = good;
  crc[at[0] + arcfmt::kHeaderSize + 10] ^= 0x55;
  cases.push_back({"flipped data byte", crc, "A.TXT"});
  std::string junk = good;
  junk[at[1]] = 'J';
  cases.push_back({"junk header", junk, "offset"});
  cases.push_back({"truncated", good.substr(0, at[2] + 10), ""});
  std::string method = good;
  method[at[2] + 1] = 12;
  cases.push_back({"unsupported method", method, "12"});
  // Its data does not hold together as the records of an informational entry.
  std::string info = good;
  info[at[1] + 1] = 20;
  cases.push_back({"method byte turned into 20", info, "B.DAT: bad information entry"});
  cases.push_back({"0-byte file", "", ""});
  cases.push_back({"text file", "not an archive at all\n", ""});
  return cases;
}

class TestJobTest : public ArchiverFixture {};

TEST_F(TestJobTest, NamesTheArchiveThenEveryMemberWithItsVerdict) {
  Put("ARCS/GOOD.ARC", MakeArchive(kThree));
  EXPECT_EQ(Unpack("/T C:\\ARCS\\GOOD").status, kExitDone) << err_;
  EXPECT_EQ(out_.find("C:\\ARCS\\GOOD.ARC"), out_.find_first_of("C")) << out_;
  for (const char* name : {"A.TXT", "B.DAT", "C.TXT"}) EXPECT_NE(out_.find(name), std::string::npos) << out_;
  EXPECT_TRUE(err_.empty()) << err_;
}

TEST_F(TestJobTest, EveryDamageIsFoundAndSaid) {
  for (const Damage& d : Damages()) {
    Put("ARCS/BAD.ARC", d.bytes);
    JobEnd end = Unpack("/T C:\\ARCS\\BAD.ARC");
    EXPECT_EQ(end.status, kExitDamaged) << d.what << "\n" << out_;
    EXPECT_NE(err_.find("C:\\ARCS\\BAD.ARC"), std::string::npos) << d.what << ": " << err_;
    EXPECT_NE(out_.find(d.named), std::string::npos) << d.what << ": " << out_;
    // A method not decoded is not called damage.
    EXPECT_EQ(err_.find("damaged") == std::string::npos, std::string(d.what) == "unsupported method") << err_;
  }
}

TEST_F(TestJobTest, EmptyArchiveAndSqueezedMembersTestClean) {
  Put("ARCS/EMPTY.ARC", MakeArchive({}));
  EXPECT_EQ(Unpack("/T C:\\ARCS\\EMPTY.ARC").status, kExitDone) << err_;
  std::vector<Made> squeezed = kThree;
  for (Made& m : squeezed) m.method = arcfmt::kSqueezed;
  squeezed.push_back({"EMPTY.TXT", "", arcfmt::kSqueezed});
  Put("ARCS/SQ.ARC", MakeArchive(squeezed));
  EXPECT_EQ(Unpack("/T C:\\ARCS\\SQ.ARC").status, kExitDone) << out_ << err_;
  EXPECT_EQ(Unpack("/T C:\\ARCS\\NONE.ARC").status, kExitFailed);
}

TEST_F(TestJobTest, ViewShowsMembersAndTheComment) {
  arcfmt::Comments comments;
  ASSERT_TRUE(comments.SetArchiveComment("Checked by the sysop"));
  Put("ARCS/V.ARC", MakeArchive({{"A.TXT", Text(40, "a"), arcfmt::kCrunched}}, comments));
  EXPECT_EQ(Unpack("/V C:\\ARCS\\V.ARC").status, kExitDone) << err_;
  for (const char* word : {"A.TXT", "Crunched", " 4 Dec 90", "18:00", "Checked by the sysop"}) {
    EXPECT_NE(out_.find(word), std::string::npos) << word << "\n" << out_;
  }
}

// True when text holds a byte a terminal could take as a command; line
// ends of our own are allowed.
bool HoldsTerminalControl(const std::string& text) {
  for (unsigned char c : text) {
    if (c != '\n' && (c < 0x20 || (c >= 0x7F && c <= 0x9F))) return true;
  }
  return false;
}

// Names and comments from an archive reach no terminal raw: a name that
// would move the cursor up and erase the line above it (the verdict of a
// damaged member), an 8-bit CSI, a comment that would retitle the window.
// Every job that prints them, on standard output or error, shows those
// bytes as "?".
TEST_F(TestJobTest, ArchiveTextReachesTheTerminalOnlyAsText) {
  const std::string erase_above = "\x1b[1A\x1b[2K\r";
  arcfmt::Comments comments;
  ASSERT_TRUE(comments.SetArchiveComment("\x1b]0;owned\x07"));
  std::string archive = MakeArchive(kThree, comments);
  RenameEntry(&archive, 0, erase_above);
  RenameEntry(&archive, 1, "\x9b" "2J.DAT");
  std::string damaged = archive;
  damaged[EntryOffsets(damaged)[0] + 23] ^= 0x55;  // the stored CRC of the first member
  const struct {
    const char* command;
    std::string bytes;
    std::string shown;  // where it must show, as text
  } cases[] = {
      {"/T C:\\ARCS\\X.ARC", archive, "?[1A?[2K?"},
      {"/T C:\\ARCS\\X.ARC", damaged, "?[1A?[2K?"},
      {"/V C:\\ARCS\\X.ARC", archive, "?]0;owned?"},
      {"-r C:\\ARCS\\X.ARC \\OUT", archive, "?[1A?[2K?"},
      {"-d C:\\ARCS\\X.ARC *.DAT", archive, "?2J.DAT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Put("ARCS/X.ARC", c.bytes);
    std::filesystem::create_directories(tm_.DrivePath('C', "OUT"));
    bool unpacker = c.command[0] == '/' || c.command[1] == 'r';
    if (unpacker) {
      Unpack(c.command);
    } else {
      Pack(c.command);
    }
    EXPECT_NE((out_ + err_).find(c.shown), std::string::npos) << out_ << err_;
    EXPECT_FALSE(HoldsTerminalControl(out_)) << out_;
    EXPECT_FALSE(HoldsTerminalControl(err_)) << err_;
  }
}

// Every row keeps the heading's columns, also for sizes of seven digits and
// more; a file without one readable entry gets the error and no table.
TEST_F(TestJobTest, ViewColumnsHoldLargeSizesAndNoTableWithoutEntries) {
  Put("ARCS/BIG.ARC", MakeArchive({{"BIG.DAT", std::string(12345678, 'x'), arcfmt::kPacked},
                                   {"A.TXT", Text(40, "a"), arcfmt::kCrunched}}));
  ASSERT_EQ(Unpack("/V C:\\ARCS\\BIG.ARC").status, kExitDone) << err_;
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = out_.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(out_.substr(at, end - at));
  }
  auto heading = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Name", 0) == 0; });
  ASSERT_NE(heading, lines.end()) << out_;
  const std::size_t method_at = heading->find("Method"), crc_at = heading->find("CRC");
  for (const char* name : {"BIG.DAT", "A.TXT"}) {
    auto row = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(name, 0) == 0; });
    ASSERT_NE(row, lines.end()) << name << "\n" << out_;
    EXPECT_EQ(row->find(std::string(name) == "BIG.DAT" ? "Packed" : "Crunched"), method_at) << *row;
    EXPECT_EQ(row->size(), crc_at + 4) << *row;
  }
  EXPECT_NE(out_.find("12345678"), std::string::npos) << out_;
  for (const char* bytes : {"", "not an archive at all\n"}) {
    Put("ARCS/NONE.ARC", bytes);
    EXPECT_EQ(Unpack("/V C:\\ARCS\\NONE.ARC").status, kExitDamaged) << bytes;
    EXPECT_EQ(out_.find("----"), std::string::npos) << out_;
    EXPECT_NE(err_.find("C:\\ARCS\\NONE.ARC"), std::string::npos) << err_;
  }
}

/// A record of an informational entry: length (its 3 header bytes
/// included), type, data.
std::string InfoRecord(int type, const std::string& data) {
  const std::size_t length = data.size() + 3;
  return std::string{static_cast<char>(length), static_cast<char>(length >> 8), static_cast<char>(type)} + data;
}

/// An archive of kThree with an informational entry of method holding data before it.
std::string WithInfoEntry(int method, const std::string& name, const std::string& data) {
  arcfmt::EntryHeader h;
  h.method = static_cast<std::uint8_t>(method);
  h.SetName(name);
  h.compressed_size = static_cast<std::uint32_t>(data.size());
  std::string header(arcfmt::kHeaderSize, '\0');
  arcfmt::SerializeHeader(h, reinterpret_cast<std::uint8_t*>(header.data()));
  return header + data + MakeArchive(kThree);
}

// The informational entries /V lists are the ones every job keeps: known
// records by kind, text shown with its control bytes escaped, others by
// type and size. Records that do not hold together are a damaged entry.
TEST_F(TestJobTest, InformationEntriesAreCheckedAndListed) {
  const std::string records = InfoRecord(0, std::string("About\x1b[2J this") + '\0') + InfoRecord(1, "ARC 6.02") +
                              InfoRecord(7, std::string(5, '\x01'));
  Put("ARCS/INFO.ARC", WithInfoEntry(20, "", records));
  EXPECT_EQ(Unpack("/T C:\\ARCS\\INFO.ARC").status, kExitDone) << err_;
  EXPECT_NE(out_.find("archive information: 3 record(s), OK"), std::string::npos) << out_;
  EXPECT_NE(out_.find("3 member(s) and 1 information entry(ies)"), std::string::npos) << out_;
  ASSERT_EQ(Unpack("/V C:\\ARCS\\INFO.ARC").status, kExitDone) << err_;
  for (const char* line : {"  archive information, at offset 0\n", "    description: \"About?[2J this\"\n",
                           "    created by: \"ARC 6.02\"\n", "    record type 7 (not known here): 5 byte(s)\n"}) {
    EXPECT_NE(out_.find(line), std::string::npos) << line << "\n" << out_;
  }
  EXPECT_EQ(out_.find('\x1b'), std::string::npos);
  ASSERT_EQ(Unpack("-r C:\\ARCS\\INFO.ARC \\OUT").status, kExitDone) << err_;
  EXPECT_EQ(testing_support::HostNames(tm_.DrivePath('C', "OUT")), (std::vector<std::string>{"A.TXT", "B.DAT", "C.TXT"}));

  const std::string bad = WithInfoEntry(21, "A.TXT", InfoRecord(0, "text") + "\x09");
  Put("ARCS/BAD.ARC", bad);
  for (const char* tail : {"/T C:\\ARCS\\BAD.ARC", "/V C:\\ARCS\\BAD.ARC"}) {
    EXPECT_EQ(Unpack(tail).status, kExitDamaged) << tail;
    EXPECT_NE(err_.find("C:\\ARCS\\BAD.ARC: damaged: A.TXT: bad information entry: file information (method 21): "
                        "1 byte(s) at offset 36 are too few for a record header"),
              std::string::npos)
        << tail << ": " << err_;
  }
  EXPECT_EQ(Pack("-d C:\\ARCS\\BAD.ARC C.TXT").status, kExitDamaged);
  EXPECT_EQ(Get("ARCS/BAD.ARC"), bad);
}

/// kThree after a self-extracting program's stub: an MZ header whose image
/// is 1500 bytes, or a jump and filler with no header.
std::string SelfExtracting(bool exe) {
  std::string stub;
  if (exe) {
    stub = std::string("MZ\xDC\x01\x03\x00", 6);  // 476 bytes in the last of 3 pages
    stub.resize(1500, '\x1a');
  } else {
    stub = "\xE9\x10\x02";
    for (int i = 0; i < 700; ++i) stub += static_cast<char>((i * 13 + 5) & 0x7F);
  }
  return stub + MakeArchive(kThree);
}

// /T, /V and -r read the archive after the stub; -a, -d and -x refuse it
// (the stub is a program), changing nothing.
TEST_F(TestJobTest, SelfExtractingArchivesAreReadAndNeverRewritten) {
  for (bool exe : {true, false}) {
    SCOPED_TRACE(exe ? "MZ stub" : "COM stub");
    const std::string sfx = SelfExtracting(exe);
    Put("ARCS/SFX.ARC", sfx);
    const std::string said = exe ? "a 1500-byte DOS program (MZ header) comes before the archive"
                                 : "a 703-byte program comes before the archive";
    ASSERT_EQ(Unpack("/T C:\\ARCS\\SFX.ARC").status, kExitDone) << err_;
    EXPECT_NE(out_.find("Self-extracting: " + said), std::string::npos) << out_;
    EXPECT_NE(out_.find("No errors detected in 3 member(s)"), std::string::npos) << out_;
    ASSERT_EQ(Unpack("/V C:\\ARCS\\SFX.ARC").status, kExitDone) << err_;
    EXPECT_NE(out_.find("3 file(s)"), std::string::npos) << out_;
    std::filesystem::remove_all(tm_.DrivePath('C', "OUT"));
    std::filesystem::create_directories(tm_.DrivePath('C', "OUT"));
    ASSERT_EQ(Unpack("-r C:\\ARCS\\SFX.ARC \\OUT").status, kExitDone) << err_;
    for (const Made& m : kThree) EXPECT_EQ(Get("OUT/" + m.name), m.data) << m.name;

    Put("SRC/NEW.TXT", "new");
    const struct {
      const char* tail;
      const char* input;
    } rewrites[] = {{"-a C:\\ARCS\\SFX.ARC C:\\SRC\\NEW.TXT", ""},
                    {"-d C:\\ARCS\\SFX.ARC A.TXT", ""},
                    {"-x C:\\ARCS\\SFX.ARC", "a comment\r\n"}};
    for (const auto& r : rewrites) {
      EXPECT_EQ(Pack(r.tail, r.input).status, kExitRefused) << r.tail;
      EXPECT_NE(err_.find("C:\\ARCS\\SFX.ARC: is a self-extracting archive: " + said), std::string::npos)
          << r.tail << ": " << err_;
      EXPECT_EQ(Get("ARCS/SFX.ARC"), sfx) << r.tail;
    }
    EXPECT_EQ(testing_support::HostNames(tm_.DrivePath('C', "ARCS")), std::vector<std::string>{"SFX.ARC"});
  }
}

class UnpackJobTest : public ArchiverFixture {};

TEST_F(UnpackJobTest, EveryMemberWithItsDateAndTime) {
  Put("ARCS/X.ARC", MakeArchive(kThree));
  ASSERT_EQ(Unpack("-r C:\\ARCS\\X.ARC \\OUT\\").status, kExitDone) << err_;
  for (const Made& m : kThree) {
    EXPECT_EQ(Get("OUT/" + m.name), m.data) << m.name;
    machine::Word h = 0;
    machine::DosStamp stamp;
    ASSERT_EQ(tm_.dos().Open("C:\\OUT\\" + m.name, machine::kOpenRead, &h), machine::kOk);
    tm_.dos().GetStamp(h, &stamp);
    tm_.dos().Close(h);
    EXPECT_EQ(stamp, (machine::DosStamp{m.time, m.date})) << m.name;
  }
}

// Members of the two methods PAK added are tested, listed by name and
// unpacked like any other.
TEST_F(UnpackJobTest, CrushedAndDistilledMembers) {
  std::vector<std::uint8_t> crushed, distilled, both;
  ASSERT_TRUE(arcfmt_test::PakArchive(arcfmt::kCrushed, {{"A.TXT", {kThree[0].data.begin(), kThree[0].data.end()}}},
                                      &crushed));
  ASSERT_TRUE(arcfmt_test::PakArchive(arcfmt::kDistilled,
                                      {{"B.DAT", {kThree[1].data.begin(), kThree[1].data.end()}}}, &distilled));
  both.assign(crushed.begin(), crushed.end() - 2);  // without its end entry
  both.insert(both.end(), distilled.begin(), distilled.end());
  Put("ARCS/PAK.ARC", std::string(both.begin(), both.end()));
  EXPECT_EQ(Unpack("/T C:\\ARCS\\PAK.ARC").status, kExitDone) << err_;
  EXPECT_EQ(Unpack("/V C:\\ARCS\\PAK.ARC").status, kExitDone) << err_;
  EXPECT_NE(out_.find("Crushed"), std::string::npos) << out_;
  EXPECT_NE(out_.find("Distilled"), std::string::npos) << out_;
  ASSERT_EQ(Unpack("-r C:\\ARCS\\PAK.ARC \\OUT\\").status, kExitDone) << err_;
  EXPECT_EQ(Get("OUT/A.TXT"), kThree[0].data);
  EXPECT_EQ(Get("OUT/B.DAT"), kThree[1].data);
  // A member added beside them leaves them as they were stored.
  Put("SRC/C.TXT", kThree[2].data);
  ASSERT_EQ(Pack("-a C:\\ARCS\\PAK.ARC C:\\SRC\\C.TXT").status, kExitDone) << err_;
  const std::string after = Get("ARCS/PAK.ARC");
  EXPECT_EQ(after.substr(0, both.size() - 2), std::string(both.begin(), both.end() - 2));
}

TEST_F(UnpackJobTest, RefusesWholeWhatCannotComeOutRight) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases;
  for (const Damage& d : Damages()) cases.push_back({d.what, d.bytes});
  std::string twins = MakeArchive({{"A.TXT", "1"}, {"B.TXT", "2"}});
  RenameEntry(&twins, 1, "a.txt");
  cases.push_back({"two names equal in any case", twins});
  for (const char* name : {"", ".", "..", "A\\B", "A/B", "NUL", "con.txt", "A B", "LONGNAMEX.TX"}) {
    std::string odd = MakeArchive({{"OK.TXT", "1"}, {"X.TXT", "2"}});
    RenameEntry(&odd, 1, name);
    cases.push_back({name, odd});
  }
  for (const Case& c : cases) {
    Put("ARCS/BAD.ARC", c.bytes);
    JobEnd end = Unpack("-r C:\\ARCS\\BAD.ARC \\OUT");
    EXPECT_NE(end.status, kExitDone) << c.what;
    EXPECT_NE(err_.find("C:\\ARCS\\BAD.ARC"), std::string::npos) << c.what << ": " << err_;
    EXPECT_TRUE(testing_support::HostNames(tm_.DrivePath('C', "OUT")).empty()) << c.what;
  }
}

TEST_F(UnpackJobTest, NeverOverwritesAFile) {
  Put("ARCS/X.ARC", MakeArchive(kThree));
  Put("OUT/c.txt", "mine");
  EXPECT_EQ(Unpack("-r C:\\ARCS\\X.ARC \\OUT").status, kExitRefused);
  EXPECT_NE(err_.find("C.TXT"), std::string::npos) << err_;
  EXPECT_EQ(testing_support::HostNames(tm_.DrivePath('C', "OUT")), std::vector<std::string>{"c.txt"});
  EXPECT_EQ(Get("OUT/c.txt"), "mine");
}

/// Another program that makes a file at a member's name after -r checked
/// that none stands there: just before the job's nth create of a member.
class MemberSquatter : public machine::DosWrapper {
 public:
  MemberSquatter(machine::Dos& target, int nth, std::string host) : DosWrapper(target), nth_(nth), host_(std::move(host)) {}
  machine::DosError CreateNew(std::string_view path, machine::Word attr, machine::Word* handle) override {
    if (++creates_ == nth_) testkit::WriteHostFile(host_, "another program's");
    return DosWrapper::CreateNew(path, attr, handle);
  }

 private:
  int nth_, creates_ = 0;
  std::string host_;
};

// A name taken after the check stops the unpack as an unwritable member
// does: that file is named and left as it is, the members before stay.
TEST_F(UnpackJobTest, AFileMadeAtAMemberNameAfterTheCheckIsNeverWrittenInto) {
  struct Case {
    int nth;                 // the member whose name another program takes
    const char* host_name;   // as that program spells it
    std::vector<std::string> left;
  } cases[] = {
      {1, "A.TXT", {"A.TXT"}},
      {2, "b.dat", {"A.TXT", "b.dat"}},
      {3, "C.TXT", {"A.TXT", "B.DAT", "C.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host_name);
    std::filesystem::remove_all(tm_.DrivePath('C', "OUT"));
    std::filesystem::create_directories(tm_.DrivePath('C', "OUT"));
    Put("ARCS/X.ARC", MakeArchive(kThree));
    MemberSquatter dos(tm_.dos(), c.nth, tm_.DrivePath('C', std::string("OUT/") + c.host_name));
    JobEnd end = Scene::Run(Role::kUnpacker, "-r C:\\ARCS\\X.ARC \\OUT", &dos);
    EXPECT_EQ(end.status, kExitFailed);
    EXPECT_NE(err_.find(std::to_string(c.nth - 1) + " member(s) were unpacked before"), std::string::npos) << err_;
    EXPECT_NE(err_.find(std::string("\\OUT\\") + kThree[c.nth - 1].name + " exists already"), std::string::npos)
        << err_;
    EXPECT_EQ(Get(std::string("OUT/") + c.host_name), "another program's");
    EXPECT_EQ(testing_support::HostNames(tm_.DrivePath('C', "OUT")), c.left);
  }
}

TEST_F(UnpackJobTest, AFullDiskRemovesTheMemberAndFails) {
  Put("ARCS/X.ARC", MakeArchive(kThree));
  tm_.dos().SetDiskRoom(kThree[0].data.size() + 100);
  EXPECT_EQ(Unpack("-r C:\\ARCS\\X.ARC \\OUT").status, kExitFailed);
  EXPECT_NE(err_.find("disk full"), std::string::npos) << err_;
  EXPECT_EQ(testing_support::HostNames(tm_.DrivePath('C', "OUT")), std::vector<std::string>{"A.TXT"});
}

class AddJobTest : public ArchiverFixture {};

TEST_F(AddJobTest, ReplacesInAnyCaseInPlaceAndAddsInNameOrder) {
  std::string old = MakeArchive({{"B.TXT", "old b"}, {"D.TXT", "old d"}, {"F.TXT", "old f"}});
  RenameEntry(&old, 1, "d.txt");
  Put("ARCS/X.ARC", old);
  Put("SRC/d.txt", "new d");
  Put("SRC/a.txt", "new a");
  Put("SRC/E.TXT", "new e");
  ASSERT_EQ(Pack("-a C:\\ARCS\\X.ARC C:\\SRC\\*.*").status, kExitDone) << err_;
  bool ok = false;
  std::vector<Listed> got = List("ARCS/X.ARC", &ok);
  ASSERT_TRUE(ok);
  std::vector<std::string> names;
  for (const Listed& l : got) names.push_back(l.name + "=" + l.data);
  EXPECT_EQ(names, (std::vector<std::string>{"A.TXT=new a", "B.TXT=old b", "D.TXT=new d", "E.TXT=new e",
                                             "F.TXT=old f"}));
}

TEST_F(AddJobTest, ASecondMemberOfAReplacedNameGoesTooAndIsListed) {
  // arc on a case-sensitive host stores A.TXT and a.txt side by side.
  std::string old = MakeArchive({{"A.TXT", "upper"}, {"B.TXT", "old b"}, {"A.TXT", "lower"}});
  RenameEntry(&old, 2, "a.txt");
  Put("ARCS/X.ARC", old);
  Put("SRC/A.TXT", "new a");
  ASSERT_EQ(Pack("-a C:\\ARCS\\X.ARC C:\\SRC\\A.TXT").status, kExitDone) << err_;
  bool ok = false;
  std::vector<Listed> got = List("ARCS/X.ARC", &ok);
  ASSERT_TRUE(ok);
  std::vector<std::string> names;
  for (const Listed& l : got) names.push_back(l.name + "=" + l.data);
  EXPECT_EQ(names, (std::vector<std::string>{"A.TXT=new a", "B.TXT=old b"}));
  // Both old members are named in the listing, so none goes unseen.
  EXPECT_NE(out_.find("A.TXT"), std::string::npos) << out_;
  EXPECT_NE(out_.find("a.txt"), std::string::npos) << out_;
}

/// Counts the bytes read from each file, by the DOS path it was opened by.
class ReadCountingDos : public machine::DosWrapper {
 public:
  using DosWrapper::DosWrapper;
  /// What the machine's services return: their error code.
  using Result = decltype(std::declval<machine::Dos&>().Read(0, nullptr, 0, nullptr));
  Result Open(std::string_view path, machine::Byte mode, machine::Word* handle) override {
    Result err = DosWrapper::Open(path, mode, handle);
    if (err == machine::kOk) path_of_[*handle] = std::string(path);
    return err;
  }
  // Handles are used again: those of the new archive are named too.
  Result Create(std::string_view path, machine::Word attr, machine::Word* handle) override {
    Result err = DosWrapper::Create(path, attr, handle);
    if (err == machine::kOk) path_of_[*handle] = std::string(path);
    return err;
  }
  Result ReplaceBegin(std::string_view path, machine::Word* handle) override {
    Result err = DosWrapper::ReplaceBegin(path, handle);
    if (err == machine::kOk) path_of_[*handle] = "new " + std::string(path);
    return err;
  }
  Result Read(machine::Word handle, void* buffer, machine::Word count, machine::Word* done) override {
    Result err = DosWrapper::Read(handle, buffer, count, done);
    if (err == machine::kOk) read[path_of_[handle]] += *done;
    return err;
  }
  std::map<std::string, std::uint64_t> read;

 private:
  std::map<machine::Word, std::string> path_of_;
};

// Each new file is read once, whichever method wins; a file that must be
// compared with the member it replaces is read twice.
TEST_F(AddJobTest, ANewFileIsReadOnceAndAComparedOneTwice) {
  std::mt19937 rng(3);
  std::string noise, skewed;
  for (int i = 0; i < 50000; ++i) noise += static_cast<char>(rng());
  for (int i = 0; i < 60000; ++i) {
    unsigned r = rng() % 100;
    skewed += static_cast<char>(r < 45 ? 0 : r < 55 ? 1 : r < 60 ? 2 : rng());
  }
  const struct {
    const char* name;
    std::string data;
    int method;
  } kFiles[] = {{"NOISE.BIN", noise, arcfmt::kStored},
                {"RUNS.BIN", std::string(20, 'r'), arcfmt::kPacked},
                {"SKEWED.BIN", skewed, arcfmt::kSqueezed},
                {"TEXT.TXT", Text(8000, "t"), arcfmt::kSquashed}};
  for (const auto& f : kFiles) Put(std::string("SRC/") + f.name, f.data);
  for (bool again : {false, true}) {
    // The second time every file is compared with its member, and replaced
    // (its date is another).
    if (again) {
      for (const auto& f : kFiles) {
        std::filesystem::last_write_time(tm_.DrivePath('C', std::string("SRC/") + f.name),
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
      }
    }
    ReadCountingDos counting(tm_.dos());
    ASSERT_EQ(Scene::Run(Role::kPacker, "-a C:\\ARCS\\X.ARC C:\\SRC\\*.*", &counting).status, kExitDone) << err_;
    bool ok = false;
    std::vector<Listed> got = List("ARCS/X.ARC", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(got.size(), std::size(kFiles));
    for (std::size_t i = 0; i < got.size(); ++i) {
      const auto& f = kFiles[i];
      EXPECT_EQ(got[i].name, f.name);
      EXPECT_EQ(got[i].method, f.method) << f.name;
      EXPECT_EQ(got[i].data, f.data) << f.name;
      EXPECT_EQ(counting.read[std::string("C:\\SRC\\") + f.name], (again ? 2 : 1) * f.data.size())
          << f.name << (again ? " replaced" : " added");
    }
    EXPECT_NE(out_.find(again ? "replaced" : "added"), std::string::npos) << out_;
  }
}

TEST_F(AddJobTest, RefusesANameThatIsNot83BeforeAnythingChanges) {
  std::string old = MakeArchive(kThree);
  Put("ARCS/X.ARC", old);
  Put("SRC/A.TXT", "new");
  Put("SRC/LONGNAME.TEXT", "x");
  EXPECT_EQ(Pack("-a C:\\ARCS\\X.ARC C:\\SRC\\*.*").status, kExitRefused);
  EXPECT_NE(err_.find("LONGNAME.TEXT"), std::string::npos) << err_;
  EXPECT_EQ(Get("ARCS/X.ARC"), old);
}

TEST_F(AddJobTest, NothingToAddIsSuccessWithNothingChanged) {
  std::string old = MakeArchive(kThree);
  Put("ARCS/X.ARC", old);
  EXPECT_EQ(Pack("-a C:\\ARCS\\X.ARC C:\\SRC\\*.XYZ").status, kExitDone) << err_;
  EXPECT_EQ(Get("ARCS/X.ARC"), old);
  EXPECT_EQ(Pack("-a C:\\ARCS\\NEW.ARC C:\\SRC\\*.XYZ").status, kExitDone) << err_;
  EXPECT_FALSE(Exists("ARCS/NEW.ARC"));
}

TEST_F(AddJobTest, RepackingNeverGrowsAndKeepsTheComment) {
  // Members stored with each method; unpacked and packed again, as the re-packer does.
  std::vector<Made> made;
  int methods[] = {arcfmt::kStored, arcfmt::kPacked, arcfmt::kSqueezed, arcfmt::kCrunched, arcfmt::kSquashed};
  for (int m : methods) made.push_back({std::string("M").append(std::to_string(m)).append(".TXT"), Text(30 + m, "x"), m});
  made.push_back({"EMPTY", ""});
  arcfmt::Comments comments;
  ASSERT_TRUE(comments.SetArchiveComment("keep me"));
  std::string old = MakeArchive(made, comments);
  Put("ARCS/X.ARC", old);
  ASSERT_EQ(Unpack("-r C:\\ARCS\\X.ARC \\SRC").status, kExitDone) << err_;
  ASSERT_EQ(Pack("-a C:\\ARCS\\X.ARC \\SRC\\*.*").status, kExitDone) << err_;
  std::string now = Get("ARCS/X.ARC");
  EXPECT_LE(now.size(), old.size());
  bool ok = false, was_ok = false;
  arcfmt::Comments kept;
  std::vector<Listed> got = List("ARCS/X.ARC", &ok, &kept);
  std::vector<Listed> before = testing_support::ListArchive(old, &was_ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(got.size(), before.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].name, before[i].name);
    EXPECT_EQ(got[i].data, before[i].data) << got[i].name;
    EXPECT_EQ(got[i].date, before[i].date) << got[i].name;
  }
  EXPECT_EQ(kept.ArchiveComment(), "keep me");
  // A second re-pack gives the same bytes: the archive is left as it is,
  // neither begun anew, flushed nor re-stamped.
  std::filesystem::remove_all(tm_.DrivePath('C', "SRC"));
  std::filesystem::create_directories(tm_.DrivePath('C', "SRC"));
  ASSERT_EQ(Unpack("-r C:\\ARCS\\X.ARC \\SRC").status, kExitDone) << err_;
  const std::string host = tm_.DrivePath('C', "ARCS/X.ARC");
  testkit::AwaitClockPastChangeTime(host);
  const testkit::HostFileState state = testkit::StateOf(host);
  const int begun = tm_.dos().Count(machine::Call::kReplaceBegin);
  const int flushed = tm_.dos().Count(machine::Call::kCommit);
  ASSERT_EQ(Pack("-a C:\\ARCS\\X.ARC \\SRC\\*.*").status, kExitDone) << err_;
  EXPECT_EQ(Get("ARCS/X.ARC"), now);
  EXPECT_EQ(testkit::StateOf(host), state);
  EXPECT_EQ(tm_.dos().Count(machine::Call::kReplaceBegin), begun);
  EXPECT_EQ(tm_.dos().Count(machine::Call::kCommit), flushed);
  EXPECT_NE(out_.find("M2.TXT        kept"), std::string::npos) << out_;
  EXPECT_NE(out_.find("The new C:\\ARCS\\X.ARC would equal the old byte for byte; it is unchanged"), std::string::npos)
      << out_;
  EXPECT_TRUE(err_.empty()) << err_;
}

// A member an old writer stored in lower case keeps its compressed bytes
// through a re-pack, under its name in upper case (no second copy beside it).
TEST_F(AddJobTest, AKeptLowerCaseMemberIsStoredUpperCase) {
  std::string old = MakeArchive({{"LOW.TXT", Text(30, "l"), arcfmt::kSquashed}, {"UP.TXT", "up"}});
  RenameEntry(&old, 0, "low.txt");
  Put("ARCS/X.ARC", old);
  ASSERT_EQ(Unpack("-r C:\\ARCS\\X.ARC \\SRC").status, kExitDone) << err_;
  ASSERT_EQ(Pack("-a C:\\ARCS\\X.ARC \\SRC\\*.*").status, kExitDone) << err_;
  std::string now = Get("ARCS/X.ARC");
  EXPECT_EQ(now.size(), old.size());
  EXPECT_EQ(now.substr(arcfmt::kHeaderSize), old.substr(arcfmt::kHeaderSize));  // the same bytes after the name
  bool ok = false;
  std::vector<Listed> got = List("ARCS/X.ARC", &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "LOW.TXT");
  EXPECT_EQ(got[0].data, Text(30, "l"));
}

TEST_F(AddJobTest, CreatesANewArchiveAndTakesALongHostPath) {
  // A host path of 200 characters: the drive's root lies deep on the host.
  std::string deep = "ARCS";
  while (tm_.DrivePath('C', deep).size() < 200) deep += "/DEEPDIR";
  std::filesystem::create_directories(tm_.DrivePath('C', deep));
  Put("SRC/ONE.TXT", "one");
  std::string dos_dir = "C:\\" + deep;
  std::replace(dos_dir.begin(), dos_dir.end(), '/', '\\');
  ASSERT_EQ(Pack("-a " + dos_dir + "\\NEW C:\\SRC\\ONE.TXT").status, kExitDone) << err_;
  bool ok = false;
  std::vector<Listed> got = List(deep + "/NEW.ARC", &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data, "one");
}

TEST_F(AddJobTest, RefusesADamagedArchiveNamingTheMember) {
  for (const Damage& d : Damages()) {
    if (d.bytes.empty()) continue;
    Put("ARCS/BAD.ARC", d.bytes);
    Put("SRC/NEW.TXT", "new");
    EXPECT_NE(Pack("-a C:\\ARCS\\BAD.ARC C:\\SRC\\NEW.TXT").status, kExitDone) << d.what;
    EXPECT_NE(err_.find(d.named), std::string::npos) << d.what << ": " << err_;
    EXPECT_EQ(Get("ARCS/BAD.ARC"), d.bytes) << d.what;
  }
  Put("ARCS/ZERO.ARC", "");
  EXPECT_EQ(Pack("-a C:\\ARCS\\ZERO.ARC C:\\SRC\\NEW.TXT").status, kExitDamaged);
  EXPECT_EQ(Get("ARCS/ZERO.ARC"), "");
}

class DeleteJobTest : public ArchiverFixture {};

TEST_F(DeleteJobTest, WildcardsInAnyCaseAndNoMatchChangesNothing) {
  arcfmt::Comments comments;
  ASSERT_TRUE(comments.SetArchiveComment("kept"));
  std::string old = MakeArchive({{"MAIN.C", "m"}, {"MAIN.BAK", "b"}, {"UTIL.BAK", "u"}, {"UTIL.C", "c"}}, comments);
  Put("ARCS/X.ARC", old);
  EXPECT_EQ(Pack("-d C:\\ARCS\\X.ARC   NOTHERE.*").status, kExitDone);
  EXPECT_EQ(Get("ARCS/X.ARC"), old);
  ASSERT_EQ(Pack("-d C:\\ARCS\\X.ARC   *.bak").status, kExitDone) << err_;
  EXPECT_NE(out_.find("2 member(s) deleted from C:\\ARCS\\X.ARC"), std::string::npos) << out_;
  bool ok = false;
  arcfmt::Comments kept;
  std::vector<Listed> got = List("ARCS/X.ARC", &ok, &kept);
  ASSERT_TRUE(ok);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "MAIN.C");
  EXPECT_EQ(got[1].name, "UTIL.C");
  EXPECT_EQ(kept.ArchiveComment(), "kept");
}

// Patterns never empty an archive: a delete that would take every member,
// one of them chosen only by a pattern, is refused and changes nothing.
// Members named one by one may all go, leaving a valid empty archive.
TEST_F(DeleteJobTest, PatternsThatWouldTakeEveryMemberAreRefused) {
  const std::string old = MakeArchive(kThree);  // A.TXT, B.DAT, C.TXT
  const struct {
    const char* operands;
    int status;
    std::size_t left;
  } cases[] = {
      {"*.*", kExitRefused, 3},
      {"* *.?*", kExitRefused, 3},
      {"*.TXT *.DAT", kExitRefused, 3},     // every extension listed
      {"A.TXT B.DAT *.*", kExitRefused, 3}, // C.TXT only by a pattern
      {"a.txt b.dat c.???", kExitRefused, 3},
      {"*.TXT", kExitDone, 1},
      {"A.TXT *.DAT", kExitDone, 1},
      {"a.txt B.DAT C.TXT", kExitDone, 0},  // every member named
      {"A.TXT B.DAT C.TXT *.*", kExitDone, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operands);
    Put("ARCS/X.ARC", old);
    EXPECT_EQ(Pack(std::string("-d C:\\ARCS\\X.ARC ") + c.operands).status, c.status) << err_;
    bool ok = false;
    EXPECT_EQ(List("ARCS/X.ARC", &ok).size(), c.left);
    EXPECT_TRUE(ok);
    if (c.status == kExitRefused) {
      EXPECT_EQ(Get("ARCS/X.ARC"), old);
      EXPECT_NE(err_.find("C:\\ARCS\\X.ARC: the patterns would delete every member; not changed"), std::string::npos)
          << err_;
      EXPECT_EQ(out_.find("deleted"), std::string::npos) << out_;
    }
  }
  EXPECT_EQ(Unpack("/T C:\\ARCS\\X.ARC").status, kExitDone);  // the emptied archive tests clean
}

TEST_F(DeleteJobTest, RefusesWhatMustNotChange) {
  std::string old = MakeArchive(kThree);
  Put("ARCS/RO.ARC", old);
  ASSERT_EQ(tm_.dos().SetAttributes("C:\\ARCS\\RO.ARC", machine::kAttrReadOnly), machine::kOk);
  EXPECT_EQ(Pack("-d C:\\ARCS\\RO.ARC A.TXT").status, kExitRefused);
  EXPECT_NE(err_.find("read-only"), std::string::npos) << err_;
  Put("ARCS/LINKED.ARC", old);
  std::filesystem::create_hard_link(tm_.DrivePath('C', "ARCS/LINKED.ARC"), tm_.DrivePath('C', "SRC/OTHER.ARC"));
  EXPECT_EQ(Pack("-d C:\\ARCS\\LINKED.ARC A.TXT").status, kExitRefused);
  EXPECT_NE(err_.find("hard link"), std::string::npos) << err_;
  EXPECT_EQ(Get("ARCS/LINKED.ARC"), old);
  EXPECT_EQ(Pack("-d C:\\ARCS\\NONE.ARC A.TXT").status, kExitFailed);
}

TEST_F(DeleteJobTest, AnArchiveReachedThroughASymlinkIsRewrittenAtItsTarget) {
  Put("SRC/REAL.ARC", MakeArchive(kThree));
  std::filesystem::create_symlink("../SRC/REAL.ARC", tm_.DrivePath('C', "ARCS/LINK.ARC"));
  ASSERT_EQ(Pack("-d C:\\ARCS\\LINK.ARC B.DAT").status, kExitDone) << err_;
  EXPECT_TRUE(std::filesystem::is_symlink(tm_.DrivePath('C', "ARCS/LINK.ARC")));
  bool ok = false;
  EXPECT_EQ(List("SRC/REAL.ARC", &ok).size(), 2u);
  EXPECT_TRUE(ok);
}

// A rewrite keeps the archive's extended attributes (here one of the user's
// own), as a copy with cp -a would.
TEST_F(DeleteJobTest, TheRewrittenArchiveKeepsItsExtendedAttributes) {
  Put("ARCS/X.ARC", MakeArchive(kThree));
  const std::string host = tm_.DrivePath('C', "ARCS/X.ARC");
  if (setxattr(host.c_str(), "user.comment", "from the sysop", 14, 0) != 0) {
    GTEST_SKIP() << "no extended attributes here";
  }
  ASSERT_EQ(Pack("-d C:\\ARCS\\X.ARC B.DAT").status, kExitDone) << err_;
  char buf[32];
  const ssize_t n = getxattr(host.c_str(), "user.comment", buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n < 0 ? 0 : static_cast<std::size_t>(n)), "from the sysop");
}

/// Lets another program act at this one's first ReplaceBegin: between
/// reading the archive and starting the new one.
class Interloper : public machine::DosWrapper {
 public:
  explicit Interloper(machine::Dos& target) : DosWrapper(target) {}
  std::function<void()> act;
  machine::DosError ReplaceBegin(std::string_view path, machine::Word* handle) override {
    if (act) std::exchange(act, nullptr)();
    return DosWrapper::ReplaceBegin(path, handle);
  }
};

TEST_F(DeleteJobTest, NoOtherProgramChangesTheArchiveBetweenItsReadingAndItsReplacement) {
  std::string error;
  std::unique_ptr<machine::HostDos> other = machine::HostDos::Boot(tm_.config(), &error);
  ASSERT_TRUE(other) << error;
  struct Case {
    const char* tail;  // the first program's request
    std::string input;
  };
  const Case cases[] = {{"-d C:\\ARCS\\X.ARC C.TXT", ""},
                        {"-x C:\\ARCS\\X.ARC", "first\r\n"},
                        {"-a C:\\ARCS\\X.ARC C:\\SRC\\*.*", ""}};
  Put("SRC/D.TXT", "d");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    Put("ARCS/X.ARC", MakeArchive(kThree));
    Interloper dos(tm_.dos());
    JobEnd second;
    dos.act = [&] {
      Request request;
      std::string why;
      ASSERT_TRUE(ParseRequest(Role::kPacker, "-d C:\\ARCS\\X.ARC A.TXT", &request, &why)) << why;
      JobContext ctx{*other, "PKPAK.EXE"};
      second = RunJob(ctx, request);
    };
    JobEnd first = Scene::Run(Role::kPacker, c.tail, &dos, c.input);
    EXPECT_EQ(first.status, kExitDone) << err_;
    // Both may not succeed: the first would put back what the second deleted.
    EXPECT_NE(second.status, kExitDone);
    bool ok = false;
    std::vector<Listed> got = List("ARCS/X.ARC", &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(!got.empty() && got[0].name == "A.TXT");
  }
}

// ARC 6 subdirectory entries (method 30): the members inside are tested,
// listed and unpacked into folders named with their folders; every rewrite
// keeps the entries byte for byte and refuses to change inside them.
class SubdirJobTest : public ArchiverFixture {
 protected:
  /// TOP.TXT, then a subdirectory named folder holding INNER.TXT and DEEP
  /// (holding X.TXT, its list ended by a plain end entry), then END.TXT.
  static std::string Archive(const std::string& folder = "SUBDIR", bool damaged = false) {
    using namespace arcfmt::testing;
    Bytes deep = EntryBytes(arcfmt::kStored, "X.TXT", ToBytes("deep down\r\n"));
    Bytes inner = EntryBytes(arcfmt::kStored, "INNER.TXT", ToBytes(damaged ? "inskde\r\n" : "inside\r\n"));
    if (damaged) {  // the CRC of "inside", over other bytes
      const std::uint16_t crc = CrcOf(ToBytes("inside\r\n"));
      inner[arcfmt::kHeaderSize - 6] = static_cast<std::uint8_t>(crc);
      inner[arcfmt::kHeaderSize - 5] = static_cast<std::uint8_t>(crc >> 8);
    }
    Append(&inner, SubdirBytes("DEEP", deep, arcfmt::kEnd));
    Bytes a = EntryBytes(arcfmt::kStored, "TOP.TXT", ToBytes("top"));
    Append(&a, SubdirBytes(folder, inner));
    Append(&a, EntryBytes(arcfmt::kStored, "END.TXT", ToBytes("end")));
    Append(&a, EndEntry());
    return std::string(a.begin(), a.end());
  }
  /// The subdirectory entry's bytes in archive.
  static std::string SubdirEntry(const std::string& archive) {
    std::vector<std::uint64_t> at = EntryOffsets(archive);
    return archive.substr(at[1], at[2] - at[1]);
  }
};

TEST_F(SubdirJobTest, TestedListedAndUnpackedIntoFolders) {
  Put("ARCS/S.ARC", Archive());
  ASSERT_EQ(Unpack("/T C:\\ARCS\\S.ARC").status, kExitDone) << out_ << err_;
  for (const char* line : {"SUBDIR\\INNER.TXT  OK", "SUBDIR\\DEEP\\X.TXT  OK", "END.TXT       OK",
                           "No errors detected in 4 member(s)"})
    EXPECT_NE(out_.find(line), std::string::npos) << line << "\n" << out_;
  ASSERT_EQ(Unpack("/V C:\\ARCS\\S.ARC").status, kExitDone) << err_;
  EXPECT_NE(out_.find("SUBDIR\\DEEP\\X.TXT"), std::string::npos) << out_;
  EXPECT_NE(out_.find("   4 file(s)"), std::string::npos) << out_;
  ASSERT_EQ(Unpack("-r C:\\ARCS\\S.ARC C:\\OUT").status, kExitDone) << err_;
  EXPECT_EQ(testing_support::HostNames(tm_.DrivePath('C', "OUT")), (std::vector<std::string>{"END.TXT", "SUBDIR", "TOP.TXT"}));
  EXPECT_EQ(testing_support::HostNames(tm_.DrivePath('C', "OUT/SUBDIR")), (std::vector<std::string>{"DEEP", "INNER.TXT"}));
  EXPECT_EQ(Get("OUT/SUBDIR/INNER.TXT"), "inside\r\n");
  EXPECT_EQ(Get("OUT/SUBDIR/DEEP/X.TXT"), "deep down\r\n");

  // A damaged member inside is named with its folder, and nothing is unpacked.
  Put("ARCS/BAD.ARC", Archive("SUBDIR", /*damaged=*/true));
  EXPECT_EQ(Unpack("/T C:\\ARCS\\BAD.ARC").status, kExitDamaged);
  EXPECT_NE(out_.find("SUBDIR\\INNER.TXT: CRC"), std::string::npos) << out_;
  EXPECT_NE(out_.find("SUBDIR\\DEEP\\X.TXT  OK"), std::string::npos) << "the walk goes on: " << out_;
  EXPECT_EQ(Unpack("-r C:\\ARCS\\BAD.ARC C:\\SRC").status, kExitDamaged);
  EXPECT_TRUE(testing_support::HostNames(tm_.DrivePath('C', "SRC")).empty());
}

// A folder name that is no DOS name, or that could lead out of the target
// (".." or a path separator), refuses the archive whole; so does a folder
// or file that is there already, or a name twice in one folder.
TEST_F(SubdirJobTest, UnpackRefusesWhatCouldLeaveTheTarget) {
  const struct {
    const char* folder;
    const char* named;
  } kFolders[] = {{"..", "\"..\""}, {"A\\B", "A\\B"}, {"A/B", "A/B"}, {"LONGFOLDERNAME", "LONGFOLDERNA"},
                  {"NUL", "NUL"}, {"A B", "A B"}, {"TOP.TXT", "TOP.TXT"}};
  for (const auto& c : kFolders) {
    Put("ARCS/S.ARC", Archive(c.folder));
    EXPECT_EQ(Unpack("-r C:\\ARCS\\S.ARC C:\\OUT").status, kExitRefused) << c.folder;
    EXPECT_NE(err_.find(c.named), std::string::npos) << err_;
    EXPECT_TRUE(testing_support::HostNames(tm_.DrivePath('C', "OUT")).empty()) << c.folder;
    EXPECT_EQ(testing_support::HostNames(tm_.DrivePath('C', "")), (std::vector<std::string>{"ARCS", "OUT", "SRC"}));
  }
  Put("ARCS/S.ARC", Archive());
  std::filesystem::create_directories(tm_.DrivePath('C', "OUT/SUBDIR"));
  EXPECT_EQ(Unpack("-r C:\\ARCS\\S.ARC C:\\OUT").status, kExitRefused);
  EXPECT_NE(err_.find("SUBDIR exists already"), std::string::npos) << err_;
  EXPECT_EQ(testing_support::HostNames(tm_.DrivePath('C', "OUT")), std::vector<std::string>{"SUBDIR"});
}

TEST_F(SubdirJobTest, RewritesKeepThemAndRefuseToChangeInside) {
  const std::string old = Archive();
  const std::string entry = SubdirEntry(old);
  Put("SRC/NEW.TXT", "new");
  Put("SRC/SUBDIR", "a file of the subdirectory's name");
  const struct {
    const char* command;
    const char* input;
    std::vector<std::string> members;  // top-level, in order
  } kKept[] = {
      {"-a C:\\ARCS\\S.ARC C:\\SRC\\NEW.TXT", "", {"NEW.TXT", "TOP.TXT", "END.TXT"}},
      {"-d C:\\ARCS\\S.ARC END.TXT", "", {"TOP.TXT"}},
      {"-x C:\\ARCS\\S.ARC", "a comment\r\n", {"TOP.TXT", "END.TXT"}},
  };
  for (const auto& c : kKept) {
    Put("ARCS/S.ARC", old);
    ASSERT_EQ(Pack(c.command, c.input).status, kExitDone) << c.command << ": " << err_;
    const std::string now = Get("ARCS/S.ARC");
    EXPECT_NE(now.find(entry), std::string::npos) << c.command << ": the subdirectory entry byte for byte";
    bool ok = false;
    std::vector<std::string> names;
    for (const Listed& l : List("ARCS/S.ARC", &ok)) names.push_back(l.name);
    EXPECT_TRUE(ok);
    EXPECT_EQ(names, c.members) << c.command;
  }
  const char* const kRefused[] = {"-d C:\\ARCS\\S.ARC SUBDIR\\INNER.TXT", "-d C:\\ARCS\\S.ARC subdir\\deep\\*.*",
                                  "-d C:\\ARCS\\S.ARC SUBDIR", "-a C:\\ARCS\\S.ARC C:\\SRC\\SUBDIR"};
  for (const char* command : kRefused) {
    Put("ARCS/S.ARC", old);
    EXPECT_EQ(Pack(command).status, kExitRefused) << command;
    EXPECT_NE(err_.find("subdirectory entry SUBDIR"), std::string::npos) << err_;
    EXPECT_EQ(Get("ARCS/S.ARC"), old) << command;
  }
  // A pattern without a folder chooses top-level members alone.
  Put("ARCS/S.ARC", old);
  ASSERT_EQ(Pack("-d C:\\ARCS\\S.ARC *.TXT").status, kExitRefused) << "it would take every top-level member";
  ASSERT_EQ(Pack("-d C:\\ARCS\\S.ARC TOP.TXT END.TXT").status, kExitDone) << err_;
  EXPECT_EQ(Get("ARCS/S.ARC"), entry + "\x1A" + std::string(1, '\0'));
}

class CommentJobTest : public ArchiverFixture {};

TEST_F(CommentJobTest, MembersKeepTheirOwnCommentsThroughDeleteAndAdd) {
  auto record = [](const std::string& text) { return text + std::string(arcfmt::kCommentSize - text.size(), ' '); };
  arcfmt::Comments comments;
  ASSERT_TRUE(comments.SetArchiveComment("the archive"));
  comments.file_records = {record("about a"), record("about b"), record("about c")};
  Put("ARCS/X.ARC", MakeArchive(kThree, comments));
  ASSERT_EQ(Pack("-d C:\\ARCS\\X.ARC B.DAT").status, kExitDone) << err_;
  Put("SRC/BB.TXT", "new");
  ASSERT_EQ(Pack("-a C:\\ARCS\\X.ARC C:\\SRC\\BB.TXT").status, kExitDone) << err_;
  bool ok = false;
  arcfmt::Comments kept;
  std::vector<Listed> got = List("ARCS/X.ARC", &ok, &kept);
  ASSERT_TRUE(ok);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].name, "BB.TXT");
  EXPECT_EQ(kept.file_records,
            (std::vector<std::string>{record("about a"), std::string(arcfmt::kCommentSize, ' '), record("about c")}));
  EXPECT_EQ(kept.ArchiveComment(), "the archive");
}

// What follows the end entry besides our trailer is another program's: every
// rewriting command keeps it, byte for byte, after the new end entry and
// before the trailer. File comments go with their members, and records beyond
// the member count stay, whatever the command.
TEST_F(CommentJobTest, EveryRewriteKeepsTheBytesAfterTheEndEntry) {
  std::string pak = std::string("\xFE\x01\x00\x00\x05\x00\x00\x00", 8) + "hello" + std::string("\xFE\x00", 2);
  const std::string second = MakeArchive({{"Z.TXT", "zzz"}});
  const std::string stray("\x00\x1Ajunk\r\n\x1A\x1A", 10);
  const struct {
    const char* what;
    std::string tail;
  } kTails[] = {{"PAK records", pak}, {"a second archive", second}, {"stray bytes", stray}};
  auto record = [](const std::string& text) { return text + std::string(arcfmt::kCommentSize - text.size(), ' '); };
  const struct {
    const char* command;
    const char* input;
    std::vector<std::string> members;
    std::vector<std::string> records;  // with the old records a, b, c and two beyond
  } kCommands[] = {
      {"-a C:\\ARCS\\X.ARC C:\\SRC\\BB.TXT", "",
       {"A.TXT", "B.DAT", "BB.TXT", "C.TXT"},
       {record("about a"), record("about b"), record(""), record("about c"), record("beyond 1"), record("beyond 2")}},
      {"-d C:\\ARCS\\X.ARC B.DAT", "",
       {"A.TXT", "C.TXT"}, {record("about a"), record("about c"), record("beyond 1"), record("beyond 2")}},
      {"-x C:\\ARCS\\X.ARC", "new comment\r\n",
       {"A.TXT", "B.DAT", "C.TXT"},
       {record("about a"), record("about b"), record("about c"), record("beyond 1"), record("beyond 2")}},
  };
  Put("SRC/BB.TXT", "new");
  for (const auto& t : kTails) {
    for (bool with_trailer : {false, true}) {
      arcfmt::Comments comments;
      if (with_trailer) {
        ASSERT_TRUE(comments.SetArchiveComment("the archive"));
        comments.file_records = {record("about a"), record("about b"), record("about c"), record("beyond 1"),
                                 record("beyond 2")};
      }
      // The tail goes where another program put it: between the end entry and our trailer.
      std::string bare = MakeArchive(kThree);
      std::string old = bare + t.tail;
      if (with_trailer) {
        std::vector<std::uint8_t> trailer = arcfmt::SerializeComments(comments, old.size());
        old.append(trailer.begin(), trailer.end());
      }
      for (const auto& c : kCommands) {
        const std::string what = std::string(t.what) + (with_trailer ? " with a trailer, " : ", ") + c.command;
        Put("ARCS/X.ARC", old);
        ASSERT_EQ(Pack(c.command, c.input).status, kExitDone) << what << ": " << err_;
        const std::string now = Get("ARCS/X.ARC");
        bool ok = false;
        arcfmt::Comments kept;
        std::vector<Listed> got = List("ARCS/X.ARC", &ok, &kept);
        ASSERT_TRUE(ok) << what;
        std::vector<std::string> names;
        for (const Listed& l : got) names.push_back(l.name);
        EXPECT_EQ(names, c.members) << what;
        const std::uint64_t end = EntryOffsets(now).back() + arcfmt::kEndEntrySize;
        EXPECT_EQ(now.substr(end, t.tail.size()), t.tail) << what;
        EXPECT_EQ(kept.TailSize(), t.tail.size()) << what;
        if (with_trailer) {
          EXPECT_EQ(kept.file_records, c.records) << what;
          EXPECT_NE(kept.ArchiveComment(), "") << what;
        } else {
          EXPECT_TRUE(kept.file_records.empty()) << what;
        }
      }
      ASSERT_EQ(Unpack("/V C:\\ARCS\\X.ARC").status, kExitDone) << t.what;
      EXPECT_NE(out_.find(std::to_string(t.tail.size()) + " byte(s) that are not the comment trailer"), std::string::npos)
          << out_;
    }
  }
}

// The new bytes are compared with the old ones as they come and the new
// archive is begun at the first that differs, past the first 32 KiB here:
// wherever that is (the end of the old archive, or the new one ending
// first), the archive written is whole; when none differs, nothing is.
TEST_F(CommentJobTest, ARewriteIsBegunOnlyWhereTheNewBytesDiffer) {
  std::mt19937 rng(7);
  std::string noise;
  for (int i = 0; i < 90000; ++i) noise += static_cast<char>(rng());
  const std::vector<Made> members = {{"A.TXT", Text(40, "a")}, {"NOISE.BIN", noise}};
  auto with_comment = [&](const char* comment) {
    arcfmt::Comments comments;
    if (*comment != '\0') {
      EXPECT_TRUE(comments.SetArchiveComment(comment));
    }
    return MakeArchive(members, comments);
  };
  const struct {
    const char* what;
    const char* old_comment;
    const char* input;
    const char* new_comment;
  } cases[] = {
      {"the same comment", "sysop", "sysop\r\n", "sysop"},
      {"no comment, none given", "", "\r\n", ""},
      {"a comment where there was none (the old archive ends first)", "", "sysop\r\n", "sysop"},
      {"the comment removed (the new archive ends first)", "sysop", "\r\n", ""},
      {"another comment", "sysop", "the sysop\r\n", "the sysop"},
  };
  const std::string host = tm_.DrivePath('C', "ARCS/X.ARC");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Put("ARCS/X.ARC", with_comment(c.old_comment));
    testkit::AwaitClockPastChangeTime(host);
    const testkit::HostFileState before = testkit::StateOf(host);
    const int begun = tm_.dos().Count(machine::Call::kReplaceBegin);
    ASSERT_EQ(Pack("-x C:\\ARCS\\X.ARC", c.input).status, kExitDone) << err_;
    EXPECT_EQ(Get("ARCS/X.ARC"), with_comment(c.new_comment));
    const bool same = std::string(c.old_comment) == c.new_comment;
    EXPECT_EQ(tm_.dos().Count(machine::Call::kReplaceBegin) - begun, same ? 0 : 1);
    EXPECT_EQ(testkit::StateOf(host) == before, same);
    EXPECT_EQ(out_.find("it is unchanged") != std::string::npos, same) << out_;
  }
}

TEST_F(CommentJobTest, TheFirstLineBecomesTheCommentAndALongOneIsRefused) {
  std::string old = MakeArchive(kThree);
  Put("ARCS/X.ARC", old);
  std::string too_long(33, 'x');
  EXPECT_EQ(Pack("-x C:\\ARCS\\X.ARC", too_long + "\r\n").status, kExitRefused);
  EXPECT_NE(err_.find("C:\\ARCS\\X.ARC"), std::string::npos) << err_;
  EXPECT_NE(err_.find("32"), std::string::npos) << err_;
  EXPECT_EQ(Get("ARCS/X.ARC"), old);
  ASSERT_EQ(Pack("-x C:\\ARCS\\X.ARC", "Checked by the sysop\r\nsecond line\r\n").status, kExitDone) << err_;
  bool ok = false;
  arcfmt::Comments comments;
  List("ARCS/X.ARC", &ok, &comments);
  ASSERT_TRUE(ok);
  EXPECT_EQ(comments.ArchiveComment(), "Checked by the sysop");
  // -a and -d keep it.
  Put("SRC/NEW.TXT", "new");
  ASSERT_EQ(Pack("-a C:\\ARCS\\X.ARC C:\\SRC\\NEW.TXT").status, kExitDone) << err_;
  ASSERT_EQ(Pack("-d C:\\ARCS\\X.ARC A.TXT").status, kExitDone) << err_;
  List("ARCS/X.ARC", &ok, &comments);
  EXPECT_EQ(comments.ArchiveComment(), "Checked by the sysop");
  ASSERT_EQ(Unpack("/V C:\\ARCS\\X.ARC").status, kExitDone);
  EXPECT_NE(out_.find("Checked by the sysop"), std::string::npos) << out_;
}

}  // namespace
}  // namespace archivers
