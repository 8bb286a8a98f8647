// writer-cli op [--part INDEX | --project FILE.qrx] [STEP ...] [--upgrade ask|yes|no]
//               [--writer NAME] [--deadline SECONDS] [--json] [--record URL] [--serial ...]
//               OPERATION
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/chip_record.h"
#include "cli/command.h"
#include "cli/exit_status.h"
#include "cli/op_report.h"
#include "cli/writer_runner.h"
#include "production/record_location.h"
#include "production/serial_plan.h"
#include "production/store.h"
#include "project/file_io.h"
#include "writer/writer.h"

namespace {

constexpr const char* kHelpHead =
    "usage: writer-cli op [--part INDEX | --project FILE.qrx] [--load FILE]\n"
    "                     [--load-at HEXADDR FILE] [--isp builtin|FILE] [--upgrade ask|yes|no]\n"
    "                     [--writer NAME] [--deadline SECONDS] [--json] [--record URL]\n"
    "                     [--serial HEXADDR [--serial-string TEXT] [--serial-start N]\n"
    "                      [--serial-step K] [--serial-format F]] OPERATION\n\n"
    "Runs one writer operation as the window's button does.\n"
    "OPERATION: check-id, erase, blank-check, program, verify, dump OUT.bin, whole-chip-erase,\n"
    "  write-option, read-option, auto [MASK] (MASK as 0x1F or decimal; without it the\n"
    "  project's Auto steps). Options go before the operation.\n"
    "--part selects a part by index; --project loads a QRX project (part, options, layout, Auto\n"
    "  steps); neither: the part the window would open on for the attached writer's family.\n"
    "  The other build steps of 'writer-cli project build' (--option, --osc, ...) apply too,\n"
    "  in the order given; a value that is not one is refused with status 2.\n"
    "--writer NAME chooses the writer: a device node, USB serial string or socket as 'writer-cli\n"
    "  writers' lists them, or a TUNNIX_DEVICE value; without it, the one TUNNIX_DEVICE names.\n"
    "--upgrade answers the writer firmware question: ask (on the terminal; refused without one,\n"
    "  the default), yes, no.\n"
    "--deadline ends an operation that runs longer than SECONDS, as a failure with its own\n"
    "  line; without it an operation takes as long as the writer does, as in the window.\n"
    "--json prints one JSON object instead of the log: the log's lines, each step with its\n"
    "  result and seconds, the option bytes read, the serial number and the exit status.\n"
    "--record: every operation appends one entry for the chip (time, station, writer, part,\n"
    "  project, image checksum and SHA-256, serial number, steps, result) to the production\n"
    "  record: a SQLite file (by default $XDG_DATA_HOME/cv51-writer/production.db),\n"
    "  postgresql://USER:PASSWORD@HOST:PORT/DATABASE for a record a line shares, or none.\n"
    "  An entry that cannot be written fails the command; the chip stays programmed.\n"
    "Serial numbers (program, or auto with Program), taken from the record before the chip is\n"
    "  programmed and never handed out again; refused before anything is sent when the field\n"
    "  leaves the code space or covers bytes the image uses:\n";

constexpr const char* kHelpTail =
    "Standard output carries the message log, one line per log line, each ending in \"\\n\".\n"
    "  It is the window's log as a stream: where the window clears its log (when an operation\n"
    "  begins) the lines before stay, the load's among them. Option bytes read are printed\n"
    "  after the log as \"Option bytes: 9F FF ...\", the serial number given as\n"
    "  \"Serial number: N\".\n"
    "On a terminal, standard error shows a progress bar while a transfer moves.\n"
    "Exit status: 0 every step passed; 1 a step failed, program or verify was skipped for an\n"
    "  empty code buffer, the writer was not opened, or the record was not written; 2 bad\n"
    "  arguments.\n";

const char* Help() {
    static const std::string text =
        std::string(kHelpHead) + production::kSerialOptionsHelp + kHelpTail;
    return text.c_str();
}

struct Operation {
    const char* name;
    int button;
};
constexpr Operation kOperations[] = {
    {"check-id", writer::button::kCheckId},
    {"erase", writer::button::kErase},
    {"blank-check", writer::button::kBlankCheck},
    {"program", writer::button::kProgram},
    {"verify", writer::button::kVerify},
    {"dump", writer::button::kDumpTarget},
    {"whole-chip-erase", writer::button::kWholeChipErase},
    {"write-option", writer::button::kWriteOption},
    {"read-option", writer::button::kReadOption},
    {"auto", writer::button::kAuto},
};

// Whether a file can be written at `path` (a new one in its folder, or over the one there),
// asked before the chip is read so the read is not wasted.
bool CanWrite(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file(path);
    if (fs::is_directory(file, ec)) return false;
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return false;
    return !fs::exists(file, ec) || ::access(file.c_str(), W_OK) == 0;
}

// Says on standard error why nothing ran, or what was asked for and skipped.
void TellWhatDidNotRun(const core::Outcome& outcome, const writer::Writer& writer) {
    if (outcome.notStarted()) {
        cli::WriterRunner::NotOpened(outcome.why());
        return;
    }
    for (const writer::StepRecord& step : writer.steps) {
        if (!step.outcome.notStarted()) continue;
        const char* what = step.name == "verify" ? "verified" : "programmed";
        std::fprintf(stderr, "writer-cli: %.*s: nothing was %s: %s\n",
                     static_cast<int>(step.name.size()), step.name.data(), what,
                     step.outcome.why().c_str());
    }
}

const writer::StepRecord* FindStep(const writer::Writer& writer, std::string_view name) {
    for (const writer::StepRecord& step : writer.steps) {
        if (step.name == name) return &step;
    }
    return nullptr;
}

// The operation and what follows it on the command line.
struct Request {
    const Operation* operation = nullptr;
    std::vector<std::string> operands;
    std::optional<std::uint32_t> deadline;
    bool json = false;
    std::string record;  // --record: "" the default file
    std::optional<production::SerialPlan> serial;
    std::optional<std::uint32_t> mask;  // auto's own
    bool isDump() const { return operation->button == writer::button::kDumpTarget; }
    bool isAuto() const { return operation->button == writer::button::kAuto; }
};

// Reads the command line into `request` and `options`; a usage error's reason, or empty.
std::string Read(std::vector<std::string>& args, cli::WriterOptions& options, Request& request) {
    production::SerialOptions serial = production::TakeSerialOptions(args);
    if (!serial.why.empty()) return serial.why;
    request.serial = serial.plan;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (request.operation) {
            if (a.starts_with("--")) return "options go before the operation: '" + a + "'";
            request.operands.push_back(a);
            continue;
        }
        const auto taken = options.Take(args, i);
        if (taken == cli::WriterOptions::Taken::kBad) return options.why;
        if (taken == cli::WriterOptions::Taken::kYes) continue;
        if (a == "--deadline" && hasValue) {
            request.deadline = cli::ParseNumberArg(args[++i]);
            if (!request.deadline || *request.deadline == 0)
                return "bad deadline '" + args[i] + "'";
        } else if (a == "--record" && hasValue) {
            request.record = args[++i];
        } else if (a == "--json") {
            request.json = true;
        } else {
            for (const Operation& op : kOperations) {
                if (a == op.name) request.operation = &op;
            }
            if (!request.operation) return "unexpected argument '" + a + "'";
        }
    }
    if (!request.operation) return "no operation";
    if (std::string why = options.Problem(args); !why.empty()) return why;
    const std::vector<std::string>& operands = request.operands;
    if (request.isDump() && operands.size() != 1) return "dump takes one output file";
    if (request.isAuto() && operands.size() > 1) return "auto takes at most one mask";
    if (!request.isDump() && !request.isAuto() && !operands.empty())
        return "unexpected '" + operands[0] + "'";
    if (request.isAuto() && operands.size() == 1) {
        request.mask = cli::ParseNumberArg(operands[0]);
        if (!request.mask || *request.mask > 0xFF) return "bad Auto mask '" + operands[0] + "'";
    }
    const auto where = production::ParseRecordUrl(request.record);
    if (!where) return where.why;
    if (request.serial && where.value->kind == production::RecordLocation::Kind::kNone)
        return "--serial needs a production record to keep the numbers unique; not --record none";
    return {};
}

// Why the serial number cannot be given to this chip; empty when it can.
std::string SerialRefusal(const Request& request, const model::Workbench& bench,
                          std::uint8_t mask) {
    const bool programs = request.operation->button == writer::button::kProgram ||
                          (request.isAuto() && (mask & writer::step::kProgram));
    if (!programs) return "--serial needs an operation that programs: program, or auto with 0x04";
    return cli::SerialProblem(*request.serial, bench);
}

int Run(const std::vector<std::string>& given) {
    if (cli::WantsHelp(given)) {
        std::fputs(Help(), stdout);
        return 0;
    }
    std::vector<std::string> args = given;
    cli::WriterOptions options(Help(),
                               cli::kPartOption | cli::kProjectOption | cli::kUpgradeOption);
    Request request;
    if (const std::string why = Read(args, options, request); !why.empty())
        return options.Usage(why);
    if (request.isDump() && !CanWrite(request.operands[0]))
        return cli::Fail("cannot write", request.operands[0]);
    auto store = production::OpenRecord(request.record);
    if (!store) return cli::Fail("the production record cannot be opened", store.why);

    cli::WriterRunner run(options);
    cli::Session& session = run.session;
    writer::Writer& writer = run.writer;
    session.log.keepLines = request.json;
    if (const int status = run.Prepare(args); status != cli::kExitPassed) return status;
    const auto mask =
        static_cast<std::uint8_t>(request.mask.value_or(session.bench.info.autoSteps));

    production::ChipRecord chip = production::NewChip();
    cli::SetWriter(chip, cli::ChosenWriterName());
    if (!run.writerSerial.empty()) chip.writerSerial = run.writerSerial;
    if (!options.project.empty())
        chip.projectFile = std::filesystem::absolute(options.project).string();
    if (request.serial) {
        const std::string refusal = SerialRefusal(request, session.bench, mask);
        if (!refusal.empty()) return options.Usage(refusal);
        const auto number = (*store.value)->TakeSerial(request.serial->Sequence());
        if (!number) return cli::Fail("no serial number was taken", number.why);
        chip.sequence = request.serial->text;
        chip.serial = *number.value;
        cli::PlaceSerial(*request.serial, *number.value, session);
    }

    if (request.deadline) {
        run.link.deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(*request.deadline);
    }
    const auto began = std::chrono::steady_clock::now();
    const core::Outcome outcome =
        request.isAuto() ? writer.RunAuto(mask) : writer.OnButton(request.operation->button);
    chip.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - began)
                         .count();
    session.log.EndLine();
    TellWhatDidNotRun(outcome, writer);

    int status = cli::ExitStatus(outcome, writer.steps);
    const writer::StepRecord* dumped = FindStep(writer, "dump");
    if (request.isDump() && dumped && dumped->outcome.passed()) {
        const std::vector<std::uint8_t> bytes = session.buffer.Bytes();
        if (!proj::WriteFileReplacing(request.operands[0], {std::span<const std::uint8_t>(bytes)},
                                      false))
            status = cli::Fail("cannot write", request.operands[0]);
    }
    cli::DescribeOperation(chip, session.bench, writer.steps, cli::Overall(outcome, writer.steps));
    if (cli::AppendChip(**store.value, chip) != cli::kExitPassed) status = cli::kExitFailed;

    if (request.json) {
        const cli::OperationReport report{
            request.operation->name, outcome,     writer.steps, writer.optionBytesRead,
            session.log.lines,       chip.serial, status};
        std::printf("%s\n", cli::OperationJson(report).c_str());
        return status;
    }
    if (!writer.optionBytesRead.empty())
        std::printf("%s\n", cli::OptionBytesLine(writer.optionBytesRead).c_str());
    if (chip.serial) std::printf("Serial number: %u\n", static_cast<unsigned>(*chip.serial));
    return status;
}

const cli::Register kRegister{{"op", "run a writer operation (check-id, program, auto, ...)", Run}};

}  // namespace
