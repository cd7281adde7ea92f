// Self-checks of the dialog templates: every back end builds its windows from them, so a wrong
// id, a control outside its dialog or a broken radio set would show everywhere.

#include "platform/headless/Headless.h"
#include "resources/DialogTemplates.h"
#include "resources/Strings.h"

#include <gtest/gtest.h>

#include <set>

namespace velmora {
namespace {

using namespace velmora::res;

TEST(DialogTemplates, IdsAreUniqueAndControlsLieInsideTheirDialog) {
    for (int id : {IDD_ABOUTBOX, IDD_VELMORATOOL_DIALOG, IDD_PORT_DIALOG, IDD_MODEL_DIALOG, IDD_JOB_DIALOG}) {
        const dlg::DialogTemplate* t = FindDialogTemplate(id);
        ASSERT_NE(t, nullptr) << id;
        EXPECT_STREQ(t->fontName, "MS Sans Serif");
        EXPECT_EQ(t->fontPointSize, 8);
        std::set<int> ids;
        for (const dlg::ControlTemplate& c : t->controls) {
            if (c.id != dlg::kNoControlId) {
                EXPECT_TRUE(ids.insert(c.id).second) << "template " << id << " repeats " << c.id;
            }
            EXPECT_GE(c.x, 0);
            EXPECT_GE(c.y, 0);
            EXPECT_LE(c.x + c.cx, t->cx) << "template " << id << " control " << c.id;
            EXPECT_LE(c.y + c.cy, t->cy) << "template " << id << " control " << c.id;
        }
    }
    EXPECT_EQ(FindDialogTemplate(101), nullptr);
}

// The radio sets as the platform forms them from the template order and first-of-set marks.
TEST(DialogTemplates, RadioSetsOfTheJobEditorAndPortDialog) {
    struct Set {
        const dlg::DialogTemplate* tmpl;
        std::vector<int> ids;
    };
    const Set sets[] = {
        {&JobDialogTemplate(), {1019, 1020, 1021, 1022}},
        {&JobDialogTemplate(), {1023, 1024}},
        {&JobDialogTemplate(), {1025, 1026, 1027, 1028}},
        {&JobDialogTemplate(), {1031, 1032}},
        {&JobDialogTemplate(), {1033, 1034, 1035}},
        {&JobDialogTemplate(), {1039, 1040}},
        {&JobDialogTemplate(), {1044, 1045}},
        {&PortDialogTemplate(), {1012, 1013, 1014, 1015, 1016}},
    };
    headless::HeadlessBackend ui;
    for (const Set& s : sets) {
        dlg::CDialog dialog(ui, *s.tmpl);
        ui.Open(dialog);
        for (int id : s.ids)
            EXPECT_EQ(ui.Top()->RadioSet(id), s.ids) << id;
        dialog.EndDialog(dlg::kIdCancel);
        ui.RunInput([] {});
    }
}

TEST(DialogTemplates, DefaultButtonsAndStrings) {
    EXPECT_EQ(MainDialogTemplate().DefaultButtonId(), 0); // Enter closes the main window
    EXPECT_EQ(JobDialogTemplate().DefaultButtonId(), 1);
    EXPECT_EQ(PortDialogTemplate().DefaultButtonId(), 1);
    EXPECT_EQ(ModelDialogTemplate().DefaultButtonId(), 1);
    EXPECT_EQ(AboutDialogTemplate().DefaultButtonId(), 0);
    EXPECT_EQ(LoadStringResource(IDS_ABOUTBOX), "&About VelmoraTool...");
    EXPECT_EQ(LoadStringResource(12345), "");
    EXPECT_TRUE(dlg::HasStyle(MainDialogTemplate().style, dlg::DialogStyle::MinimizeBox));
    EXPECT_FALSE(dlg::HasStyle(JobDialogTemplate().style, dlg::DialogStyle::MinimizeBox));
}

} // namespace
} // namespace velmora
