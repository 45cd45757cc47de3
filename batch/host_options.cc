/*
 * Reads the options in front of a tool's operands by looking each one up in a table of rows, whose
 * apply functions store the result in HostOptions. The same table produces the help text, so a new
 * row is both parsed and documented. Parsing stops at the first word that is not an option, and on
 * an error it returns at once with the message set and the operands left empty. The run-wide
 * settings defined here are not touched by parsing; RunHostProgram copies them from the result.
 */
#include "batch/host_options.h"

#include <array>

namespace batch {

bool Verbose = false;
unsigned Jobs = 1;
bool OutputsShared = false;

namespace {

// The most archivers a run starts at once, whatever more is asked.
constexpr unsigned kJobsMost = 255;

// A count of archivers: decimal digits only; more than the most is the most.
bool TakeJobs(HostOptions& options, std::string_view value) {
  // Refuses an empty value, as in "--jobs=", and leaves options.jobs alone on any refusal.
  if (value.empty()) return false;
  unsigned n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
    // Capping inside the loop keeps n from overflowing however many digits come: "1000" passes 1,
    // 10, 100 and ends at 255. Later characters are still checked, so "999x" is refused.
    if (n > kJobsMost) n = kJobsMost;
  }
  options.jobs = n;
  return true;
}

// Help lists the rows in this order. A flag's function returns the true it has just assigned,
// which counts as accepted; '\0' marks a row without a short form.
const std::array<OptionRow, 5> kToolOptions = {{
    {'h', "help", false, [](HostOptions& o, std::string_view) { return o.help = true; },
     "show this help and exit"},
    {'\0', "version", false, [](HostOptions& o, std::string_view) { return o.version = true; },
     "show the version and exit"},
    {'v', "verbose", false, [](HostOptions& o, std::string_view) { return o.verbose = true; },
     "name each archive passed over, and why, on standard error"},
    {'r', "recurse", false, [](HostOptions& o, std::string_view) { return o.recurse = true; },
     "also every folder below the pattern's folder, as one job"},
    {'j', "jobs", true, &TakeJobs, "run up to N archivers at once (0: one per CPU; at most 255)"},
}};

const OptionRow* FindShort(std::span<const OptionRow> table, char name) {
  for (const OptionRow& row : table) {
    if (row.short_name != '\0' && row.short_name == name) return &row;
  }
  return nullptr;
}

const OptionRow* FindLong(std::span<const OptionRow> table, std::string_view name) {
  for (const OptionRow& row : table) {
    // Only the full name matches, so "--verb" is unknown. The test for an empty name keeps "--=x"
    // from matching a row that has no long form.
    if (!row.long_name.empty() && row.long_name == name) return &row;
  }
  return nullptr;
}

std::string Quoted(std::string_view word) { return "'" + std::string(word) + "'"; }

}  // namespace

std::span<const OptionRow> ToolOptions() { return kToolOptions; }

ParsedArgs ParseHostOptions(const std::vector<std::string>& args, std::span<const OptionRow> table) {
  ParsedArgs parsed;
  std::size_t i = 0;
  // The value of row, from rest of the word or else the next word; false
  // (and the error set) when there is none or apply refuses it.
  auto take_value = [&](const OptionRow& row, std::string_view shown, std::string_view rest,
                        bool rest_given) {
    std::string value(rest);
    // An empty rest can mean two things: "--jobs=" gives an empty value, which TakeJobs refuses,
    // while "--jobs" takes the next word.
    if (!rest_given) {
      if (i + 1 >= args.size()) {
        parsed.error = "option " + Quoted(shown) + " requires a value";
        return false;
      }
      // Moves the outer loop's index too, so the value is not read again as an option. The word is
      // taken even if it starts with a dash: "-j -v" fails on the value "-v".
      value = args[++i];
    }
    if (!row.apply(parsed.options, value)) {
      parsed.error = "invalid value " + Quoted(value) + " for " + Quoted(shown);
      return false;
    }
    return true;
  };
  for (; i < args.size(); ++i) {
    std::string_view word = args[i];
    if (word == "--") {
      ++i;
      break;
    }
    // A lone "-" is an operand, and like any operand it ends the options; a later "-v" is then an
    // operand too.
    if (word.size() < 2 || word[0] != '-') break;
    if (word[1] == '-') {
      std::string_view body = word.substr(2);
      std::size_t equals = body.find('=');
      std::string_view name = body.substr(0, equals);
      const OptionRow* row = FindLong(table, name);
      if (row == nullptr) {
        parsed.error = "unrecognized option " + Quoted(std::string("--") + std::string(name));
        return parsed;
      }
      std::string shown = "--" + std::string(name);
      if (row->takes_value) {
        bool given = equals != std::string_view::npos;
        if (!take_value(*row, shown, given ? body.substr(equals + 1) : std::string_view(), given)) return parsed;
      } else if (equals != std::string_view::npos) {
        parsed.error = "option " + Quoted(shown) + " takes no value";
        return parsed;
      } else {
        row->apply(parsed.options, {});
      }
      continue;
    }
    // Short options may share a word: "-vj4" sets verbose, then gives "4" to j. Once an option
    // takes a value the rest of the word belongs to it, hence the break below.
    for (std::size_t k = 1; k < word.size(); ++k) {
      const OptionRow* row = FindShort(table, word[k]);
      std::string shown = std::string("-") + word[k];
      if (row == nullptr) {
        parsed.error = "invalid option " + Quoted(shown);
        return parsed;
      }
      if (!row->takes_value) {
        row->apply(parsed.options, {});
        continue;
      }
      bool given = k + 1 < word.size();
      if (!take_value(*row, shown, given ? word.substr(k + 1) : std::string_view(), given)) return parsed;
      break;
    }
  }
  // The operands are always an unbroken tail of args; RunHostProgram relies on this when it finds
  // their place in argv from their count alone.
  parsed.operands.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return parsed;
}

std::string OptionsHelp(std::span<const OptionRow> table) {
  std::string s;
  for (const OptionRow& row : table) {
    std::string names = "  ";
    names += row.short_name != '\0' ? std::string("-") + row.short_name : "  ";
    if (!row.long_name.empty()) names += (row.short_name != '\0' ? ", --" : "  --") + std::string(row.long_name);
    if (row.takes_value) names += " N";
    // Help texts start at column 20: "  -v, --verbose" is 15 characters and gets five spaces.
    // Names of 20 or more get a single space instead of being cut.
    names.resize(names.size() < 20 ? 20 : names.size() + 1, ' ');
    s += names + std::string(row.help) + "\n";
  }
  return s;
}

}  // namespace batch
