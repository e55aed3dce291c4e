// dump: the records of one data file in readable form.
#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string>

#include "app/data_files.h"
#include "paf/data_file_names.h"
#include "survey/text_display.h"
#include "paf/name_file.h"
#include "paf/records.h"
#include "platform/disk_file_system.h"
#include "platform/text_wrap.h"
#include "programs/rollshear-tool/commands.h"

namespace rollshear {
namespace {

constexpr std::array<OptionSpec, 2> kOptions = {{{"from", true}, {"count", true}}};

using Bytes = FileSystem::Bytes;

// The records to show: [first, end) of the file's |records|.
struct Range {
  // Not clipped to the file: it may lie at or past the end, and the dump loops then show nothing.
  std::int64_t first;
  std::int64_t end;
  // Whole records in the file, record 0 included.
  std::int64_t records;
};

// With 8 records, --from 5 --count 10 gives an end of 15, clipped to 8, so records 5, 6 and 7 are
// shown. A count of 0 leaves an empty range. The limits passed to Number rule out negative values
// and keep the sum at 2,000,000,000 or less, far inside 64 bits.
Range RangeOf(const ParsedArguments& parsed, std::int64_t defaultFirst, std::int64_t records) {
  const std::int64_t first = parsed.Number("from", 0, 1'000'000'000).value_or(defaultFirst);
  const std::optional<std::int64_t> count = parsed.Number("count", 0, 1'000'000'000);
  const std::int64_t end = count ? first + *count : records;
  return {first, std::min(end, records), records};
}

// A --from past the last record finds nothing: it says so on stderr rather
// than show an empty list, which would read as a file without records.
bool SaidPastTheEnd(const ParsedArguments& parsed, DataFile file, const Range& range) {
  // Only a typed --from is reported. A file of individuals that holds nothing but record 0 starts
  // at the default 1, shows its heading and an empty list, and counts as done.
  if (!parsed.Has("from") || range.first < range.records) return false;
  const std::string name = DataFileName(file);
  if (range.records == 0) {
    std::fprintf(stderr, "There is no record %lld: %s holds no whole record.\n", static_cast<long long>(range.first),
                 name.c_str());
  } else {
    std::fprintf(stderr, "There is no record %lld: the last record of %s is record %lld.\n",
                 static_cast<long long>(range.first), name.c_str(), static_cast<long long>(range.records - 1));
  }
  return true;
}

// The string is built from the range, not from a C string, so NUL bytes inside the text reach
// QuotedBytes.
std::string Quoted(std::span<const std::uint8_t> bytes) { return QuotedBytes(std::string(bytes.begin(), bytes.end())); }

std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) {
    // Two digits and the closing NUL take three of these four bytes.
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(byte));
    if (!text.empty()) text += ' ';
    text += pair;
  }
  return text;
}

// Returns a view into the file's bytes, not a copy. The span does no bounds check, so the number
// must be below the count of whole records: RangeOf clips the loops to that, and TextPointedTo
// tests its pointer first.
std::span<const std::uint8_t> RecordOf(const Bytes& file, std::int64_t number, std::size_t size) {
  return std::span<const std::uint8_t>(file).subspan(static_cast<std::size_t>(number) * size, size);
}

void PrintHeading(DataFile which, const std::string& path, const Bytes& file, std::size_t size) {
  std::printf("%s (%s): %s of %zu bytes", DataFileName(which).c_str(), path.c_str(),
              Plural(static_cast<std::int64_t>(file.size() / size), "record").c_str(), size);
  // The division above drops a cut-off tail, so it is told apart: 100 bytes in records of 32 would
  // be 3 records and a partial record of 4 bytes. The tail itself is not shown.
  if (file.size() % size != 0) std::printf(" and a partial record of %zu bytes", file.size() % size);
  std::printf("\n");
}

void DumpNames(const Bytes& names, const Range& range) {
  // Counted from the whole file and not from the range, because a link may lead to a record that
  // is not being shown.
  const auto records = static_cast<std::int64_t>(names.size() / kNameRecordSize);
  for (std::int64_t number = range.first; number < range.end; ++number) {
    const std::span<const std::uint8_t> record = RecordOf(names, number, kNameRecordSize);
    // The header has no links to decode, so the whole record is quoted as text.
    if (number == 0) {
      std::printf("%6lld  header  %s\n", static_cast<long long>(number), Quoted(record).c_str());
      continue;
    }
    // The links are read from a NameRecord, so the viewed bytes are copied into one.
    NameRecord node;
    std::copy(record.begin(), record.end(), node.begin());
    const auto link = [records](NamePointer value) {
      // Record 0 is the header, so a link of 0 means there is no node on that side. With 10
      // records the last is 9: a link of 9 prints as "9" and a link of 10 as "10!".
      return value == 0 ? std::string("-") : std::to_string(value) + (value >= records ? "!" : "");
    };
    std::printf("%6lld  left %6s  right %6s  %s\n", static_cast<long long>(number), link(LeftLink(node)).c_str(),
                link(RightLink(node)).c_str(), Quoted(record.subspan(kTextByte, kNameTextSize)).c_str());
  }
}

// What a slot holds: "place 2, christening, level 3", "marriage place,
// level 1", or a text that is not a place. Places are named by their
// events as the level questions of the menu name them: places 1 and 3 are
// the birth and the death place, which a run treats alike.
std::string SlotMeaning(RecordKind kind, int slot) {
  const SlotLayout& layout = LayoutOfSlot(kind, slot);
  // Tested first, because the place, level and event below are told only for slots that are part
  // of a place.
  if (!layout.InPlace()) return "a text that is not a place";
  const std::string level = "level " + std::to_string(layout.level);
  if (kind == kMarriage) return "marriage place, " + level;
  return "place " + std::to_string(layout.place) + ", " + EventName(layout.event) + ", " + level;
}

// Aligns to the right by counting bytes, which suits the digits it is given. Longer text comes
// back whole, never cut.
std::string Padded(const std::string& text, std::size_t width) {
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

// Aligns to the left and measures with TextColumns instead of the byte count, because the line
// holds decoded text whose characters need not be one byte each.
std::string PaddedAfter(const std::string& text, std::size_t width) {
  const std::size_t columns = TextColumns(text);
  return text + std::string(width > columns ? width - columns : 0, ' ');
}

std::string TextPointedTo(const Bytes& names, NamePointer pointer) {
  // Whole records are counted, so a pointer into a partial record at the end is also beyond the
  // file. The test must come before RecordOf, which would otherwise view bytes outside the buffer.
  if (static_cast<std::size_t>(pointer) >= names.size() / kNameRecordSize) return "(beyond the end of NAME2.DAT)";
  return Quoted(RecordOf(names, pointer, kNameRecordSize).subspan(kTextByte, kNameTextSize));
}

// Prints one line for each record and, below it, one for each slot in use. The names must be the
// complete NAME2.DAT, whatever range is shown, because a slot can point to any of its records.
void DumpRecords(RecordKind kind, const Bytes& file, const Bytes& names, const Range& range) {
  const std::size_t size = RecordSize(kind);
  const char* label = kind == kIndividual ? "RIN" : "MRIN";
  for (std::int64_t number = range.first; number < range.end; ++number) {
    const std::span<const std::uint8_t> record = RecordOf(file, number, size);
    // Record 0 is reached only with --from 0. It is shown as plain hex, with no flag or slots read
    // from it.
    if (number == 0) {
      std::printf("record 0 (not read by rollshear): %s\n", Hex(record).c_str());
      continue;
    }
    // The flag byte stands at a different offset in each kind of record. It is quoted like a text,
    // so that a control byte shows up as an escape.
    const std::uint8_t flag = record[kind == kIndividual ? kIndividualFlagByte : kMarriageFlagByte];
    std::printf("%s %lld  %s (flag %s)\n", label, static_cast<long long>(number),
                IsDeleted(kind, record) ? "deleted" : "live", Quoted(std::span(&flag, 1)).c_str());
    // Slots are numbered from 1, so the last one is included.
    for (int slot = 1; slot <= SlotCount(kind); ++slot) {
      const NamePointer pointer = GetSlotPointer(kind, record, slot).pointer;
      // A pointer of 0 marks an empty slot, so a record without texts prints only its first line.
      if (pointer == 0) continue;
      const std::string line = "  slot " + Padded(std::to_string(slot), 2) + "  -> " +
                               Padded(std::to_string(pointer), 5) + "  " + TextPointedTo(names, pointer);
      // With a pointer of up to five digits, 21 columns come before the text. A quoted text of 7
      // columns makes 28, and 12 spaces fill the line to 40, so the meanings line up. A text wider
      // than 19 columns pushes its meaning to the right.
      std::printf("%s  %s\n", PaddedAfter(line, 40).c_str(), SlotMeaning(kind, slot).c_str());
    }
  }
}

Bytes ReadFile(FileSystem& fs, const std::string& path, DataFile file) {
  std::optional<Bytes> bytes = fs.ReadWholeFile(path);
  if (!bytes) {
    // The file is looked for only after the read has failed, to tell a missing file from one that
    // is there but could not be read.
    throw UnreadableError(std::string(fs.Exists(path) ? "cannot read " : "not found: ") + DataFileName(file) + " (" +
                          path + ")");
  }
  return *bytes;
}

int Run(Arguments arguments) {
  const ParsedArguments parsed(arguments, kOptions);
  parsed.ExpectPositional(2, "DIR and the file: names, individuals or marriages");
  const std::string& which = parsed.positional()[1];
  // The file word is checked before the disk is touched, so a misspelt one is a usage error even
  // when DIR does not exist.
  if (which != "names" && which != "individuals" && which != "marriages") {
    throw UsageError("the file is names, individuals or marriages, not \"" + which + "\"");
  }
  DiskFileSystem fs;
  const std::string directory = ResolveDataDirectory(fs, parsed.positional()[0]).absolute;
  const DataFiles files = DataFilesOf(fs, directory);
  // Read for all three choices, since the slots of individuals and marriages are shown with the
  // texts they point to. Without NAME2.DAT no dump is possible.
  const Bytes names = ReadFile(fs, files.names, DataFile::kNames);
  if (which == "names") {
    const Range range = RangeOf(parsed, 0, static_cast<std::int64_t>(names.size() / kNameRecordSize));
    // The heading comes before the check of --from, so the record count is on stdout even when the
    // command then ends with status 1.
    PrintHeading(DataFile::kNames, files.names, names, kNameRecordSize);
    if (SaidPastTheEnd(parsed, DataFile::kNames, range)) return kStatusFound;
    DumpNames(names, range);
    return kStatusDone;
  }
  const RecordKind kind = which == "individuals" ? kIndividual : kMarriage;
  const std::string& path = files.PathOf(DataFileOf(kind));
  const Bytes file = ReadFile(fs, path, DataFileOf(kind));
  // Starts at 1 by default, where the names start at 0 to show their header.
  const Range range = RangeOf(parsed, 1, static_cast<std::int64_t>(file.size() / RecordSize(kind)));
  PrintHeading(DataFileOf(kind), path, file, RecordSize(kind));
  if (SaidPastTheEnd(parsed, DataFileOf(kind), range)) return kStatusFound;
  DumpRecords(kind, file, names, range);
  return kStatusDone;
}

// The defaults told for --from repeat the ones Run passes to RangeOf; change them together.
constexpr std::string_view kHelp = R"(Shows the records of one file of the data set in DIR, read only:

  names        NAME2.DAT: the header, then each node's links and text
  individuals  INDIV2.DAT: each record's flag and the slots with a text
  marriages    MARR2.DAT: likewise

  --from N     start at record N (default 0 for names, 1 otherwise)
  --count K    show at most K records (default: to the end)

Texts stand in double quotes with every byte made visible: trailing NULs
are left out, a NUL inside is \0, other control bytes and 0xFF (a
non-breaking space) \xNN, and the rest is decoded from code page 437. A
slot shows the record it points to, that record's text and what the slot
holds: a place's event and level in the words of the menu's level
questions ("place 2, christening, level 3"; places 1 and 3 are the birth
and the death place), the marriage place's level, or a text that is not
a place. A link marked "!" lies beyond the end of the file.

Exit status: 0 shown, 1 --from past the last record, 2 bad arguments or
a file that cannot be read.
)";

}  // namespace

const Command& DumpToolCommand() {
  // The entry keeps a view of kOptions, the same table Run parses with, so both agree on what is
  // accepted. The options named in the synopsis must match it.
  static const Command command{"dump", "dump DIR names|individuals|marriages [--from N] [--count K]",
                               "show the records of one data file in readable form", kHelp, Run, kOptions};
  return command;
}

}  // namespace rollshear
