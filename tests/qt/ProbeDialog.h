#pragma once
// A dialog with no behaviour of its own over one of the program's real templates: it records
// what the back end delivers, so the tests see the mapping of input to handlers and nothing else.

#include "platform/dialog/Dialog.h"

#include <functional>
#include <string>
#include <vector>

namespace velmora::qtui::testing {

struct Delivered {
    std::string what; // "command", "ok", "cancel", "sys", "dblclick", "rclick"
    int id = 0;
    int row = 0;
    int column = 0;
    bool operator==(const Delivered&) const = default;
};

class ProbeDialog : public dlg::CDialog {
public:
    ProbeDialog(dlg::IDialogBackend& backend, const dlg::DialogTemplate& t, dlg::CDialog* owner = nullptr)
        : CDialog(backend, t, owner) {}

    std::vector<Delivered> log;
    std::function<void()> onInit;
    std::function<void(int)> onCommand;
    std::function<void(int, int, int)> onRightClick;
    bool endOnOk = true;
    bool endOnCancel = true;

protected:
    bool OnInitDialog() override {
        if (onInit)
            onInit();
        return true;
    }
    void OnOK() override {
        log.push_back({"ok", dlg::kIdOk});
        if (endOnOk)
            EndDialog(dlg::kIdOk);
    }
    void OnCancel() override {
        log.push_back({"cancel", dlg::kIdCancel});
        if (endOnCancel)
            EndDialog(dlg::kIdCancel);
    }
    void OnCommand(int id) override {
        log.push_back({"command", id});
        if (onCommand)
            onCommand(id);
    }
    bool OnSysCommand(int command) override {
        log.push_back({"sys", command});
        return false;
    }
    void OnListDoubleClick(int listId, int row, int column) override {
        log.push_back({"dblclick", listId, row, column});
    }
    void OnListRightClick(int listId, int row, int column) override {
        log.push_back({"rclick", listId, row, column});
        if (onRightClick)
            onRightClick(listId, row, column);
    }
};

} // namespace velmora::qtui::testing
