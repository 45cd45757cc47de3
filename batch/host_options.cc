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
  if (value.empty()) return false;
  unsigned n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
    if (n > kJobsMost) n = kJobsMost;
  }
  options.jobs = n;
  return true;
}

const std::array<OptionSpec, 5> kToolOptions = {{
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

const OptionSpec* FindShort(std::span<const OptionSpec> table, char name) {
  for (const OptionSpec& spec : table) {
    if (spec.short_name != '\0' && spec.short_name == name) return &spec;
  }
  return nullptr;
}

const OptionSpec* FindLong(std::span<const OptionSpec> table, std::string_view name) {
  for (const OptionSpec& spec : table) {
    if (!spec.long_name.empty() && spec.long_name == name) return &spec;
  }
  return nullptr;
}

std::string Quoted(std::string_view word) { return "'" + std::string(word) + "'"; }

}  // namespace

std::span<const OptionSpec> ToolOptions() { return kToolOptions; }

ParsedArgs ParseHostOptions(const std::vector<std::string>& args, std::span<const OptionSpec> table) {
  ParsedArgs parsed;
  std::size_t i = 0;
  // The value of spec, from rest of the word or else the next word; false
  // (and the error set) when there is none or apply refuses it.
  auto take_value = [&](const OptionSpec& spec, std::string_view shown, std::string_view rest,
                        bool rest_given) {
    std::string value(rest);
    if (!rest_given) {
      if (i + 1 >= args.size()) {
        parsed.error = "option " + Quoted(shown) + " requires a value";
        return false;
      }
      value = args[++i];
    }
    if (!spec.apply(parsed.options, value)) {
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
    if (word.size() < 2 || word[0] != '-') break;
    if (word[1] == '-') {
      std::string_view body = word.substr(2);
      std::size_t equals = body.find('=');
      std::string_view name = body.substr(0, equals);
      const OptionSpec* spec = FindLong(table, name);
      if (spec == nullptr) {
        parsed.error = "unrecognized option " + Quoted(std::string("--") + std::string(name));
        return parsed;
      }
      std::string shown = "--" + std::string(name);
      if (spec->takes_value) {
        bool given = equals != std::string_view::npos;
        if (!take_value(*spec, shown, given ? body.substr(equals + 1) : std::string_view(), given)) return parsed;
      } else if (equals != std::string_view::npos) {
        parsed.error = "option " + Quoted(shown) + " takes no value";
        return parsed;
      } else {
        spec->apply(parsed.options, {});
      }
      continue;
    }
    for (std::size_t k = 1; k < word.size(); ++k) {
      const OptionSpec* spec = FindShort(table, word[k]);
      std::string shown = std::string("-") + word[k];
      if (spec == nullptr) {
        parsed.error = "invalid option " + Quoted(shown);
        return parsed;
      }
      if (!spec->takes_value) {
        spec->apply(parsed.options, {});
        continue;
      }
      bool given = k + 1 < word.size();
      if (!take_value(*spec, shown, given ? word.substr(k + 1) : std::string_view(), given)) return parsed;
      break;
    }
  }
  parsed.operands.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return parsed;
}

std::string OptionsHelp(std::span<const OptionSpec> table) {
  std::string s;
  for (const OptionSpec& spec : table) {
    std::string names = "  ";
    names += spec.short_name != '\0' ? std::string("-") + spec.short_name : "  ";
    if (!spec.long_name.empty()) names += (spec.short_name != '\0' ? ", --" : "  --") + std::string(spec.long_name);
    if (spec.takes_value) names += " N";
    names.resize(names.size() < 20 ? 20 : names.size() + 1, ' ');
    s += names + std::string(spec.help) + "\n";
  }
  return s;
}

}  // namespace batch
