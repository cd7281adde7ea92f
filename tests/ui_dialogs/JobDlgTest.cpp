// The job editor on the headless back end: how it opens from a Job, its enabling rules, every
// OK check with its message, focus and selection, and the file-name limit.

#include "DialogRig.h"

#include "resources/ResourceIds.h"
#include "ui/JobDlg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace velmora {
namespace {

using namespace res;
using test::HeadlessUi;

Job MakeJob(uint8_t dir, uint8_t ic, uint32_t start, uint32_t len, const std::string& file) {
    Job job;
    job.Dir = dir;
    job.Ic = ic;
    job.Start = start;
    job.Len = len;
    std::strncpy(job.Filename, file.c_str(), sizeof job.Filename - 1);
    return job;
}

const std::vector<int> kReadFlashGroup = {1023, 1024, 1025, 1026, 1027, 1028, 1036,
                                          1100, 1101, 1102, 1104, 1105, 1106};
const std::vector<int> kWriteFlashGroup = {1031, 1032, 1033, 1034, 1035, 1037, 1107, 1108, 1109, 1110};
const std::vector<int> kReadEepromGroup = {1039, 1040, 1038, 1111, 1112, 1114, 1115, 1116};
const std::vector<int> kWriteEepromGroup = {1043, 1044, 1045, 1117, 1118, 1119, 1121, 1122};
const std::vector<std::vector<int>> kRadioSets = {{1019, 1020, 1021, 1022},
                                                  {1023, 1024},
                                                  {1025, 1026, 1027, 1028},
                                                  {1031, 1032},
                                                  {1033, 1034, 1035},
                                                  {1039, 1040},
                                                  {1044, 1045}};
const std::vector<int> kFields = {1029, 1030, 1036, 1037, 1041, 1042, 1038, 1046, 1047, 1043};

struct JobDlgFixture : ::testing::Test, HeadlessUi {
    std::unique_ptr<CJobDlg> editor;

    CJobDlg& Open(const Job& job, const std::string& title = "Add Job") {
        editor = std::make_unique<CJobDlg>(ui, nullptr);
        editor->Title = title;
        editor->job = job;
        ui.Open(*editor);
        return *editor;
    }
    bool IsOpen() { return editor && ui.Find(*editor) != nullptr; }
    void ExpectOneCheckedPerSet() {
        for (const auto& set : kRadioSets) {
            int checked = 0;
            for (int id : set)
                checked += user.Checked(id) ? 1 : 0;
            EXPECT_EQ(checked, 1) << "set starting at " << set.front();
        }
    }
    void ExpectGroupEnabled(const std::vector<int>& group, bool enabled) {
        for (int id : group)
            EXPECT_EQ(user.Enabled(id), enabled) << id;
    }
};

TEST_F(JobDlgFixture, AddJobOpensOnTheReadFlashDefaults) {
    Open(Job{});
    EXPECT_EQ(user.Window().Caption(), "Add Job");
    for (int id : {1019, 1023, 1025, 1031, 1033, 1039, 1044})
        EXPECT_TRUE(user.Checked(id)) << id;
    ExpectOneCheckedPerSet();
    for (int id : kFields)
        EXPECT_EQ(user.Text(id), "") << id;
    ExpectGroupEnabled(kReadFlashGroup, true);
    ExpectGroupEnabled(kWriteFlashGroup, false);
    ExpectGroupEnabled(kReadEepromGroup, false);
    ExpectGroupEnabled(kWriteEepromGroup, false);
    for (int id : {1019, 1020, 1021, 1022, 1})
        EXPECT_TRUE(user.Enabled(id)) << id;
    EXPECT_FALSE(user.Enabled(1029));
    EXPECT_FALSE(user.Enabled(1030));
    EXPECT_EQ(user.FocusId(), 1019);
    for (int id : {1036, 1037, 1038, 1043})
        EXPECT_EQ(user.Window().Control(id)->textLimit, kJobFileFieldLimit);

    // The custom fields follow "Startaddress:" of their group.
    user.Click(1028);
    EXPECT_TRUE(user.Enabled(1029));
    EXPECT_TRUE(user.Enabled(1030));
    user.Click(1026);
    EXPECT_FALSE(user.Enabled(1029));
    EXPECT_FALSE(user.Enabled(1030));
}

TEST_F(JobDlgFixture, ReopensEachKindFromAJob) {
    struct Case {
        const char* name;
        Job job;
        int kind;
        std::vector<int> checked;
        std::map<int, std::string> texts;
        std::vector<int> enabledFields; // custom start/length fields that are enabled
    };
    const Case cases[] = {
        {"read flash bootloader",
         MakeJob(1, 2, 0, 0x20000, "boot.bin"),
         1019,
         {1024, 1026},
         {{1036, "boot.bin"}, {1029, ""}, {1030, ""}},
         {}},
        {"read flash complete",
         MakeJob(1, 1, 0, 0x200000, "all.bin"),
         1019,
         {1023, 1025},
         {{1036, "all.bin"}},
         {}},
        {"read flash firmware", MakeJob(1, 1, 0x20000, 0x1E0000, "fw.bin"), 1019, {1023, 1027}, {}, {}},
        {"read flash custom",
         MakeJob(1, 1, 0x100, 0x2000, "part.bin"),
         1019,
         {1023, 1028},
         {{1029, "100"}, {1030, "2000"}, {1036, "part.bin"}},
         {1029, 1030}},
        {"read eeprom complete", MakeJob(1, 3, 0, 0x4000, "ee.bin"), 1021, {1039}, {{1038, "ee.bin"}}, {}},
        {"read eeprom custom",
         MakeJob(1, 3, 0, 0x3000, "ee.bin"),
         1021,
         {1040},
         {{1041, "0"}, {1042, "3000"}},
         {1041, 1042}},
        {"write flash firmware U203",
         MakeJob(2, 2, 0x20000, 0x1E0000, "fw.bin"),
         1020,
         {1032, 1035},
         {{1037, "fw.bin"}},
         {}},
        {"write flash odd pair reopens complete",
         MakeJob(2, 1, 0x100, 0x200, "x.bin"),
         1020,
         {1031, 1033},
         {},
         {}},
        {"write eeprom custom",
         MakeJob(2, 3, 0x10, 0x20, "ee.bin"),
         1022,
         {1045},
         {{1046, "10"}, {1047, "20"}, {1043, "ee.bin"}},
         {1046, 1047}},
        {"write eeprom complete", MakeJob(2, 3, 0, 0x4000, "ee.bin"), 1022, {1044}, {{1046, ""}}, {}},
        {"unknown direction: defaults",
         MakeJob(5, 1, 0x100, 0x200, "x.bin"),
         1019,
         {1023, 1025},
         {{1036, ""}, {1037, ""}},
         {}},
        {"unknown chip: defaults",
         MakeJob(1, 7, 0x100, 0x200, "x.bin"),
         1019,
         {1023, 1025},
         {{1036, ""}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.job, "Modify Job");
        EXPECT_EQ(user.Window().Caption(), "Modify Job");
        EXPECT_TRUE(user.Checked(c.kind));
        for (int id : c.checked)
            EXPECT_TRUE(user.Checked(id)) << id;
        ExpectOneCheckedPerSet();
        for (const auto& [id, text] : c.texts)
            EXPECT_EQ(user.Text(id), text) << id;
        for (int id : {1029, 1030, 1041, 1042, 1046, 1047}) {
            bool expected =
                std::find(c.enabledFields.begin(), c.enabledFields.end(), id) != c.enabledFields.end();
            EXPECT_EQ(user.Enabled(id), expected) << id;
        }
        user.PressEscape();
    }
}

TEST_F(JobDlgFixture, KindAndRangeClicksFollowTheEnablingRulesAndKeepTexts) {
    Open(Job{});
    user.Click(1028);
    user.Type(1029, "100");
    user.Type(1030, "200");
    user.Type(1036, "read.bin");
    EXPECT_TRUE(user.Enabled(1104)); // labels follow the group, not the custom button
    user.Click(1025);
    EXPECT_TRUE(user.Enabled(1104));
    user.Click(1028);

    user.Click(1021);
    ExpectGroupEnabled(kReadFlashGroup, false);
    ExpectGroupEnabled(kReadEepromGroup, true);
    EXPECT_FALSE(user.Enabled(1029));
    EXPECT_FALSE(user.Enabled(1041)); // "Complete I2C EEPROM" is checked
    user.Click(1040);
    EXPECT_TRUE(user.Enabled(1041));
    EXPECT_TRUE(user.Enabled(1042));
    user.Type(1041, "10");

    user.Click(1020);
    ExpectGroupEnabled(kWriteFlashGroup, true);
    ExpectGroupEnabled(kReadEepromGroup, false);
    EXPECT_FALSE(user.Enabled(1041));

    user.Click(1019);
    EXPECT_TRUE(user.Enabled(1029)); // "Startaddress:" is still checked in the read-flash range
    EXPECT_FALSE(user.Enabled(1041));
    EXPECT_EQ(user.Text(1029), "100");
    EXPECT_EQ(user.Text(1030), "200");
    EXPECT_EQ(user.Text(1036), "read.bin");
    EXPECT_EQ(user.Text(1041), "10");
    EXPECT_FALSE(user.Type(1041, "20")); // a disabled field takes no typing
}

// One OK press after some clicks and typing: the first failing check's message and field, or
// the Job that results.
struct OkCase {
    const char* name;
    std::vector<int> clicks;
    std::map<int, std::string> typed;
    const char* message; // nullptr: every check passes
    int focus;           // the field that must hold the focus with its text selected (0: none)
    Job expected;        // Dir, Ic, Start, Len, Filename when passing
    std::function<void(CJobDlg&)> tamper = {};
};

TEST_F(JobDlgFixture, OkChecksInOrderWithTheirMessagesAndFocus) {
    const OkCase cases[] = {
        // read flash, custom range
        {"start odd before max",
         {1028},
         {{1029, "1FFFFF"}, {1030, "2"}, {1036, "f"}},
         "The startaddress is invalid (must be wordaligned)",
         1029,
         {}},
        {"start above max",
         {1028},
         {{1029, "200000"}, {1030, "2"}, {1036, "f"}},
         "The startaddress is invalid (max. 1FFFFE hex.)",
         1029,
         {}},
        {"last word",
         {1028},
         {{1029, "1ffffe"}, {1030, "2"}, {1036, "f"}},
         nullptr,
         0,
         MakeJob(1, 1, 0x1FFFFE, 2, "f")},
        {"sum beyond the chip",
         {1028},
         {{1029, "1FFFFE"}, {1030, "4"}, {1036, "f"}},
         "The length is invalid (The max. for startaddress + length = 200000 hex.)",
         1030,
         {}},
        {"sum without wrap-around",
         {1028},
         {{1029, "2"}, {1030, "FFFFFFFE"}, {1036, "f"}},
         "The length is invalid (The max. for startaddress + length = 200000 hex.)",
         1030,
         {}},
        {"length zero",
         {1028},
         {{1029, "0"}, {1030, "0"}, {1036, "f"}},
         "The length is invalid (the value 0 is useless)",
         1030,
         {}},
        {"length odd",
         {1028},
         {{1029, "2"}, {1030, "3"}, {1036, "f"}},
         "The length is invalid (must be wordaligned)",
         1030,
         {}},
        {"length not hex",
         {1028},
         {{1029, "2"}, {1030, "2Z"}, {1036, "f"}},
         "The length is invalid",
         1030,
         {}},
        {"eight zeros read as 0",
         {1028},
         {{1029, "00000000"}, {1030, "20000"}, {1036, "f"}},
         nullptr,
         0,
         MakeJob(1, 1, 0, 0x20000, "f")},
        {"nine zeros",
         {1028},
         {{1029, "000000000"}, {1030, "2"}, {1036, "f"}},
         "The startaddress is invalid",
         1029,
         {}},
        {"leading blank",
         {1028},
         {{1029, " 1"}, {1030, "2"}, {1036, "f"}},
         "The startaddress is invalid",
         1029,
         {}},
        {"empty start", {1028}, {{1030, "2"}, {1036, "f"}}, "The startaddress is invalid", 1029, {}},
        {"custom without file", {1028}, {{1029, "0"}, {1030, "2"}}, "The destinationfile is empty", 1036, {}},
        {"complete without file", {}, {}, "The destinationfile is empty", 1036, {}},
        {"one blank is a file name", {1024}, {{1036, " "}}, nullptr, 0, MakeJob(1, 2, 0, 0x200000, " ")},
        {"firmware", {1027}, {{1036, "fw"}}, nullptr, 0, MakeJob(1, 1, 0x20000, 0x1E0000, "fw")},
        {"no chip",
         {},
         {{1036, "f"}},
         "invalid selection",
         0,
         {},
         [](CJobDlg& d) { d.CheckDlgButton(1023, false); }},
        {"no range",
         {},
         {{1036, "f"}},
         "invalid selection",
         0,
         {},
         [](CJobDlg& d) { d.CheckDlgButton(1025, false); }},
        {"no kind",
         {},
         {{1036, "f"}},
         "invalid selection",
         0,
         {},
         [](CJobDlg& d) { d.CheckDlgButton(1019, false); }},
        // write flash
        {"write without file", {1020}, {}, "The sourcefile is empty", 1037, {}},
        {"write bootloader U203",
         {1020, 1032, 1034},
         {{1037, "boot"}},
         nullptr,
         0,
         MakeJob(2, 2, 0, 0x20000, "boot")},
        {"write no range",
         {1020},
         {{1037, "f"}},
         "Invalid selection.",
         0,
         {},
         [](CJobDlg& d) { d.CheckDlgButton(1033, false); }},
        {"write no chip",
         {1020},
         {{1037, "f"}},
         "invalid selection",
         0,
         {},
         [](CJobDlg& d) { d.CheckDlgButton(1031, false); }},
        // read EEPROM
        {"eeprom last byte",
         {1021, 1040},
         {{1041, "3fff"}, {1042, "1"}, {1038, "e"}},
         nullptr,
         0,
         MakeJob(1, 3, 0x3FFF, 1, "e")},
        {"eeprom odd is fine",
         {1021, 1040},
         {{1041, "1"}, {1042, "3"}, {1038, "e"}},
         nullptr,
         0,
         MakeJob(1, 3, 1, 3, "e")},
        {"eeprom start above max",
         {1021, 1040},
         {{1041, "4000"}, {1042, "1"}, {1038, "e"}},
         "The startaddress is invalid (max. 3FFF hex.)",
         1041,
         {}},
        {"eeprom start not hex",
         {1021, 1040},
         {{1041, "G"}, {1042, "1"}, {1038, "e"}},
         "The startaddress is invalid",
         1041,
         {}},
        {"eeprom length not hex",
         {1021, 1040},
         {{1041, "0"}, {1042, ""}, {1038, "e"}},
         "The length is invalid",
         1042,
         {}},
        {"eeprom length zero",
         {1021, 1040},
         {{1041, "0"}, {1042, "0"}, {1038, "e"}},
         "The length is invalid (the value 0 is useless)",
         1042,
         {}},
        {"eeprom read sum",
         {1021, 1040},
         {{1041, "3FFF"}, {1042, "2"}, {1038, "e"}},
         "The length is invalid (The max. for startaddress + length = 4000 hex.)",
         1042,
         {}},
        {"eeprom read complete without file", {1021}, {}, "The destinationfile is empty", 1038, {}},
        {"eeprom read no range",
         {1021},
         {{1038, "e"}},
         "Invalid selection. Please select complete or custom",
         0,
         {},
         [](CJobDlg& d) { d.CheckDlgButton(1039, false); }},
        // write EEPROM
        {"eeprom write sum",
         {1022, 1045},
         {{1046, "3FFF"}, {1047, "2"}, {1043, "e"}},
         "The length is invalid (The max. for startaddress + length = 4000)",
         1047,
         {}},
        {"eeprom write start above max",
         {1022, 1045},
         {{1046, "4000"}, {1047, "1"}, {1043, "e"}},
         "The startaddress is invalid (max. 3FFF hex.)",
         1046,
         {}},
        {"eeprom write complete without file", {1022}, {}, "The sourcefile is empty", 1043, {}},
        {"eeprom write complete", {1022}, {{1043, "e"}}, nullptr, 0, MakeJob(2, 3, 0, 0x4000, "e")},
        {"eeprom write no range",
         {1022},
         {{1043, "e"}},
         "Invalid selection.",
         0,
         {},
         [](CJobDlg& d) { d.CheckDlgButton(1044, false); }},
    };
    for (const OkCase& c : cases) {
        SCOPED_TRACE(c.name);
        ui.Responder().ClearRecords();
        Job original = MakeJob(9, 9, 1, 1, "old");
        original.RemBytes = 0x55;
        original.RemSec = 77;
        original.JobStatus = StatusFinished;
        CJobDlg& d = Open(original);
        for (int id : c.clicks)
            ASSERT_TRUE(user.Click(id)) << id;
        for (const auto& [id, text] : c.typed)
            ASSERT_TRUE(user.Type(id, text)) << id;
        if (c.tamper)
            c.tamper(d);
        user.Click(1);

        if (c.message) {
            ASSERT_EQ(Boxes(), std::vector<std::string>{c.message});
            EXPECT_EQ(LastBox().request.caption, "VelmoraTool");
            EXPECT_EQ(LastBox().request.icon, MsgIcon::None);
            EXPECT_TRUE(IsOpen());
            EXPECT_EQ(d.job.Dir, 9); // the Job is untouched
            EXPECT_STREQ(d.job.Filename, "old");
            if (c.focus) {
                // Focus and selection come first, then the message.
                EXPECT_EQ(LastBox().ownerFocus, c.focus);
                EXPECT_TRUE(LastBox().ownerFocusAllSelected);
                EXPECT_EQ(user.FocusId(), c.focus);
                EXPECT_TRUE(user.Window().Control(c.focus)->AllSelected());
                EXPECT_TRUE(user.Window().Control(c.focus)->caretScrolled);
            }
            // What the user typed is still there.
            for (const auto& [id, text] : c.typed)
                EXPECT_EQ(user.Text(id).size(), text.size()) << id;
            user.PressEscape();
        } else {
            EXPECT_EQ(Boxes(), std::vector<std::string>{});
            EXPECT_FALSE(IsOpen());
            EXPECT_EQ(d.Result(), dlg::kIdOk);
            EXPECT_EQ(d.job.Dir, c.expected.Dir);
            EXPECT_EQ(d.job.Ic, c.expected.Ic);
            EXPECT_EQ(d.job.Start, c.expected.Start);
            EXPECT_EQ(d.job.Len, c.expected.Len);
            EXPECT_STREQ(d.job.Filename, c.expected.Filename);
            // The progress fields are the caller's.
            EXPECT_EQ(d.job.RemBytes, 0x55u);
            EXPECT_EQ(d.job.RemSec, 77u);
            EXPECT_EQ(d.job.JobStatus, StatusFinished);
        }
    }
}

TEST_F(JobDlgFixture, ACustomPairThatIsAFixedRangeReopensAsThatRange) {
    CJobDlg& first = Open(Job{});
    user.Click(1028);
    user.Type(1029, "0");
    user.Type(1030, "20000");
    user.Type(1036, "boot.bin");
    user.PressEnter();
    ASSERT_EQ(first.Result(), dlg::kIdOk);
    Job stored = first.job;
    EXPECT_EQ(stored.Start, 0u);
    EXPECT_EQ(stored.Len, 0x20000u);

    Open(stored, "Modify Job");
    EXPECT_TRUE(user.Checked(1026));
    EXPECT_EQ(user.Text(1029), "");
    EXPECT_EQ(user.Text(1030), "");
    EXPECT_FALSE(user.Enabled(1029));

    // An odd write-flash pair reopens as the complete chip, and OK stores that.
    Open(MakeJob(2, 2, 0x100, 0x200, "w.bin"), "Modify Job");
    user.PressEnter();
    EXPECT_EQ(editor->Result(), dlg::kIdOk);
    EXPECT_EQ(editor->job.Start, 0u);
    EXPECT_EQ(editor->job.Len, 0x200000u);
    EXPECT_EQ(editor->job.Ic, 2);
}

TEST_F(JobDlgFixture, FileNamesAreLimitedTo280Characters) {
    Open(Job{});
    user.Type(1036, std::string(300, 'a'));
    EXPECT_EQ(user.Text(1036).size(), 280u);
    user.PressEnter();
    EXPECT_EQ(editor->Result(), dlg::kIdOk);
    EXPECT_EQ(std::strlen(editor->job.Filename), 280u);

    // A longer name from a loaded job list is shown whole, and OK asks to shorten it.
    const std::string longName(290, 'b');
    Open(MakeJob(1, 1, 0, 0x200000, longName), "Modify Job");
    EXPECT_EQ(user.Text(1036), longName);
    user.PressEnter();
    ASSERT_EQ(Boxes().back(), "Please enter no more than 280 characters.");
    EXPECT_EQ(LastBox().request.icon, MsgIcon::Warning);
    EXPECT_EQ(LastBox().request.caption, "VelmoraTool");
    EXPECT_TRUE(IsOpen());
    EXPECT_EQ(user.FocusId(), 1036);
    EXPECT_TRUE(user.Window().Control(1036)->AllSelected());
    EXPECT_STREQ(editor->job.Filename, longName.c_str());
    user.Type(1036, "short.bin");
    user.PressEnter();
    EXPECT_EQ(editor->Result(), dlg::kIdOk);
    EXPECT_STREQ(editor->job.Filename, "short.bin");

    // The limit is checked in the fields' reading order, in every group: the read-EEPROM file
    // comes before the read-flash one.
    Open(Job{});
    user.Click(1021);
    editor->SetItemText(1036, longName);
    editor->SetItemText(1038, longName);
    user.PressEnter();
    EXPECT_EQ(user.FocusId(), 1038);
    EXPECT_TRUE(IsOpen());
}

TEST_F(JobDlgFixture, EscapeAfterARejectedEntryCancelsTheModalEditor) {
    CJobDlg dialog(ui, nullptr);
    dialog.Title = "Add Job";
    ui.Then([&] {
        user.Click(1028);
        user.Type(1029, "3");
        user.PressEnter();
    });
    ui.Then([&] { user.PressEscape(); });
    EXPECT_EQ(dialog.DoModal(), dlg::kIdCancel);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"The startaddress is invalid (must be wordaligned)"});
    EXPECT_EQ(dialog.job.Dir, 0);
    EXPECT_EQ(ui.Stalls(), 0);
}

} // namespace
} // namespace velmora
