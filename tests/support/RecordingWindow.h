#pragma once
// A stand-in for the main window in tests: records every message box, status-line text, drain of
// the message queue and job-row change, and answers boxes from a script (OK by default).

#include "core/WindowInterfaces.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace velmora::test {

class RecordingWindow : public IMessageBoxes, public IStatusLine, public IMessagePump, public IJobListView {
public:
    // Message boxes
    MsgResult ShowMessage(const MessageBoxRequest& request) override {
        boxes.push_back(request);
        if (onMessage)
            onMessage(request);
        if (answers.empty())
            return MsgResult::Ok;
        MsgResult answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& b : boxes)
            texts.push_back(b.text);
        return texts;
    }
    std::vector<MessageId> BoxIds() const {
        std::vector<MessageId> ids;
        for (const auto& b : boxes)
            ids.push_back(b.id);
        return ids;
    }

    // Status line
    void SetStatusText(const std::string& text) override {
        status = text;
        statusHistory.push_back(text);
    }

    // Message pump
    void DrainMessages() override {
        ++drains;
        if (onDrain)
            onDrain();
    }

    // Job list view
    int RowCount() const override { return static_cast<int>(rows.size()); }
    void InsertRow(int row, const std::string& firstColumnText) override {
        std::vector<std::string> cells(8);
        cells[0] = firstColumnText;
        rows.insert(rows.begin() + row, cells);
    }
    void SetCell(int row, int column, const std::string& text) override {
        if (row >= 0 && row < RowCount() && column >= 0 && column < 8)
            rows[static_cast<size_t>(row)][static_cast<size_t>(column)] = text;
        ++cellWrites;
        if (onCellWrite)
            onCellWrite(row, column);
    }
    void DeleteAllRows() override { rows.clear(); }

    std::vector<MessageBoxRequest> boxes;
    std::deque<MsgResult> answers; // answers for the next boxes, OK once empty
    std::function<void(const MessageBoxRequest&)> onMessage;
    std::string status;
    std::vector<std::string> statusHistory;
    int drains = 0;
    std::function<void()> onDrain;
    std::vector<std::vector<std::string>> rows;
    long cellWrites = 0;
    std::function<void(int row, int column)> onCellWrite;
};

} // namespace velmora::test
