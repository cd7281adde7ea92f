#pragma once
// A headless user interface for dialog tests: the back end, the user acting on the top window,
// and a temporary folder that is removed afterwards.

#include "platform/headless/Headless.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::test {

struct HeadlessUi {
    headless::HeadlessBackend ui;
    headless::HeadlessDriver user{ui};

    std::vector<std::string> Boxes() { return ui.Responder().BoxTexts(); }
    const headless::BoxRecord& LastBox() { return ui.Responder().boxes.back(); }
};

} // namespace velmora::test
