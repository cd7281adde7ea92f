#pragma once
// DebugTrace: the sink of the job routines' diagnostic lines (sector decisions, compare
// differences, erase status). Each line arrives fully formatted. By default the lines are
// discarded; tests and a verbose option attach a receiver.

#include <functional>
#include <string>
#include <utility>

namespace velmora {

class DebugTrace {
public:
    using Receiver = std::function<void(const std::string& line)>;

    void Line(const std::string& line) {
        if (receiver_)
            receiver_(line);
    }
    // An empty receiver discards the lines again.
    void SetReceiver(Receiver receiver) { receiver_ = std::move(receiver); }
    bool Enabled() const { return static_cast<bool>(receiver_); }

private:
    Receiver receiver_;
};

} // namespace velmora
