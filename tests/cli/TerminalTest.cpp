// The terminal back end's mapping: planned clicks and typing reach the dialog as the platform
// delivers them, boxes are printed and answered, a refused entry leaves the dialog "left open",
// and a Ctrl-C stop unwinds to the window's destruction.

#include "cli/Terminal.h"
#include "CapturedOutput.h"
#include "cli/Interrupt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace velmora::cli {
namespace {

using dlg::ControlKind;
using dlg::ControlStyle;

constexpr int kRadioA = 10, kRadioB = 11, kField = 20, kDisabled = 30, kPump = 31;

const dlg::ControlTemplate kControls[] = {
    {kRadioA, ControlKind::RadioButton, "A", 0, 0, 10, 10,
     ControlStyle::Group | ControlStyle::AutoRadio | ControlStyle::TabStop},
    {kRadioB, ControlKind::RadioButton, "B", 0, 10, 10, 10, ControlStyle::AutoRadio},
    {kField, ControlKind::EditField, nullptr, 0, 20, 10, 10,
     ControlStyle::Group | ControlStyle::UpperCase | ControlStyle::TabStop},
    {kDisabled, ControlKind::PushButton, "Off", 0, 30, 10, 10,
     ControlStyle::Disabled | ControlStyle::TabStop},
    {kPump, ControlKind::PushButton, "Work", 0, 40, 10, 10, ControlStyle::TabStop},
    {dlg::kIdOk, ControlKind::DefPushButton, "OK", 0, 50, 10, 10, ControlStyle::TabStop},
};
const dlg::DialogTemplate kTemplate{500,      "Test", 100, 100, "MS Sans Serif", 8, dlg::DialogStyle::Caption,
                                    kControls};

class TestDialog : public dlg::CDialog {
public:
    explicit TestDialog(dlg::IDialogBackend& backend) : CDialog(backend, kTemplate) {}
    std::vector<int> commands;
    std::string accepted;
    bool destroyed = false;
    int pumped = 0;

protected:
    bool OnInitDialog() override {
        CheckRadioButton(kRadioA, kRadioB, kRadioA);
        return true;
    }
    void OnCommand(int id) override {
        commands.push_back(id);
        if (id == kPump)
            for (;;) { // a long job that drains its queue until it is stopped
                ++pumped;
                PumpMessages();
                if (pumped == 3)
                    SimulateInterrupt();
            }
    }
    void OnOK() override {
        if (GetItemText(kField) == "BAD") {
            ShowMessageBox("The entry is invalid");
            return;
        }
        accepted = GetItemText(kField);
        EndDialog(dlg::kIdOk);
    }
    void OnDestroy() override { destroyed = true; }
};

struct Rig {
    test::CapturedOutput out, err;
    TerminalBackend backend;
    explicit Rig(bool yes = false, bool canAsk = false, std::FILE* in = stdin)
        : backend(TerminalOptions{yes, canAsk, false, out.File(), err.File(), in}) {
        ResetInterrupts(); // presses are process-wide: none left from another test
    }
};

TEST(TerminalBackend, PlannedInputReachesTheDialogAsThePlatformDeliversIt) {
    Rig rig;
    TestDialog dialog(rig.backend);
    bool disabledTaken = true;
    rig.backend.Plan(500, {[](TerminalUser& u) { return u.Click(kRadioB); },
                           [&](TerminalUser& u) {
                               EXPECT_FALSE(u.Checked(kRadioA)); // the auto radio cleared its set
                               EXPECT_TRUE(u.Checked(kRadioB));
                               disabledTaken = u.Click(kDisabled);
                               return true;
                           },
                           [](TerminalUser& u) { return u.Type(kField, "9f04"); },
                           [](TerminalUser& u) {
                               u.PressEnter(); // the focus is in the field: the default button
                               return true;
                           }});
    EXPECT_EQ(dialog.DoModal(), dlg::kIdOk);
    EXPECT_FALSE(disabledTaken);
    EXPECT_EQ(dialog.commands, std::vector<int>{kRadioB});
    EXPECT_EQ(dialog.accepted, "9F04"); // the field upper-cases what is typed
    EXPECT_TRUE(dialog.destroyed);
    EXPECT_FALSE(rig.backend.LeftOpen(500));
}

TEST(TerminalBackend, ARefusedEntryLeavesTheDialogOpenAndItIsClosedWithEscape) {
    Rig rig;
    TestDialog dialog(rig.backend);
    rig.backend.Plan(500, {[](TerminalUser& u) { return u.Type(kField, "bad"); },
                           [](TerminalUser& u) { return u.Click(dlg::kIdOk); }});
    EXPECT_EQ(dialog.DoModal(), dlg::kIdCancel);
    EXPECT_TRUE(rig.backend.LeftOpen(500));
    EXPECT_EQ(rig.err.Text(), "VelmoraTool: The entry is invalid\n");
    // A dialog nobody planned for is closed at once and is not "left open".
    TestDialog unplanned(rig.backend);
    EXPECT_EQ(unplanned.DoModal(), dlg::kIdCancel);
}

TEST(TerminalBackend, OkCancelBoxesAreAnsweredByYesTheTerminalOrCancel) {
    const MessageBoxRequest question{"Go on?", "VelmoraTool", MsgIcon::None, MsgButtons::OkCancel, true};
    {
        Rig rig(true);
        EXPECT_EQ(rig.backend.ShowMessageBox(nullptr, question), MsgResult::Ok);
        EXPECT_EQ(rig.err.Text(), "VelmoraTool: Go on?\n    -> OK (--yes)\n");
    }
    {
        Rig rig(false, false);
        EXPECT_EQ(rig.backend.ShowMessageBox(nullptr, question), MsgResult::Cancel);
        EXPECT_EQ(
            rig.err.Text(),
            "VelmoraTool: Go on?\n    -> Cancel: there is no terminal to ask. Pass --yes to answer OK.\n");
    }
    for (const char* answers : {"maybe\nc\n", "", "ok\n"}) {
        SCOPED_TRACE(answers);
        char* text = const_cast<char*>(answers);
        std::FILE* in = fmemopen(text, std::char_traits<char>::length(answers) + 1, "r");
        Rig rig(false, true, in);
        const MsgResult expected = answers[0] == 'o' ? MsgResult::Ok : MsgResult::Cancel;
        EXPECT_EQ(rig.backend.ShowMessageBox(nullptr, question), expected);
        std::fclose(in);
    }
    // Boxes with OK only are printed with their icon and their lines.
    Rig rig;
    rig.backend.ShowMessageBox(nullptr,
                               {"first\r\nsecond", "Error", MsgIcon::Warning, MsgButtons::Ok, false});
    EXPECT_EQ(rig.err.Text(), "Error (warning): first\n    second\n");
}

// velmora acts on a box by its identity: a hint follows the identity whatever the wording, the
// same words without it get none, and the record keeps the identity with the answer given.
TEST(TerminalBackend, BoxesAreKnownByTheirIdentityWithTheAnswerGiven) {
    Rig rig;
    rig.backend.SetHintFacts([] { return HintFacts{true, "box", 0x278, 0x378}; });
    const std::string portHint =
        "    Set the port with: velmora port 278 (the simulated box in box answers there)\n";

    rig.backend.ShowMessageBox(nullptr, {"Configure the parallelport first", "VelmoraTool", MsgIcon::None,
                                         MsgButtons::Ok, true, MessageId::None});
    EXPECT_EQ(rig.err.Text(), "VelmoraTool: Configure the parallelport first\n");
    EXPECT_FALSE(rig.backend.Shown(MessageId::PortNotConfigured));

    rig.backend.ShowMessageBox(nullptr, {"No port yet", "VelmoraTool", MsgIcon::None, MsgButtons::Ok, true,
                                         MessageId::PortNotConfigured});
    EXPECT_EQ(rig.err.Text(),
              "VelmoraTool: Configure the parallelport first\nVelmoraTool: No port yet\n" + portHint);
    EXPECT_TRUE(rig.backend.Shown(MessageId::PortNotConfigured));
    EXPECT_FALSE(rig.backend.Shown(MessageId::PassthruFailed));

    // No terminal to ask: the question is answered Cancel, and recorded so.
    rig.backend.ShowMessageBox(nullptr, {"Store?", "VelmoraTool", MsgIcon::Warning, MsgButtons::OkCancel,
                                         true, MessageId::SettingsNotWritten});
    ASSERT_EQ(rig.backend.Boxes().size(), 3u);
    const ShownBox& last = rig.backend.Boxes().back();
    EXPECT_EQ(last.request.id, MessageId::SettingsNotWritten);
    EXPECT_EQ(last.answer, MsgResult::Cancel);
    EXPECT_EQ(rig.backend.Boxes()[1].request.id, MessageId::PortNotConfigured);
    EXPECT_EQ(rig.backend.Boxes()[1].answer, MsgResult::Ok);
}

TEST(TerminalBackend, TheIconWordOnlyWhereTheCaptionDoesNotSayIt) {
    struct Case {
        const char* caption;
        MsgIcon icon;
        const char* printed;
    };
    const Case cases[] = {
        {"Error", MsgIcon::Error, "Error: gone\n"},
        {"error", MsgIcon::Error, "error: gone\n"},
        {"Port error", MsgIcon::Error, "Port error: gone\n"},
        {"VelmoraTool", MsgIcon::Error, "VelmoraTool (error): gone\n"},
        {"Errors", MsgIcon::Error, "Errors (error): gone\n"}, // a whole word only
        {"Warning", MsgIcon::Warning, "Warning: gone\n"},
        {"Error", MsgIcon::Information, "Error (information): gone\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        Rig rig;
        rig.backend.ShowMessageBox(nullptr, {"gone", c.caption, c.icon, MsgButtons::Ok, false});
        EXPECT_EQ(rig.err.Text(), c.printed);
    }
}

TEST(TerminalBackend, ACtrlCStopUnwindsToTheWindowsDestruction) {
    ResetInterrupts();
    Rig rig;
    TestDialog dialog(rig.backend);
    rig.backend.Plan(500, {[](TerminalUser& u) { return u.Click(kPump); }});
    EXPECT_EQ(dialog.DoModal(), dlg::kIdCancel);
    EXPECT_EQ(dialog.pumped, 4); // the stop came at the first drain after the press
    EXPECT_TRUE(dialog.destroyed);
    EXPECT_TRUE(rig.backend.Interrupted());
    EXPECT_NE(rig.err.Text().find("stopped by Ctrl-C"), std::string::npos);
    ResetInterrupts();
}

} // namespace
} // namespace velmora::cli
