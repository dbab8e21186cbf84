// A register device standing in for the FPGA's I2C masters: records every access in order
// (and the set-up waits, through recordWait), answers status reads from a script and holds
// the other registers as plain storage.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <ostream>
#include <set>
#include <vector>

#include "dal.h"

struct Access {
    char op;  // 'R' read, 'W' write, 'S' wait (value in milliseconds)
    uint32_t address;
    uint32_t value;
    bool operator==(const Access& other) const
    {
        return op == other.op && address == other.address && value == other.value;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Access& a)
{
    return out << a.op << " 0x" << std::hex << a.address << "=0x" << a.value << std::dec;
}

inline Access R(uint32_t address, uint32_t value)
{
    return {'R', address, value};
}
inline Access W(uint32_t address, uint32_t value)
{
    return {'W', address, value};
}
inline Access S(uint32_t milliseconds)
{
    return {'S', 0, milliseconds};
}

class ScriptedI2cDevice : public DalDevice {
public:
    // Answers of the next status reads, then statusDefault for every later one.
    std::deque<uint32_t> statusAnswers;
    uint32_t statusDefault = 0xC0;
    uint32_t receivedByte = 0;
    std::set<uint32_t> refusedReads;
    std::set<uint32_t> refusedWrites;
    std::map<uint32_t, uint32_t> registers;
    std::vector<Access> accesses;

    int regWrite(uint32_t address, uint32_t value) override
    {
        accesses.push_back(W(address, value));
        if (refusedWrites.count(address)) return DAL_ERR_GENERAL;
        registers[address] = value;
        return DAL_OK;
    }
    int regRead(uint32_t address, uint32_t& value) override
    {
        if (refusedReads.count(address)) {
            accesses.push_back(R(address, 0));
            return DAL_ERR_GENERAL;
        }
        if ((address & 0xFFF) == 0x104) {
            value = statusDefault;
            if (!statusAnswers.empty()) {
                value = statusAnswers.front();
                statusAnswers.pop_front();
            }
        } else if ((address & 0xFFF) == 0x10C) {
            value = receivedByte;
        } else {
            value = registers[address];
        }
        accesses.push_back(R(address, value));
        return DAL_OK;
    }
    int blockWrite(uint32_t, const void*, uint32_t) override { return DAL_ERR_NOT_SUPPORTED; }
    int blockRead(uint32_t, void*, uint32_t) override { return DAL_ERR_NOT_SUPPORTED; }
    int blockReadWrite(uint32_t, void*, const void*, uint32_t) override { return DAL_ERR_NOT_SUPPORTED; }

    void recordWait(uint32_t milliseconds) { accesses.push_back(S(milliseconds)); }

    size_t count(char op, uint32_t address) const
    {
        size_t n = 0;
        for (const Access& a : accesses) n += a.op == op && a.address == address;
        return n;
    }
    std::vector<Access> writes() const
    {
        std::vector<Access> only;
        for (const Access& a : accesses)
            if (a.op == 'W') only.push_back(a);
        return only;
    }
};
