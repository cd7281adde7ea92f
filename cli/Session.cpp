// The commands that drive the main window on the terminal back end, as a user would: the very
// same CMainDlg, job editor, settings dialogs and ExecuteJobList as the desktop program.

#include "cli/Commands.h"

#include "app/Application.h"
#include "app/MainDlg.h"
#include "board/JobRoutines.h"
#include "board/TargetFiles.h"
#include "cli/Interrupt.h"
#include "cli/Terminal.h"
#include "core/BoxGeometry.h"
#include "core/Format.h"
#include "driver/FatalExit.h"
#include "platform/SafeFile.h"
#include "platform/TickCounter.h"
#include "platform/Utf8.h"
#include "resources/ResourceIds.h"
#include "run/JobRun.h"
#include "sim/Config.h"
#include "ui/JobDlg.h"
#include "ui/ModelDlg.h"
#include "ui/Settings.h"

#include "platform/Console.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velmora::cli {

using namespace res;
namespace fs = std::filesystem;

namespace {

constexpr int kDifferencesShown = 16;

// The real files, with a note of where each read job's image went: the file that holds it once
// the job has finished (NAME, or the file a symlink NAME points to), or NAME.partial when it has
// not, so that the summary names the file that really holds each image.
class TrackingFileSystem : public IFileSystem {
public:
    struct Record {
        std::string location; // absolute path of the file holding the image
        bool committed = false;
        bool partial = false; // left incomplete under NAME.partial
        int commitOrder = 0;
    };

    explicit TrackingFileSystem(const JobList& jobs) : jobs_(jobs) {}

    std::unique_ptr<IImageFile> Create(const std::string& name, int& error) override {
        std::unique_ptr<IImageFile> file = real_.Create(name, error);
        if (!file)
            return nullptr;
        auto record = std::make_shared<Record>();
        record->location = file->Location();
        record->partial = record->location != AbsolutePath(FollowSymlinks(name));
        const int job = CreatingJob(name);
        if (job >= 0)
            records_[job] = record;
        return std::make_unique<TrackedFile>(std::move(file), record, ++commits_);
    }
    std::unique_ptr<IImageFile> OpenRead(const std::string& name, uint64_t& length) override {
        return real_.OpenRead(name, length);
    }
    std::unique_ptr<uint8_t[]> Allocate(size_t size) override { return real_.Allocate(size); }

    const Record* Of(int job) const {
        auto it = records_.find(job);
        return it == records_.end() ? nullptr : it->second.get();
    }
    // The job whose image later replaced job `job`'s finished image, or -1.
    int ReplacedBy(int job) const {
        const Record* mine = Of(job);
        if (!mine || !mine->committed)
            return -1;
        int by = -1, order = mine->commitOrder;
        for (const auto& [other, record] : records_)
            if (other != job && record->committed && record->location == mine->location &&
                record->commitOrder > order) {
                by = other;
                order = record->commitOrder;
            }
        return by;
    }

private:
    class TrackedFile : public IImageFile {
    public:
        TrackedFile(std::unique_ptr<IImageFile> inner, std::shared_ptr<Record> record, int order)
            : inner_(std::move(inner)), record_(std::move(record)), order_(order) {}
        // A job that unwinds (a stop) drops its file unclosed: it is renamed NAME.partial now.
        ~TrackedFile() override {
            inner_->Close();
            record_->location = inner_->Location();
        }
        TrackedFile(const TrackedFile&) = delete;
        TrackedFile& operator=(const TrackedFile&) = delete;
        size_t Read(void* data, size_t size) override { return inner_->Read(data, size); }
        bool Write(const void* data, size_t size) override { return inner_->Write(data, size); }
        bool Close() override {
            const bool ok = inner_->Close();
            record_->location = inner_->Location(); // renamed NAME.partial
            return ok;
        }
        bool Commit() override {
            const bool ok = inner_->Commit();
            record_->committed = ok;
            record_->commitOrder = order_;
            record_->location = inner_->Location();
            record_->partial = !ok && record_->partial;
            return ok;
        }
        // Kept beside NAME (an image of one value over a backup): complete, but NAME's is another.
        bool CommitBeside(const std::string& base) override {
            const bool ok = inner_->CommitBeside(base);
            record_->location = inner_->Location();
            record_->partial = !ok && record_->partial;
            return ok;
        }
        std::string Location() const override { return inner_->Location(); }
        std::string ErrorText() const override { return inner_->ErrorText(); }

    private:
        std::unique_ptr<IImageFile> inner_;
        std::shared_ptr<Record> record_;
        int order_;
    };

    // Jobs run in list order, every one set back to todo first: the job creating `name` now is
    // the first read job still todo that names it.
    int CreatingJob(const std::string& name) const {
        for (int i = 0; i < jobs_.Count; ++i) {
            const Job& job = jobs_.Jobs[i];
            if (job.Dir == DirRead && job.JobStatus == StatusTodo && name == job.Filename)
                return i;
        }
        return -1;
    }

    const JobList& jobs_;
    StdFileSystem real_;
    std::map<int, std::shared_ptr<Record>> records_;
    int commits_ = 0;
};

const char* DirText(uint8_t dir) {
    return dir == DirRead ? "read" : dir == DirWrite ? "write" : "?";
}

const char* IcText(uint8_t ic) {
    switch (ic) {
    case IcFlashU202:
        return "flash U202";
    case IcFlashU203:
        return "flash U203";
    case IcEeprom:
        return "I2C EEPROM";
    default:
        return "?";
    }
}

// One start of the main window for one command.
class Session {
public:
    explicit Session(const Invocation& inv) : inv_(inv), ui_(MakeOptions(inv)), files_(state_.jobList) {
        state_.AppTitle = ApplicationTitleFromPath(inv.programPath.empty() ? "velmora" : inv.programPath);
        ui_.SetApplicationTitle(state_.AppTitle);
        ui_.SetHintFacts([this] {
            HintFacts facts = hints_;
            facts.portAddress = state_.PortAddress;
            return facts;
        });
    }

    TerminalBackend& Ui() { return ui_; }
    AppState& State() { return state_; }
    CMainDlg& Main() { return *main_; }

    // The port back end of this command: the simulated box of --sim, else the program's own
    // choice (--port-access, remembered in the settings file, or ppdev).
    void UseBox() {
        std::optional<BackendChoice> requested = inv_.portAccess;
        if (inv_.simFolder)
            requested = BackendChoice::SimulatedBox(*inv_.simFolder);
        std::string warning;
        const BackendChoice choice =
            ResolveBackendChoice(requested, CurrentStartDirectory() + kSettingsFileName, warning);
        if (!warning.empty())
            PrintText(stderr, "velmora: %s\n", TerminalText(warning).c_str());
        if (choice.kind == BackendKind::SimulatedBox) {
            PrintText(stdout, "Using the simulated box in %s: no hardware is touched.\n",
                      TerminalText(choice.path).c_str());
            // The box answers only at the port address of its Box.ini (the default without one).
            sim::Config config;
            std::string error;
            sim::LoadConfig(NameOf(PathOf(choice.path) / sim::kConfigFile), config, error);
            hints_.simulated = true;
            hints_.simFolder = choice.path;
            hints_.simPort = config.portAddress;
        }
        // A choice of the command line is remembered once its port opened, never before.
        factory_ = [choice, make = inv_.makeBackend,
                    remember = requested.has_value()](const AppState& state) {
            std::unique_ptr<ICable> backend = make ? make(choice, state) : MakeBackend(choice, state);
            return remember ? RememberOnOpen(std::move(backend), choice, state.SettingsPath)
                            : std::move(backend);
        };
        usesBox_ = true;
    }

    // Shows the main window and performs `actions` in it, then closes it (its destruction resets
    // the TAP and releases the port).
    void Run(std::vector<UserAction> actions) {
        main_ = std::make_unique<CMainDlg>(ui_, state_, ticks_, factory_, nullptr, &files_);
        main_->RunContext().target.verifyFlashWrites = !inv_.noVerify;
        main_->RunContext().target.readsToCompare = !sayPartials_;
        // Once the window is open: a failed scan must also leave no image looking complete.
        std::vector<UserAction> plan;
        plan.reserve(actions.size() + 2);
        plan.emplace_back([this](TerminalUser&) {
            // An image being read is renamed NAME.partial by FatalExit (LeaveUnfinishedFiles).
            SetFatalExitHook([this] { main_->PortDriver().Close(); });
            // A stop that waited for a flash write unwinds from where the write ended.
            SetStopAction([this] { ui_.CheckStop(); });
            return true;
        });
        for (UserAction& action : actions)
            plan.emplace_back(std::move(action));
        plan.emplace_back([](TerminalUser& user) {
            user.PressEscape();
            return true;
        });
        ui_.Plan(IDD_VELMORATOOL_DIALOG, std::move(plan));
        if (usesBox_)
            InstallInterruptHandler();
        main_->DoModal();
        SetStopAction({});
        if (usesBox_)
            RemoveInterruptHandler();
        ui_.Progress().Finish();
        if (sayPartials_)
            SayPartialImages();
    }

    // verify reads into a temporary folder of its own and deletes it: no message names a file
    // there.
    void QuietAboutPartialImages() { sayPartials_ = false; }

    // Exit code of a run: interrupted, did not start, a job aborted, all finished.
    int RunOutcome() const {
        if (ui_.Interrupted())
            return kExitInterrupted;
        if (!ui_.RunStarted() || !ui_.RunEnded())
            return kExitNotStarted;
        for (int i = 0; i < state_.jobList.Count; ++i)
            if (state_.jobList.Jobs[i].JobStatus != StatusFinished)
                return kExitJobAborted;
        return kExitOk;
    }

    // What became of every job, and where the images are.
    void PrintSummary() const {
        if (!ui_.RunStarted())
            return;
        PrintText(stdout, "Summary:\n");
        for (int i = 0; i < state_.jobList.Count; ++i) {
            const Job& job = state_.jobList.Jobs[i];
            const char* status = job.JobStatus == StatusFinished  ? "finished"
                                 : job.JobStatus == StatusAborted ? "aborted"
                                 : job.JobStatus == StatusRunning ? "stopped"
                                                                  : "not run";
            std::string file = AbsolutePath(job.Filename);
            if (const TrackingFileSystem::Record* record = files_.Of(i)) {
                file = record->location;
                if (record->partial)
                    file += " (incomplete)";
                else if (const int by = files_.ReplacedBy(i); by >= 0)
                    file += StrPrintf(" (replaced by job %d)", by + 1);
            }
            // --no-verify: a finished flash write was never compared with its file afterwards.
            if (inv_.noVerify && job.Dir == DirWrite && job.Ic != IcEeprom && job.JobStatus == StatusFinished)
                file += " (not read back)";
            PrintText(stdout, "  Job %d  %-5s %-10s %-8s %s\n", i + 1, DirText(job.Dir), IcText(job.Ic),
                      status, TerminalText(file).c_str());
        }
        const TargetContext& target = main_->RunContext().target;
        for (int i = 0; i < state_.jobList.Count; ++i) {
            const Job& job = state_.jobList.Jobs[i];
            if (job.Dir == DirWrite && job.JobStatus == StatusRunning && job.Ic != IcEeprom) {
                const bool erased = target.sectorsLeftErased[job.Ic == IcFlashU202 ? 0 : 1] != 0;
                PrintText(stderr, "velmora: job %d was stopped while writing flash %s%s\n", i + 1,
                          job.Ic == IcFlashU202 ? "U202" : "U203",
                          erased ? "."
                                 : ": no sector is left erased. Run the write again to have the chip "
                                   "compared with the file.");
            } else if (job.Dir == DirWrite && job.JobStatus == StatusRunning)
                PrintText(stderr,
                          "velmora: job %d was stopped while writing the EEPROM: it holds part of the "
                          "new data. Run the write again.\n",
                          i + 1);
        }
        // Whatever stopped a flash write part way (a stop, a read-back difference, an erase
        // time-out): the state it left the box in is the last thing said.
        for (int chip = 0; chip < 2; ++chip) {
            const std::string text =
                SectorsLeftErasedText(chip, target.sectorsLeftErased[static_cast<size_t>(chip)]);
            if (!text.empty())
                PrintText(stderr, "velmora: %s\n", text.c_str());
        }
    }

private:
    static TerminalOptions MakeOptions(const Invocation& inv) {
        TerminalOptions o;
        o.assumeYes = inv.yes;
        o.canAsk = IsInteractive(stdin);
        o.liveProgress = IsInteractive(stdout);
        return o;
    }

    // A read job that did not finish leaves its image as NAME.partial (NAME keeps what it held):
    // say so, so that nobody takes the fragment for a backup.
    void SayPartialImages() const {
        for (int i = 0; i < state_.jobList.Count; ++i)
            if (const TrackingFileSystem::Record* record = files_.Of(i); record && record->partial)
                PrintText(stderr, "velmora: job %d did not finish: its incomplete image is now %s\n", i + 1,
                          TerminalText(record->location).c_str());
    }

    const Invocation& inv_;
    AppState state_;
    TerminalBackend ui_;
    SystemTickCounter ticks_;
    TrackingFileSystem files_;
    PortBackendFactory factory_;
    HintFacts hints_;
    bool usesBox_ = false;
    std::unique_ptr<CMainDlg> main_;
    bool sayPartials_ = true;
};

UserAction ClickAction(int id) {
    return [id](TerminalUser& user) { return user.Click(id); };
}

UserAction TypeAction(int id, const std::string& text) {
    return [id, text](TerminalUser& user) { return user.Type(id, text); };
}

// The job editor's entries for one job of a command line, as a user fills them in.
std::vector<UserAction> JobEditorActions(const Invocation& inv, Chip chip, bool write,
                                         const std::string& file) {
    std::vector<UserAction> a;
    const std::string range = inv.range.value_or("complete");
    const bool custom = inv.start.has_value();
    if (chip == Chip::Eeprom) {
        a.push_back(ClickAction(write ? IDC_KIND_WRITEEEPROM : IDC_KIND_READEEPROM));
        if (custom) {
            a.push_back(ClickAction(write ? IDC_WE_CUSTOM : IDC_RE_CUSTOM));
            a.push_back(TypeAction(write ? IDC_WE_START : IDC_RE_START, *inv.start));
            a.push_back(TypeAction(write ? IDC_WE_LENGTH : IDC_RE_LENGTH, *inv.length));
        } else {
            a.push_back(ClickAction(write ? IDC_WE_COMPLETE : IDC_RE_COMPLETE));
        }
        a.push_back(TypeAction(write ? IDC_WE_FILE : IDC_RE_FILE, file));
    } else if (write) {
        a.push_back(ClickAction(IDC_KIND_WRITEFLASH));
        a.push_back(ClickAction(chip == Chip::U202 ? IDC_WF_U202 : IDC_WF_U203));
        a.push_back(ClickAction(range == "bootloader" ? IDC_WF_BOOTLOADER
                                : range == "firmware" ? IDC_WF_FIRMWARE
                                                      : IDC_WF_COMPLETE));
        a.push_back(TypeAction(IDC_WF_FILE, file));
    } else {
        a.push_back(ClickAction(IDC_KIND_READFLASH));
        a.push_back(ClickAction(chip == Chip::U202 ? IDC_RF_U202 : IDC_RF_U203));
        if (custom) {
            a.push_back(ClickAction(IDC_RF_CUSTOM));
            a.push_back(TypeAction(IDC_RF_START, *inv.start));
            a.push_back(TypeAction(IDC_RF_LENGTH, *inv.length));
        } else {
            a.push_back(ClickAction(range == "bootloader" ? IDC_RF_BOOTLOADER
                                    : range == "firmware" ? IDC_RF_FIRMWARE
                                                          : IDC_RF_COMPLETE));
        }
        a.push_back(TypeAction(IDC_RF_FILE, file));
    }
    a.push_back(ClickAction(dlg::kIdOk));
    return a;
}

// Start and length of a command line's range, when they can be told before the editor reads
// them (a custom range that the editor would refuse gives nothing).
bool RangeOf(const Invocation& inv, Chip chip, uint32_t& start, uint32_t& length) {
    if (inv.start) {
        HexField s = ParseHexField(*inv.start), l = ParseHexField(*inv.length);
        start = s.value;
        length = l.value;
        return s.valid && l.valid;
    }
    const std::string range = inv.range.value_or("complete");
    start = range == "firmware" ? kFirmwareStart : range == "bootloader" ? kBootloaderStart : 0;
    length = chip == Chip::Eeprom    ? kEepromSize
             : range == "bootloader" ? kBootloaderLength
             : range == "firmware"   ? kFirmwareLength
                                     : kFlashSize;
    return true;
}

// Reads a whole image file of at most `limit` bytes. Only a regular file is opened (a FIFO would
// wait for a writer, a device such as /dev/zero never ends), and its length is checked first.
// On failure `why` says what is wrong with the file.
bool ReadWholeFile(const std::string& name, uint64_t limit, std::vector<uint8_t>& bytes, std::string& why) {
    std::error_code ec;
    const fs::file_status status = fs::status(PathOf(name), ec);
    if (status.type() == fs::file_type::not_found) {
        why = "no such file";
        return false;
    }
    if (ec || !fs::is_regular_file(status)) {
        why = ec ? ec.message() : "not a regular file";
        return false;
    }
    const uintmax_t size = fs::file_size(PathOf(name), ec);
    if (ec) {
        why = ec.message();
        return false;
    }
    if (size > limit) {
        why = StrPrintf("it holds %llX hex. bytes, more than the chip's %llX hex.",
                        static_cast<unsigned long long>(size), static_cast<unsigned long long>(limit));
        return false;
    }
    std::FILE* file = OpenFile(name, "rb");
    if (!file) {
        why = std::strerror(errno);
        return false;
    }
    bytes.assign(static_cast<size_t>(size), 0);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    // One byte more would mean the file grew meanwhile: not taken half read.
    uint8_t extra = 0;
    const bool ok = std::ferror(file) == 0 && got == bytes.size() && std::fread(&extra, 1, 1, file) == 0;
    std::fclose(file);
    if (!ok)
        why = "it changed or could not be read while it was read";
    return ok;
}

// The runs of read and write: one job added with the job editor, then "Execute Joblist".
int RunOneJob(Session& session, const Invocation& inv, Chip chip, bool write, const std::string& file) {
    session.Ui().Plan(IDD_JOB_DIALOG, JobEditorActions(inv, chip, write, file));
    AppState& state = session.State();
    session.Run({ClickAction(IDC_ADDJOB), [&state](TerminalUser& user) {
                     // The editor refused the entries (it said why): nothing to run.
                     return state.jobList.Count == 1 && user.Click(IDC_EXECUTEJOBLIST);
                 }});
    return session.RunOutcome();
}

bool CheckFileName(const std::string& file) {
    if (Utf8Length(file) > static_cast<size_t>(kJobFileFieldLimit)) {
        PrintText(stderr,
                  "velmora: the image file name has %zu characters; the job editor takes at most %d. "
                  "Use a shorter path.\n",
                  Utf8Length(file), kJobFileFieldLimit);
        return false;
    }
    return true;
}

} // namespace

int CommandRun(const Invocation& inv) {
    const std::string& list = inv.args[0];
    std::error_code ec;
    if (!fs::is_regular_file(PathOf(list), ec)) {
        PrintText(stderr, "velmora: cannot read the job list %s: %s\n", TerminalText(list).c_str(),
                  fs::exists(PathOf(list), ec) ? "not a file" : "no such file");
        return kExitNotStarted;
    }
    Session session(inv);
    session.UseBox();
    session.Ui().PlanFileName(list);
    session.Run({ClickAction(IDC_LOADJOBLIST), ClickAction(IDC_EXECUTEJOBLIST)});
    session.PrintSummary();
    return session.RunOutcome();
}

int CommandReadWrite(const Invocation& inv, bool write) {
    const Chip chip = *ParseChip(inv.args[0]);
    const std::string& file = inv.args[1];
    if (!CheckFileName(file))
        return kExitNotStarted;
    Session session(inv);
    session.UseBox();
    const int code = RunOneJob(session, inv, chip, write, file);
    session.PrintSummary();
    return code;
}

int CommandVerify(const Invocation& inv) {
    const Chip chip = *ParseChip(inv.args[0]);
    const std::string& file = inv.args[1];
    const uint64_t chipSize = chip == Chip::Eeprom ? kEepromSize : kFlashSize;
    std::vector<uint8_t> expected;
    std::string why;
    if (!ReadWholeFile(file, chipSize, expected, why)) {
        PrintText(stderr, "velmora: cannot read %s: %s\n", TerminalText(file).c_str(), why.c_str());
        return kExitNotStarted;
    }
    uint32_t start = 0, length = 0;
    if (RangeOf(inv, chip, start, length) && expected.size() != length) {
        PrintText(stderr, "velmora: %s holds %zX hex. bytes, the range to compare %X hex. bytes\n",
                  TerminalText(file).c_str(), expected.size(), length);
        return kExitNotStarted;
    }

    // The chip is read into a file of our own by a read job, so verify never writes the box.
    const std::string folder = MakeTemporaryFolder("velmora-verify");
    if (folder.empty()) {
        std::error_code tempError;
        PrintText(stderr, "velmora: cannot create a temporary folder in %s\n",
                  TerminalText(NameOf(fs::temp_directory_path(tempError))).c_str());
        return kExitNotStarted;
    }
    const std::string readBack = NameOf(PathOf(folder) / "readback.bin");
    int code = kExitNotStarted;
    std::vector<uint8_t> actual;
    {
        Session session(inv);
        session.QuietAboutPartialImages();
        session.UseBox();
        code = RunOneJob(session, inv, chip, false, readBack);
        if (code == kExitOk && !ReadWholeFile(readBack, chipSize, actual, why))
            code = kExitNotStarted;
    }
    std::error_code ec;
    fs::remove_all(PathOf(folder), ec);
    if (code != kExitOk)
        return code;
    if (actual.size() != expected.size()) {
        PrintText(stderr, "velmora: %s holds %zX hex. bytes, the chip's range %zX hex. bytes\n",
                  TerminalText(file).c_str(), expected.size(), actual.size());
        return kExitNotStarted;
    }

    // Flash chips are compared word by word (the image's byte pairs), the EEPROM byte by byte.
    const size_t unit = chip == Chip::Eeprom ? 1 : 2;
    size_t differing = 0;
    std::vector<std::string> shown;
    for (size_t offset = 0; offset + unit <= actual.size(); offset += unit) {
        if (std::equal(actual.begin() + static_cast<std::ptrdiff_t>(offset),
                       actual.begin() + static_cast<std::ptrdiff_t>(offset + unit),
                       expected.begin() + static_cast<std::ptrdiff_t>(offset)))
            continue;
        if (++differing > kDifferencesShown)
            continue;
        const uint32_t address = start + static_cast<uint32_t>(offset);
        if (unit == 2)
            shown.push_back(StrPrintf("  address %X: chip %02X%02X, file %02X%02X", address, actual[offset],
                                      actual[offset + 1], expected[offset], expected[offset + 1]));
        else
            shown.push_back(
                StrPrintf("  address %X: chip %02X, file %02X", address, actual[offset], expected[offset]));
    }
    const char* name = ChipName(chip);
    const std::string shownFile = TerminalText(file);
    const uint32_t last = start + static_cast<uint32_t>(actual.size()) - 1;
    if (differing == 0) {
        PrintText(stdout, "%s %X..%X hex. matches %s.\n", name, start, last, shownFile.c_str());
        return kExitOk;
    }
    PrintText(stdout, "%s %X..%X hex. differs from %s in %zu %s%s:\n", name, start, last, shownFile.c_str(),
              differing, unit == 2 ? "word" : "byte", differing == 1 ? "" : "s");
    for (const std::string& line : shown)
        PrintText(stdout, "%s\n", line.c_str());
    if (differing > shown.size())
        PrintText(stdout, "  ... and %zu more\n", differing - shown.size());
    return kExitCheckFailed;
}

int CommandTestJtag(const Invocation& inv) {
    Session session(inv);
    session.UseBox();
    session.Run({ClickAction(IDC_TESTJTAG)});
    const TerminalBackend& ui = session.Ui();
    if (ui.Interrupted())
        return kExitInterrupted;
    if (ui.Shown(MessageId::JtagTestPassed))
        return kExitOk;
    if (ui.Shown(MessageId::ResetTestFailed))
        return kExitNtrstFailed;
    if (ui.Shown(MessageId::PassthruFailed))
        return kExitCheckFailed;
    return kExitNotStarted; // no port configured, or the port could not be opened
}

int CommandInfo(const Invocation& inv) {
    const FlashIc chip = *ParseChip(inv.args[0]) == Chip::U202 ? FlashIc::U202 : FlashIc::U203;
    Session session(inv);
    session.UseBox();
    FlashInfo info;
    bool read = false;
    session.Run({[&](TerminalUser&) {
        read = ReadFlashIdentification(session.Main().RunContext(), chip, info);
        return true;
    }});
    if (session.Ui().Interrupted())
        return kExitInterrupted;
    if (!read)
        return kExitNotStarted;

    const bool supported =
        info.ManufacturerId == kAcceptedManufacturerId && info.DeviceId == kAcceptedDeviceId;
    PrintText(stdout, "Flash %s\n", inv.args[0].c_str());
    PrintText(stdout, "  manufacturer ID %X hex., device ID %X hex.: %s\n", info.ManufacturerId,
              info.DeviceId,
              supported ? "supported"
                        : StrPrintf("NOT supported (expected %X and %X)", kAcceptedManufacturerId,
                                    kAcceptedDeviceId)
                              .c_str());
    PrintText(stdout, "  bootloader section (sectors 0-9): %s\n",
              info.BootWritable ? "writable" : "write protected");
    PrintText(stdout, "  firmware section (sectors 10-39): %s\n",
              info.FirmwareWritable ? "writable" : "write protected");
    PrintText(stdout, "  sector  start    end      protection\n");
    for (int i = 0; i < kSectorCount; ++i)
        PrintText(stdout, "  %-7d %-8X %-8X %s\n", i, info.SectorStart[i], info.SectorEnd[i],
                  info.SectorProtected[i] ? StrPrintf("protected (%02X)", info.SectorProtected[i]).c_str()
                                          : "-");
    // A chip held in reset (or not reached at all) leaves the data lines high: every protection
    // word reads FF, which no real chip reports.
    if (std::all_of(std::begin(info.SectorProtected), std::end(info.SectorProtected),
                    [](uint8_t p) { return p == 0xFF; }))
        PrintText(
            stdout,
            "Every sector reads as protected (FF): the chip does not answer. Most likely the flash reset "
            "jumper is still set, which holds the flash chips in reset: remove it and run info again. "
            "Otherwise check that the cable is connected to the box and that the box has power.\n");
    return supported ? kExitOk : kExitCheckFailed;
}

namespace {
// The dialogs say so in a warning box when the settings file could not be written: the value
// then holds only for the program's run, which for velmora is over.
bool SettingsNotWritten(Session& session) {
    if (!session.Ui().Shown(MessageId::SettingsNotWritten))
        return false;
    PrintText(stderr, "velmora: nothing was stored in %s.\n",
              TerminalText(session.State().SettingsPath).c_str());
    return true;
}
} // namespace

int CommandPort(const Invocation& inv) {
    std::string address = inv.args[0];
    std::string upper;
    for (char c : address)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::vector<UserAction> dialog;
    if (upper == "NONE")
        dialog.push_back(ClickAction(IDC_PORT_NONE));
    else if (upper == "378")
        dialog.push_back(ClickAction(IDC_PORT_378));
    else if (upper == "278")
        dialog.push_back(ClickAction(IDC_PORT_278));
    else if (upper == "3BC")
        dialog.push_back(ClickAction(IDC_PORT_3BC));
    else {
        dialog.push_back(ClickAction(IDC_PORT_CUSTOM));
        dialog.push_back(TypeAction(IDC_PORT_CUSTOMTEXT, address));
    }
    dialog.push_back(ClickAction(dlg::kIdOk));
    Session session(inv);
    session.Ui().Plan(IDD_PORT_DIALOG, std::move(dialog));
    session.Run({ClickAction(IDC_PARALLELPORT)});
    if (session.Ui().LeftOpen(IDD_PORT_DIALOG)) {
        PrintText(stderr,
                  "velmora: nothing was stored. Give none, 378, 278, 3BC or 1 to 8 hexadecimal digits.\n");
        return kExitNotStarted;
    }
    const AppState& state = session.State();
    if (SettingsNotWritten(session))
        return kExitNotStarted;
    if (state.PortAddress == 0)
        PrintText(stdout, "Parallel port: none, stored in %s\n", TerminalText(state.SettingsPath).c_str());
    else
        PrintText(stdout, "Parallel port: %X hex., stored in %s\n", state.PortAddress,
                  TerminalText(state.SettingsPath).c_str());
    return kExitOk;
}

int CommandModel(const Invocation& inv) {
    Session session(inv);
    session.Ui().Plan(IDD_MODEL_DIALOG, {TypeAction(IDC_MODELCODE, inv.args[0]), ClickAction(dlg::kIdOk)});
    session.Run({ClickAction(IDC_VELMORATYPE)});
    const AppState& state = session.State();
    if (SettingsNotWritten(session))
        return kExitNotStarted;
    if (state.ModelCode != kSupportedModelCode) {
        PrintText(
            stdout,
            "Model code: the stored model code was cleared in %s; no run starts until %s is confirmed.\n",
            TerminalText(state.SettingsPath).c_str(), kSupportedModelCode);
        return kExitNotStarted;
    }
    PrintText(stdout, "Model code: %s, stored in %s\n", state.ModelCode.c_str(),
              TerminalText(state.SettingsPath).c_str());
    return kExitOk;
}

} // namespace velmora::cli
