// writer-cli record list [--since T] [--serial N] [--writer NAME] [--json|--csv] [--record URL]
// writer-cli record stats [--record URL]
#include <cstdio>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/json.h"
#include "cli/session.h"
#include "production/record_location.h"
#include "production/store.h"

namespace {

constexpr const char* kHelp =
    "usage: writer-cli record list [--since TIME] [--serial N] [--writer NAME] [--json | --csv]\n"
    "                              [--record URL]\n"
    "       writer-cli record stats [--record URL]\n\n"
    "list: the chips in the production record, oldest first, one line each; with --json a JSON\n"
    "  array, with --csv a header line and one row each (a text that a spreadsheet would take\n"
    "  for a formula gets a leading '). --since keeps the chips begun at or after TIME\n"
    "  (2024-05-01, 2024-05-01T08:30, seconds and milliseconds optional; UTC unless an offset\n"
    "  such as +02:00 follows), --serial the chips with that serial number, --writer those of\n"
    "  the writer with that name or USB serial string.\n"
    "stats: per day (UTC) and writer: chips, passed, failed, and the yield (passed chips in\n"
    "  percent of all), then the totals.\n"
    "--record: a SQLite file (by default $XDG_DATA_HOME/cv51-writer/production.db),\n"
    "  postgresql://USER:PASSWORD@HOST:PORT/DATABASE for a record a line shares (?host=FOLDER\n"
    "  for the server's socket folder), or none.\n"
    "Exit status: 0 done, 1 the record could not be read, 2 bad arguments.\n";

int Usage(const std::string& why) {
    return cli::UsageError(kHelp, why);
}

int Unreadable(const std::string& why) {
    std::fprintf(stderr, "writer-cli: %s\n", why.c_str());
    return 1;
}

// Texts from the record (a shared database anyone may write) reach a terminal: control
// characters, C1 ones included, become '?'.
std::string Printable(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            out += '?';
            ++i;
        } else {
            out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
        }
    }
    return out.empty() ? "-" : out;
}

std::string Seconds(std::int64_t ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld.%03lld s", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000 < 0 ? -(ms % 1000) : ms % 1000));
    return buf;
}

std::string Ending(core::Ending e) {
    return std::string(core::EndingName(e));
}

std::string Serial(const production::ChipRecord& c) {
    if (!c.serial) return "-";
    std::string s = std::to_string(*c.serial);
    if (!c.sequence.empty()) s += " (" + Printable(c.sequence) + ")";
    return s;
}

void PrintText(const production::ChipRecord& c) {
    std::string steps;
    for (const auto& s : c.steps) {
        steps += (steps.empty() ? "" : ", ") + Printable(s.name) + " " + Ending(s.ending) + " " +
                 Seconds(s.elapsedMs);
    }
    std::printf("%lld  %s  %s  %s  %s  %s  %s  %s  %s\n", static_cast<long long>(c.id),
                Printable(c.timeUtc).c_str(), Printable(c.station).c_str(),
                Printable(c.writerName).c_str(), Printable(c.partName).c_str(), Serial(c).c_str(),
                Ending(c.result).c_str(), Seconds(c.elapsedMs).c_str(),
                steps.empty() ? "-" : steps.c_str());
}

std::string Json(const production::ChipRecord& c) {
    using cli::JsonString;
    std::string steps;
    for (const auto& s : c.steps) {
        steps += std::string(steps.empty() ? "" : ",") + "{\"name\":" + JsonString(s.name) +
                 ",\"result\":" + JsonString(Ending(s.ending)) +
                 ",\"elapsedMs\":" + std::to_string(s.elapsedMs) + "}";
    }
    return "{\"id\":" + std::to_string(c.id) + ",\"time\":" + JsonString(c.timeUtc) +
           ",\"station\":" + JsonString(c.station) + ",\"writer\":" + JsonString(c.writerName) +
           ",\"writerSerial\":" + JsonString(c.writerSerial) +
           ",\"part\":" + JsonString(c.partName) + ",\"partIndex\":" + std::to_string(c.partIndex) +
           ",\"project\":" + JsonString(c.projectFile) +
           ",\"checksum\":" + std::to_string(c.checksum) + ",\"sha256\":" + JsonString(c.sha256) +
           ",\"sequence\":" + JsonString(c.sequence) +
           ",\"serial\":" + (c.serial ? std::to_string(*c.serial) : "null") +
           ",\"result\":" + JsonString(Ending(c.result)) +
           ",\"elapsedMs\":" + std::to_string(c.elapsedMs) +
           ",\"version\":" + JsonString(c.version) + ",\"steps\":[" + steps + "]}";
}

// One CSV field: quoted when it holds a quote, comma or line break; a leading character that
// makes a spreadsheet evaluate the cell is disarmed with an apostrophe.
std::string Csv(std::string text) {
    if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos)
        text.insert(0, "'");
    if (text.find_first_of("\",\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string CsvRow(const production::ChipRecord& c) {
    std::string steps;
    for (const auto& s : c.steps) {
        steps += (steps.empty() ? "" : ";") + s.name + ":" + Ending(s.ending) + ":" +
                 std::to_string(s.elapsedMs);
    }
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%04X", c.checksum);
    const std::vector<std::string> fields = {std::to_string(c.id),
                                             Csv(c.timeUtc),
                                             Csv(c.station),
                                             Csv(c.writerName),
                                             Csv(c.writerSerial),
                                             Csv(c.partName),
                                             std::to_string(c.partIndex),
                                             Csv(c.projectFile),
                                             checksum,
                                             Csv(c.sha256),
                                             Csv(c.sequence),
                                             c.serial ? std::to_string(*c.serial) : "",
                                             Ending(c.result),
                                             std::to_string(c.elapsedMs),
                                             Csv(c.version),
                                             Csv(steps)};
    std::string row;
    for (const auto& f : fields) row += (row.empty() ? "" : ",") + f;
    return row;
}

int List(production::Store& store, const production::Filter& filter, bool json, bool csv) {
    const auto chips = store.List(filter);
    if (!chips) return Unreadable(chips.why);
    if (csv) {
        std::printf(
            "chip,time_utc,station,writer,writer_serial,part,part_index,project,checksum,sha256,"
            "sequence,serial,result,elapsed_ms,version,steps\n");
    }
    if (json) std::printf("[");
    bool first = true;
    for (const auto& c : *chips.value) {
        if (json) {
            std::printf("%s%s", first ? "" : ",\n", Json(c).c_str());
        } else if (csv) {
            std::printf("%s\n", CsvRow(c).c_str());
        } else {
            PrintText(c);
        }
        first = false;
    }
    if (json) std::printf("]\n");
    return 0;
}

std::size_t Width(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

std::string Padded(const std::string& text, std::size_t width) {
    return text + std::string(width > Width(text) ? width - Width(text) : 0, ' ');
}

std::string Yield(std::int64_t chips, std::int64_t passed) {
    if (chips == 0) return "-";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f%%", 100.0 * static_cast<double>(passed) / chips);
    return buf;
}

int Stats(production::Store& store) {
    const auto rows = store.Stats();
    if (!rows) return Unreadable(rows.why);
    std::size_t width = 6;
    for (const auto& r : *rows.value) width = std::max(width, Width(Printable(r.writer)));
    auto line = [&](const std::string& day, const std::string& writer, std::int64_t chips,
                    std::int64_t passed, std::int64_t failed) {
        std::printf("%-10s  %s  %6lld  %6lld  %6lld  %6s\n", day.c_str(),
                    Padded(writer, width).c_str(), static_cast<long long>(chips),
                    static_cast<long long>(passed), static_cast<long long>(failed),
                    Yield(chips, passed).c_str());
    };
    std::printf("%-10s  %s  %6s  %6s  %6s  %6s\n", "day", Padded("writer", width).c_str(), "chips",
                "passed", "failed", "yield");
    std::int64_t chips = 0, passed = 0, failed = 0;
    for (const auto& r : *rows.value) {
        line(Printable(r.day), Printable(r.writer), r.chips, r.passed, r.failed);
        chips += r.chips;
        passed += r.passed;
        failed += r.failed;
    }
    line("total", "", chips, passed, failed);
    return 0;
}

int Run(const std::vector<std::string>& args) {
    if (cli::WantsHelp(args)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (args.empty() || (args[0] != "list" && args[0] != "stats"))
        return Usage(args.empty() ? "record needs list or stats" : "unknown: " + args[0]);
    const bool listing = args[0] == "list";
    std::string url;
    production::Filter filter;
    bool json = false, csv = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--record" && hasValue) {
            url = args[++i];
        } else if (listing && a == "--since" && hasValue) {
            const auto since = production::UtcText(args[++i]);
            if (!since) return Usage("--since " + args[i] + " is not a date or a time");
            filter.sinceUtc = *since;
        } else if (listing && a == "--serial" && hasValue) {
            filter.serial = cli::ParseNumberArg(args[++i]);
            if (!filter.serial) return Usage("--serial " + args[i] + " is not a number");
        } else if (listing && a == "--writer" && hasValue) {
            filter.writer = args[++i];
        } else if (listing && a == "--json") {
            json = true;
        } else if (listing && a == "--csv") {
            csv = true;
        } else {
            return Usage("unknown or incomplete: " + a);
        }
    }
    if (json && csv) return Usage("--json and --csv exclude each other");
    if (const auto at = production::ParseRecordUrl(url); !at) return Usage(at.why);
    auto store = production::OpenRecord(url);
    if (!store) return Unreadable(store.why);
    return listing ? List(**store.value, filter, json, csv) : Stats(**store.value);
}

const cli::Register kRegister{
    {"record", "list the production record's chips, or its statistics per day and writer", Run}};

}  // namespace
