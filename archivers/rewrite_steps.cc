#include "archivers/rewrite_steps.h"

#include <map>

namespace archivers {

std::vector<Step> AddSteps(const std::vector<IndexedEntry>& entries, const std::vector<std::string>& files,
                           bool file_comments) {
  const std::optional<std::string> blank =
      file_comments ? std::optional<std::string>(std::string(arcfmt::kCommentSize, ' ')) : std::nullopt;
  // The step that replaces each name, once its first member is found.
  std::map<std::string, std::size_t> replacing;
  std::map<std::string, int> file_of;
  for (std::size_t f = 0; f < files.size(); ++f) file_of.emplace(files[f], static_cast<int>(f));
  // The files no member is replaced by come in before the first old member
  // that sorts after them.
  std::vector<bool> replaces(files.size(), false);
  for (const IndexedEntry& e : entries) {
    if (auto it = file_of.find(arcfmt::UpperName(e.header.Name())); !e.info && it != file_of.end())
      replaces[it->second] = true;
  }
  std::vector<Step> steps;
  std::size_t next_new = 0;
  auto add_new_before = [&](const std::string* name) {
    for (; next_new < files.size(); ++next_new) {
      if (replaces[next_new]) continue;
      if (name != nullptr && !(files[next_new] < *name)) break;
      steps.push_back(Step{Step::Kind::kAdd, -1, static_cast<int>(next_new), false, blank, {}});
    }
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const IndexedEntry& e = entries[i];
    if (e.info) {
      steps.push_back(Step{Step::Kind::kCopy, static_cast<int>(i), -1, true, std::nullopt, {}});
      continue;
    }
    const std::string name = arcfmt::UpperName(e.header.Name());
    add_new_before(&name);
    std::optional<std::string> comment = file_comments ? (e.comment ? e.comment : blank) : std::nullopt;
    auto file = file_of.find(name);
    if (file == file_of.end()) {
      steps.push_back(Step{Step::Kind::kCopy, static_cast<int>(i), -1, false, comment, {}});
    } else if (auto first = replacing.find(name); first == replacing.end()) {
      replacing.emplace(name, steps.size());
      steps.push_back(Step{Step::Kind::kReplace, static_cast<int>(i), file->second, false, comment, {}});
    } else {
      steps[first->second].also_replaced.push_back(e.header.Name());
    }
  }
  add_new_before(nullptr);
  return steps;
}

arcfmt::Comments CommentsAfter(const ArchiveIndex& index, const std::vector<Step>& steps) {
  const arcfmt::Comments& read = index.comments;
  arcfmt::Comments comments = read;
  if (read.file_records.empty()) return comments;
  comments.file_records.clear();
  for (const Step& step : steps) {
    if (step.comment) comments.file_records.push_back(*step.comment);
  }
  const std::size_t members = index.MemberNames().size();
  if (read.file_records.size() > members) {
    comments.file_records.insert(comments.file_records.end(), read.file_records.begin() + members,
                                 read.file_records.end());
  }
  return comments;
}

int MemberCount(const std::vector<Step>& steps) {
  int members = 0;
  for (const Step& step : steps) members += step.info ? 0 : 1;
  return members;
}

}  // namespace archivers
