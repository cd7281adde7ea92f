// The port and model dialogs on the headless back end, with what each writes to the settings file.

#include "DialogRig.h"

#include "platform/Ini.h"
#include "resources/DialogTemplates.h"
#include "ui/ModelDlg.h"
#include "ui/PortDlg.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace res;

struct SettingsDlgFixture : ::testing::Test, test::HeadlessUi {
    test::TempFolder dir;
    AppState state;
    dlg::CDialog mainWindow{ui, MainDialogTemplate()};

    void SetUp() override {
        state.SettingsPath = dir.File("VelmoraTool.ini");
        ui.Open(mainWindow);
    }
    std::string Key(const char* section, const char* key) {
        return ReadProfileString(section, key, "<missing>", 100, state.SettingsPath);
    }
    // Opens the port dialog; `act` runs as the user while it is open.
    void PortDialog(std::function<void()> act) {
        ui.Then(std::move(act));
        OnParallelport(mainWindow, state);
        EXPECT_EQ(ui.Stalls(), 0);
    }
    struct Seen {
        int checked = 0;
        std::string field;
        bool fieldEnabled = false;
    };
    // How the port dialog opens now (then cancelled).
    Seen PortDialogOpening() {
        Seen seen;
        PortDialog([&] {
            for (int id : {IDC_PORT_NONE, IDC_PORT_378, IDC_PORT_278, IDC_PORT_3BC, IDC_PORT_CUSTOM})
                if (user.Checked(id))
                    seen.checked = id;
            seen.field = user.Text(IDC_PORT_CUSTOMTEXT);
            seen.fieldEnabled = user.Enabled(IDC_PORT_CUSTOMTEXT);
            user.PressEscape();
        });
        return seen;
    }
};

TEST_F(SettingsDlgFixture, PortChoicesAndWhatTheyStore) {
    // What the dialog should show; a plain record, so the table needs no strings built.
    struct Expected {
        int checked;
        const char* field;
        bool fieldEnabled;
    };
    struct Case {
        const char* name;
        const char* fileBefore; // nullptr: no settings file
        Expected opening;
        std::vector<int> clicks;
        const char* typed; // into the custom field, nullptr: nothing typed
        uint32_t port;
        const char* address;
        const char* custom;
        Expected reopening;
    };
    const Case cases[] = {
        {"first start, 378",
         nullptr,
         {IDC_PORT_NONE, "0", false},
         {IDC_PORT_378},
         nullptr,
         0x378,
         "378",
         "",
         {IDC_PORT_378, "", false}},
        {"custom 0378",
         nullptr,
         {IDC_PORT_NONE, "0", false},
         {IDC_PORT_CUSTOM},
         "0378",
         0x378,
         "378",
         "378",
         {IDC_PORT_378, "378", false}},
        {"custom 2f8",
         nullptr,
         {IDC_PORT_NONE, "0", false},
         {IDC_PORT_CUSTOM},
         "2f8",
         0x2F8,
         "2F8",
         "2F8",
         {IDC_PORT_CUSTOM, "2F8", true}},
        {"custom 0",
         nullptr,
         {IDC_PORT_NONE, "0", false},
         {IDC_PORT_CUSTOM},
         "0",
         0,
         "0",
         "",
         {IDC_PORT_NONE, "", false}},
        {"3BC",
         nullptr,
         {IDC_PORT_NONE, "0", false},
         {IDC_PORT_3BC},
         nullptr,
         0x3BC,
         "3BC",
         "",
         {IDC_PORT_3BC, "", false}},
        {"hand-edited file opens on None",
         "[LPT]\nAddress=2F8\nCustomAddress=300\n",
         {IDC_PORT_NONE, "", false},
         {},
         nullptr,
         0,
         "0",
         "",
         {IDC_PORT_NONE, "", false}},
        {"custom back to a preset",
         "[LPT]\nAddress=2F8\nCustomAddress=2f8\n",
         {IDC_PORT_CUSTOM, "2F8", true},
         {IDC_PORT_278},
         nullptr,
         0x278,
         "278",
         "2F8",
         {IDC_PORT_278, "2F8", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(state.SettingsPath);
        if (c.fileBefore)
            dir.Write("VelmoraTool.ini", c.fileBefore);
        state.PortAddress = 0x1234;

        Seen opening = PortDialogOpening();
        EXPECT_EQ(opening.checked, c.opening.checked);
        EXPECT_EQ(opening.field, c.opening.field);
        EXPECT_EQ(opening.fieldEnabled, c.opening.fieldEnabled);
        EXPECT_EQ(state.PortAddress, 0x1234u); // Escape changed nothing
        EXPECT_EQ(dir.Exists("VelmoraTool.ini"), c.fileBefore != nullptr);

        PortDialog([&] {
            for (int id : c.clicks)
                user.Click(id);
            if (c.typed)
                user.Type(IDC_PORT_CUSTOMTEXT, c.typed);
            user.PressEnter();
        });
        EXPECT_EQ(state.PortAddress, c.port);
        EXPECT_EQ(Key("LPT", "Address"), c.address);
        EXPECT_EQ(Key("LPT", "CustomAddress"), c.custom);

        Seen reopening = PortDialogOpening();
        EXPECT_EQ(reopening.checked, c.reopening.checked);
        EXPECT_EQ(reopening.field, c.reopening.field);
        EXPECT_EQ(reopening.fieldEnabled, c.reopening.fieldEnabled);
    }
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

TEST_F(SettingsDlgFixture, AnInvalidCustomAddressKeepsTheDialogOpen) {
    for (const char* text : {"", "123456789", "12G", " 1", "-1", "0x10", "37 8"}) {
        SCOPED_TRACE(text);
        ui.Responder().ClearRecords();
        state.PortAddress = 0x278;
        bool stayedOpen = false;
        PortDialog([&] {
            user.Click(IDC_PORT_CUSTOM);
            user.Type(IDC_PORT_CUSTOMTEXT, text);
            user.PressEnter();
            stayedOpen = ui.Top()->Template().id == IDD_PORT_DIALOG;
            EXPECT_EQ(user.FocusId(), IDC_PORT_CUSTOMTEXT);
            EXPECT_TRUE(user.Window().Control(IDC_PORT_CUSTOMTEXT)->AllSelected());
            EXPECT_TRUE(user.Window().Control(IDC_PORT_CUSTOMTEXT)->caretScrolled);
            user.PressEscape();
        });
        EXPECT_TRUE(stayedOpen);
        ASSERT_EQ(Boxes(), std::vector<std::string>{"The address is invalid"});
        EXPECT_EQ(LastBox().request.caption, "VelmoraTool");
        EXPECT_EQ(LastBox().request.icon, MsgIcon::None);
        EXPECT_EQ(LastBox().ownerFocus, IDC_PORT_CUSTOMTEXT);
        EXPECT_EQ(state.PortAddress, 0x278u);
        EXPECT_FALSE(dir.Exists("VelmoraTool.ini"));
    }
}

TEST_F(SettingsDlgFixture, ModelCodeIsJudgedAndStored) {
    struct Case {
        const char* typed;
        const char* message;
        MsgIcon icon;
        const char* stored;
    };
    const Case cases[] = {
        {"9F04", "The modelcode is compatible with this tool.", MsgIcon::Information, "9F04"},
        {"9f04", "The modelcode is compatible with this tool.", MsgIcon::Information,
         "9F04"}, // the field upper-cases
        {"9F05", "The modelcode is incompatible with this tool.", MsgIcon::Warning, ""},
        {"", "The modelcode is incompatible with this tool.", MsgIcon::Warning, ""},
        {"9F04 ", "The modelcode is incompatible with this tool.", MsgIcon::Warning, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ui.Responder().ClearRecords();
        state.ModelCode = "old";
        ui.Then([&] {
            user.Type(IDC_MODELCODE, c.typed);
            user.PressEnter();
        });
        OnVelmoratype(mainWindow, state);
        ASSERT_EQ(Boxes(), std::vector<std::string>{c.message});
        EXPECT_EQ(LastBox().request.caption, "VelmoraTool");
        EXPECT_EQ(LastBox().request.icon, c.icon);
        EXPECT_EQ(state.ModelCode, c.stored);
        EXPECT_EQ(Key("VELMORA", "Modelcode"), c.stored);
    }

    // The dialog opens on the stored code; Escape shows and writes nothing.
    dir.Write("VelmoraTool.ini", "[VELMORA]\nModelcode=9F04\n");
    ui.Responder().ClearRecords();
    std::string shown;
    ui.Then([&] {
        shown = user.Text(IDC_MODELCODE);
        user.Type(IDC_MODELCODE, "1234");
        user.PressEscape();
    });
    state.ModelCode = "kept";
    OnVelmoratype(mainWindow, state);
    EXPECT_EQ(shown, "9F04");
    EXPECT_EQ(state.ModelCode, "kept");
    EXPECT_EQ(Key("VELMORA", "Modelcode"), "9F04");
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    EXPECT_EQ(ui.Stalls(), 0);
}

TEST_F(SettingsDlgFixture, ASettingsFileThatCannotBeWrittenIsReportedAndTheValueStillUsed) {
    state.SettingsPath = "/proc/velmora-settings.ini"; // the folder exists, nobody can create files in it
    PortDialog([&] {
        user.Click(IDC_PORT_278);
        user.PressEnter();
    });
    EXPECT_EQ(state.PortAddress, 0x278u);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].find("The settings could not be written to /proc/velmora-settings.ini."), 0u)
        << Boxes()[0];
    EXPECT_EQ(LastBox().request.icon, MsgIcon::Warning);
    EXPECT_EQ(LastBox().request.id, MessageId::SettingsNotWritten); // velmora port says "nothing was stored"

    ui.Then([&] {
        user.Type(IDC_MODELCODE, "9F04");
        user.PressEnter();
    });
    OnVelmoratype(mainWindow, state);
    EXPECT_EQ(state.ModelCode, "9F04");
    ASSERT_EQ(Boxes().size(), 3u);
    EXPECT_EQ(Boxes()[1], "The modelcode is compatible with this tool.");
    EXPECT_EQ(Boxes()[2].find("The settings could not be written"), 0u);
    // Only the warning says that nothing was stored, never the verdict on the code.
    EXPECT_EQ(ui.Responder().BoxIds(), (std::vector<MessageId>{MessageId::SettingsNotWritten, MessageId::None,
                                                               MessageId::SettingsNotWritten}));
}

} // namespace
} // namespace velmora
