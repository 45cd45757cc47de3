#include "interp/arcsh_parse.h"

#include <gtest/gtest.h>

namespace interp {
namespace {

struct Good {
  const char* tail;
  const char* program;
  const char* args;
  const char* input;
};

TEST(ParseInvocationTest, AcceptsSlashCCommands) {
  const Good cases[] = {
      {"/C C:\\ARC\\PKPAK.EXE -x C:\\ARCS\\A.ARC < \\comment.$$$", "C:\\ARC\\PKPAK.EXE",
       "-x C:\\ARCS\\A.ARC", "\\comment.$$$"},
      {"/c prog", "prog", "", ""},
      {"  /C\tprog  a \t b", "prog", "a b", ""},
      {"/C prog <IN.TXT a", "prog", "a", "IN.TXT"},
      {"/C prog a < IN.TXT b", "prog", "a b", "IN.TXT"},
      // Only "<" means anything: the other signs are ordinary characters of a word.
      {"/C prog a|b >out & %X%", "prog", "a|b >out & %X%", ""},
  };
  for (const Good& c : cases) {
    Command cmd;
    std::string error;
    ASSERT_TRUE(ParseInvocation(c.tail, &cmd, &error)) << c.tail << ": " << error;
    EXPECT_EQ(cmd.program, c.program) << c.tail;
    EXPECT_EQ(cmd.tail, c.args) << c.tail;
    EXPECT_EQ(cmd.input, c.input) << c.tail;
  }
}

TEST(ParseInvocationTest, RefusesAnythingElse) {
  const char* cases[] = {
      "", "   ", "prog a", "/K prog", "/Cprog", "/C", "/C   ", "/C < IN.TXT prog",
      "/C prog <", "/C prog < < X", "/C prog <A <B",
  };
  for (const char* c : cases) {
    Command cmd;
    std::string error;
    EXPECT_FALSE(ParseInvocation(c, &cmd, &error)) << '"' << c << '"';
    EXPECT_FALSE(error.empty()) << '"' << c << '"';
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(ProgramCandidatesTest, PathNamesAreTakenAsWritten) {
  EXPECT_EQ(ProgramCandidates("C:\\ARC\\PKPAK", "C:\\BIN"), std::vector<std::string>{"C:\\ARC\\PKPAK"});
  EXPECT_EQ(ProgramCandidates("SUB\\X.EXE", "C:\\BIN"), std::vector<std::string>{"SUB\\X.EXE"});
  EXPECT_EQ(ProgramCandidates("D:X", ""), std::vector<std::string>{"D:X"});
}

TEST(ProgramCandidatesTest, BareNamesSearchCurrentDirThenPath) {
  EXPECT_EQ(ProgramCandidates("PKPAK.EXE", "C:\\BIN;;D:\\"),
            (std::vector<std::string>{"PKPAK.EXE", "C:\\BIN\\PKPAK.EXE", "D:\\PKPAK.EXE"}));
  EXPECT_EQ(ProgramCandidates("pkpak", "C:\\BIN"),
            (std::vector<std::string>{"pkpak", "pkpak.COM", "pkpak.EXE", "C:\\BIN\\pkpak",
                                      "C:\\BIN\\pkpak.COM", "C:\\BIN\\pkpak.EXE"}));
}

}  // namespace
}  // namespace interp
