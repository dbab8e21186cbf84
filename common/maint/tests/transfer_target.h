// Stands where a receiver keeps its target file, applying each transfer step as the
// caller must; shared by the unit tests and the fuzz target.
#pragma once

#include <string>
#include <vector>

#include "maint/block_transfer.h"

namespace kavri::maint::test {

struct TransferTarget {
    std::string bytes;
    bool open = false;
    std::vector<std::string> finished;

    // False when the step breaks the caller's contract: a write to a target never opened,
    // a write past the payload received, or an end whose total is not what was written.
    bool apply(const TransferStep& step, const Datagram& d)
    {
        if ((step.action == TransferAction::Store || step.action == TransferAction::Finish) && step.openTarget) {
            bytes.clear();
            open = true;
        }
        switch (step.action) {
        case TransferAction::Store:
            if (!open || step.size > FRMDATALEN || step.size > receivedDataLength(d)) return false;
            bytes.append(d.packet.data, d.packet.data + step.size);
            return true;
        case TransferAction::Finish:
            if (!open || bytes.size() != step.total) return false;
            finished.push_back(bytes);
            close();
            return true;
        case TransferAction::Restart:
        case TransferAction::Abort:
            close();
            return true;
        case TransferAction::Ignore:
            return true;
        }
        return false;
    }

private:
    void close()
    {
        bytes.clear();
        open = false;
    }
};

}  // namespace kavri::maint::test
