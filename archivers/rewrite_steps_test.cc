#include "archivers/rewrite_steps.h"

#include <gtest/gtest.h>

namespace archivers {
namespace {

// An entry of an old archive: "NAME", "NAME:comment", or "*NAME" for an
// informational entry.
IndexedEntry Old(const std::string& listed) {
  IndexedEntry e;
  std::string name = listed;
  if (name[0] == '*') {
    e.info = true;
    e.header.method = 20;
    name.erase(0, 1);
  }
  if (std::size_t colon = name.find(':'); colon != std::string::npos) {
    std::string text = name.substr(colon + 1);
    e.comment = text + std::string(arcfmt::kCommentSize - text.size(), ' ');
    name.resize(colon);
  }
  e.header.SetName(name);
  return e;
}

// The steps in words: "copy B", "replace d.txt by D.TXT (also a.txt)", "add
// A", "info X", each with its comment in brackets when it has one.
std::string Describe(const std::vector<Step>& steps, const std::vector<IndexedEntry>& entries,
                     const std::vector<std::string>& files) {
  std::string out;
  for (const Step& s : steps) {
    if (!out.empty()) out += "; ";
    const std::string old = s.entry >= 0 ? entries[s.entry].header.Name() : "";
    switch (s.kind) {
      case Step::Kind::kCopy: out += (s.info ? "info " : "copy ") + old; break;
      case Step::Kind::kReplace: out += "replace " + old + " by " + files[s.file]; break;
      case Step::Kind::kAdd: out += "add " + files[s.file]; break;
    }
    for (std::size_t i = 0; i < s.also_replaced.size(); ++i) out += (i ? ", " : " (also ") + s.also_replaced[i];
    if (!s.also_replaced.empty()) out += ")";
    if (s.comment) {
      std::string text = *s.comment;
      while (!text.empty() && text.back() == ' ') text.pop_back();
      out += " [" + text + "]";
    }
  }
  return out;
}

TEST(RewriteSteps, AddingPlacesEveryMember) {
  const struct {
    const char* what;
    std::vector<std::string> old;
    std::vector<std::string> files;
    bool file_comments;
    const char* steps;
  } kCases[] = {
      {"into an empty archive", {}, {"A.TXT", "B.TXT"}, false, "add A.TXT; add B.TXT"},
      {"replaced in any case in place, new ones in name order",
       {"B.TXT", "d.txt", "F.TXT"}, {"A.TXT", "D.TXT", "E.TXT"}, false,
       "add A.TXT; copy B.TXT; replace d.txt by D.TXT; add E.TXT; copy F.TXT"},
      {"a second member of a replaced name goes with the first",
       {"A.TXT", "B.TXT", "a.txt"}, {"A.TXT"}, false, "replace A.TXT by A.TXT (also a.txt); copy B.TXT"},
      {"an old archive out of order keeps its order",
       {"M.TXT", "C.TXT"}, {"D.TXT", "N.TXT"}, false, "add D.TXT; copy M.TXT; copy C.TXT; add N.TXT"},
      {"informational entries stay in place",
       {"*INFO", "B.TXT", "*MORE"}, {"A.TXT", "C.TXT"}, false, "info INFO; add A.TXT; copy B.TXT; info MORE; add C.TXT"},
      {"file comments travel with their members, new ones blank",
       {"A.TXT:about a", "B.TXT:about b", "C.TXT"}, {"AA.TXT", "B.TXT"}, true,
       "copy A.TXT [about a]; add AA.TXT []; replace B.TXT by B.TXT [about b]; copy C.TXT []"},
      {"the comment of a dropped member goes with it",
       {"A.TXT:first", "a.txt:second", "B.TXT:b"}, {"A.TXT"}, true,
       "replace A.TXT by A.TXT (also a.txt) [first]; copy B.TXT [b]"},
  };
  for (const auto& c : kCases) {
    std::vector<IndexedEntry> entries;
    for (const std::string& listed : c.old) entries.push_back(Old(listed));
    EXPECT_EQ(Describe(AddSteps(entries, c.files, c.file_comments), entries, c.files), c.steps) << c.what;
  }
}

TEST(RewriteSteps, TheNewCommentsAreThoseTheStepsCarry) {
  ArchiveIndex index;
  index.entries = {Old("A.TXT:about a"), Old("*INFO"), Old("B.TXT:about b"), Old("C.TXT")};
  const std::vector<IndexedEntry>& entries = index.entries;
  arcfmt::Comments& read = index.comments;
  ASSERT_TRUE(read.SetArchiveComment("the archive"));
  read.file_records = {*entries[0].comment, *entries[2].comment};
  // Deleting B.TXT: the records of the others stay, none is made up for C.TXT.
  std::vector<Step> steps = KeepSteps(entries, [](const IndexedEntry& e) { return e.header.Name() != "B.TXT"; });
  EXPECT_EQ(MemberCount(steps), 2);
  arcfmt::Comments after = CommentsAfter(index, steps);
  EXPECT_EQ(after.ArchiveComment(), "the archive");
  EXPECT_EQ(after.file_records, std::vector<std::string>{*entries[0].comment});
  // Records beyond the three members belong to none of them: kept, after the others.
  index.entries[3].comment = "third";
  read.file_records = {*entries[0].comment, *entries[2].comment, "third", "beyond 1", "beyond 2"};
  steps = KeepSteps(entries, [](const IndexedEntry& e) { return e.header.Name() != "B.TXT"; });
  EXPECT_EQ(CommentsAfter(index, steps).file_records,
            (std::vector<std::string>{*entries[0].comment, "third", "beyond 1", "beyond 2"}));
  // An archive without file comments gets none.
  read.file_records.clear();
  EXPECT_TRUE(CommentsAfter(index, AddSteps(entries, {"D.TXT"}, false)).file_records.empty());
}

}  // namespace
}  // namespace archivers
