#include "sim/Config.h"

#include "core/Format.h"
#include "platform/Ini.h"

#include <cerrno>
#include <cstdlib>

namespace velmora::sim {

namespace {

constexpr size_t kValueSize = 512;

std::string Read(const std::string& path, const char* section, const char* key) {
    return ReadProfileString(section, key, "", kValueSize, path);
}

bool ParseNumber(const std::string& text, int base, long long min, long long max, long long& out) {
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, base);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < min || v > max)
        return false;
    out = v;
    return true;
}

// Reads key into `value` when present; false with `error` when present but malformed.
template <typename T>
bool ReadNumber(const std::string& path, const char* section, const char* key, int base, long long min,
                long long max, T& value, std::string& error) {
    const std::string text = Read(path, section, key);
    if (text.empty())
        return true;
    long long v = 0;
    if (!ParseNumber(text, base, min, max, v)) {
        error = StrPrintf("[%s] %s=%s in %s is not a %s number from %lld to %lld", section, key, text.c_str(),
                          path.c_str(), base == 16 ? "hexadecimal" : "decimal", min, max);
        return false;
    }
    value = static_cast<T>(v);
    return true;
}

bool ReadFlag(const std::string& path, const char* section, const char* key, bool& value,
              std::string& error) {
    int v = value ? 1 : 0;
    if (!ReadNumber(path, section, key, 10, 0, 1, v, error))
        return false;
    value = v != 0;
    return true;
}

bool ParseSectorList(const std::string& text, uint64_t& mask) {
    mask = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string::npos)
            comma = text.size();
        std::string item = text.substr(pos, comma - pos);
        while (!item.empty() && item.front() == ' ')
            item.erase(item.begin());
        while (!item.empty() && item.back() == ' ')
            item.pop_back();
        if (!item.empty()) {
            long long v = 0;
            if (!ParseNumber(item, 10, 0, kSectorCount - 1, v))
                return false;
            mask |= uint64_t{1} << v;
        }
        pos = comma + 1;
    }
    return true;
}

std::string SectorList(uint64_t mask) {
    std::string text;
    for (int i = 0; i < kSectorCount; ++i) {
        if ((mask >> i) & 1u) {
            if (!text.empty())
                text += ',';
            text += StrPrintf("%d", i);
        }
    }
    return text;
}

// "1 NACK", "2 NACKs": a count with its noun in the right number.
std::string Count(uint64_t n, const char* one, const char* many) {
    return StrPrintf("%llu %s", (unsigned long long)n, n == 1 ? one : many);
}

// Simulated nanoseconds as seconds, to the millisecond (rounded down).
std::string SecondsText(uint64_t ns) {
    return StrPrintf("%llu.%03llu s", (unsigned long long)(ns / 1000000000u),
                     (unsigned long long)(ns % 1000000000u / 1000000u));
}

const char* ChipSection(size_t i) {
    return i == 0 ? "U202" : "U203";
}

} // namespace

bool LoadConfig(const std::string& path, Config& c, std::string& error) {
    c = Config{};
    Timing& t = c.timing;
    Faults& f = c.faults;
    bool ok = ReadNumber(path, "Box", "PortAddress", 16, 1, 0xFFFF, c.portAddress, error) &&
              ReadNumber(path, "Box", "AccessNs", 10, 1, 1000000000, t.accessNs, error) &&
              ReadNumber(path, "Box", "Erase8kUs", 10, 0, 100000000, t.erase8kUs, error) &&
              ReadNumber(path, "Box", "Erase32kUs", 10, 0, 100000000, t.erase32kUs, error) &&
              ReadNumber(path, "Box", "Erase64kUs", 10, 0, 100000000, t.erase64kUs, error) &&
              ReadNumber(path, "Box", "ProgramUs", 10, 0, 100000000, t.programUs, error) &&
              ReadNumber(path, "Box", "EepromWriteUs", 10, 0, 100000000, t.eepromWriteUs, error) &&
              ReadNumber(path, "Box", "CycleLogLimit", 10, 0, 100000000, c.cycleLogLimit, error) &&
              ReadFlag(path, "Box", "Trace", c.trace, error) &&
              ReadFlag(path, "Faults", "NoCable", f.noCable, error) &&
              ReadFlag(path, "Faults", "TdoStuckLow", f.tdoStuckLow, error) &&
              ReadFlag(path, "Faults", "NtrstNotWired", f.ntrstNotWired, error) &&
              ReadFlag(path, "Faults", "BypassCapturesOne", f.bypassCapturesOne, error) &&
              ReadFlag(path, "Faults", "FlashResetJumper", f.flashResetJumper, error) &&
              ReadFlag(path, "Faults", "EepromMissing", f.eepromMissing, error) &&
              ReadNumber(path, "Faults", "EepromBusyRefusals", 10, 0, 1000000, f.eepromBusyRefusals, error) &&
              ReadNumber(path, "Faults", "StuckLowDataLine", 10, -1, 15, f.stuckLowDataLine, error);
    if (!ok)
        return false;
    const std::string traceFile = Read(path, "Box", "TraceFile");
    if (!traceFile.empty()) {
        // The trace stays inside the box folder: a plain file name only.
        if (traceFile.find_first_of("/\\") != std::string::npos || traceFile == "." || traceFile == "..") {
            error = StrPrintf("[Box] TraceFile=%s in %s must be a plain file name inside the box folder",
                              traceFile.c_str(), path.c_str());
            return false;
        }
        c.traceFile = traceFile;
    }
    for (size_t i = 0; i < 2; ++i) {
        ChipFaults& cf = f.chip[i];
        const char* s = ChipSection(i);
        if (!ReadNumber(path, s, "ManufacturerId", 16, 0, 0xFFFF, cf.manufacturerId, error) ||
            !ReadNumber(path, s, "DeviceId", 16, 0, 0xFFFF, cf.deviceId, error) ||
            !ReadNumber(path, s, "StuckEraseSector", 10, -1, kSectorCount - 1, cf.stuckEraseSector, error))
            return false;
        const std::string list = Read(path, s, "ProtectedSectors");
        if (!ParseSectorList(list, cf.protectedSectors)) {
            error =
                StrPrintf("[%s] ProtectedSectors=%s in %s is not a comma-separated list of sectors 0 to 39",
                          s, list.c_str(), path.c_str());
            return false;
        }
    }
    return true;
}

bool SaveConfig(const std::string& path, const Config& c, std::string& error) {
    const Timing& t = c.timing;
    const Faults& f = c.faults;
    struct Item {
        const char* section;
        const char* key;
        std::string value;
    };
    std::vector<Item> items = {
        {"Box", "PortAddress", StrPrintf("%X", c.portAddress)},
        {"Box", "AccessNs", StrPrintf("%u", t.accessNs)},
        {"Box", "Erase8kUs", StrPrintf("%u", t.erase8kUs)},
        {"Box", "Erase32kUs", StrPrintf("%u", t.erase32kUs)},
        {"Box", "Erase64kUs", StrPrintf("%u", t.erase64kUs)},
        {"Box", "ProgramUs", StrPrintf("%u", t.programUs)},
        {"Box", "EepromWriteUs", StrPrintf("%u", t.eepromWriteUs)},
        {"Box", "CycleLogLimit", StrPrintf("%zu", c.cycleLogLimit)},
        {"Box", "Trace", c.trace ? "1" : "0"},
        {"Box", "TraceFile", c.traceFile},
        {"Faults", "NoCable", f.noCable ? "1" : "0"},
        {"Faults", "TdoStuckLow", f.tdoStuckLow ? "1" : "0"},
        {"Faults", "NtrstNotWired", f.ntrstNotWired ? "1" : "0"},
        {"Faults", "BypassCapturesOne", f.bypassCapturesOne ? "1" : "0"},
        {"Faults", "FlashResetJumper", f.flashResetJumper ? "1" : "0"},
        {"Faults", "EepromMissing", f.eepromMissing ? "1" : "0"},
        {"Faults", "EepromBusyRefusals", StrPrintf("%u", f.eepromBusyRefusals)},
        {"Faults", "StuckLowDataLine", StrPrintf("%d", f.stuckLowDataLine)},
    };
    for (size_t i = 0; i < 2; ++i) {
        const ChipFaults& cf = f.chip[i];
        items.push_back({ChipSection(i), "ManufacturerId", StrPrintf("%X", cf.manufacturerId)});
        items.push_back({ChipSection(i), "DeviceId", StrPrintf("%X", cf.deviceId)});
        items.push_back({ChipSection(i), "ProtectedSectors", SectorList(cf.protectedSectors)});
        items.push_back({ChipSection(i), "StuckEraseSector", StrPrintf("%d", cf.stuckEraseSector)});
    }
    for (const Item& it : items) {
        if (!WritePrivateProfileString(it.section, it.key, it.value.c_str(), path)) {
            error = StrPrintf("cannot write [%s] %s to %s", it.section, it.key, path.c_str());
            return false;
        }
    }
    return true;
}

bool SaveSession(const std::string& path, const Counters& k, const std::vector<Violation>& violations,
                 uint64_t violationCount, uint64_t nowNs, std::string& error) {
    // Whole sections are replaced so that no figure of an earlier session survives.
    WritePrivateProfileString("Counters", nullptr, nullptr, path);
    WritePrivateProfileString("Violations", nullptr, nullptr, path);
    std::string text = DescribeCounters(k);
    size_t pos = 0;
    int line = 0;
    bool ok = WritePrivateProfileString("Counters", "SimulatedNs",
                                        StrPrintf("%llu", (unsigned long long)nowNs).c_str(), path);
    while (ok && pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        ok = WritePrivateProfileString("Counters", StrPrintf("Line%02d", ++line).c_str(),
                                       text.substr(pos, end - pos).c_str(), path);
        pos = end + 1;
    }
    ok = ok && WritePrivateProfileString("Violations", "Count",
                                         StrPrintf("%llu", (unsigned long long)violationCount).c_str(), path);
    for (size_t i = 0; ok && i < violations.size() && i < 50; ++i) {
        const Violation& v = violations[i];
        const double ms = static_cast<double>(v.timeNs) / 1e6;
        ok = WritePrivateProfileString(
            "Violations", StrPrintf("V%zu", i + 1).c_str(),
            StrPrintf("%.3f ms %s: %s", ms, ViolationName(v.kind), v.detail.c_str()).c_str(), path);
    }
    if (!ok)
        error = StrPrintf("cannot write the session figures to %s", path.c_str());
    return ok;
}

std::string ReadSessionText(const std::string& path) {
    std::string s;
    const std::string ns = Read(path, "Counters", "SimulatedNs");
    if (ns.empty())
        return "  none recorded\n";
    s += StrPrintf("Simulated time %s\n", SecondsText(std::strtoull(ns.c_str(), nullptr, 10)).c_str());
    for (int line = 1;; ++line) {
        const std::string text = Read(path, "Counters", StrPrintf("Line%02d", line).c_str());
        if (text.empty())
            break;
        s += text + "\n";
    }
    s += StrPrintf("Violations: %s\n", Read(path, "Violations", "Count").c_str());
    for (int i = 1;; ++i) {
        const std::string text = Read(path, "Violations", StrPrintf("V%d", i).c_str());
        if (text.empty())
            break;
        s += "  " + text + "\n";
    }
    return s;
}

std::string DescribeConfig(const Config& c) {
    const Timing& t = c.timing;
    const Faults& f = c.faults;
    std::string s;
    s += StrPrintf("Port address      %X\n", c.portAddress);
    s += StrPrintf("Time per access   %u ns\n", t.accessNs);
    s += StrPrintf("Erase times       8 KB %u us, 32 KB %u us, 64 KB %u us\n", t.erase8kUs, t.erase32kUs,
                   t.erase64kUs);
    s += StrPrintf("Program time      %u us per word\n", t.programUs);
    s += StrPrintf("EEPROM write      %u us per page\n", t.eepromWriteUs);
    s += StrPrintf("Cycle log         %zu cycles kept\n", c.cycleLogLimit);
    s += StrPrintf("Trace             %s\n", c.trace ? c.traceFile.c_str() : "off");
    std::string faults;
    auto add = [&faults](const std::string& text) { faults += "  " + text + "\n"; };
    if (f.noCable)
        add("no cable (TDO reads 1, the box sees nothing)");
    if (f.tdoStuckLow)
        add("TDO stuck at 0");
    if (f.ntrstNotWired)
        add("nTRST not wired");
    if (f.bypassCapturesOne)
        add("bypass register captures 1");
    if (f.flashResetJumper)
        add("flash reset jumper fitted (chips do not answer)");
    if (f.eepromMissing)
        add("EEPROM missing");
    if (f.eepromBusyRefusals)
        add(StrPrintf("EEPROM refuses its address %u more times", f.eepromBusyRefusals));
    if (f.stuckLowDataLine >= 0)
        add(StrPrintf("data line D%d stuck low", f.stuckLowDataLine));
    for (size_t i = 0; i < 2; ++i) {
        const ChipFaults& cf = f.chip[i];
        if (cf.manufacturerId != 0x001F || cf.deviceId != 0x00C0)
            add(StrPrintf("%s answers codes %04X/%04X", ChipSection(i), cf.manufacturerId, cf.deviceId));
        if (cf.protectedSectors)
            add(StrPrintf("%s protected sectors %s", ChipSection(i),
                          SectorList(cf.protectedSectors).c_str()));
        if (cf.stuckEraseSector >= 0)
            add(StrPrintf("%s erase of sector %d never finishes", ChipSection(i), cf.stuckEraseSector));
    }
    s += "Faults" + std::string(faults.empty() ? "            none\n" : ":\n" + faults);
    return s;
}

std::string DescribeCounters(const Counters& k) {
    std::string s;
    s += StrPrintf("Port writes %llu, reads %llu\n", (unsigned long long)k.portWrites,
                   (unsigned long long)k.portReads);
    s += StrPrintf("IR updates %llu, DR updates %llu, latch writes %llu\n", (unsigned long long)k.irUpdates,
                   (unsigned long long)k.drUpdates, (unsigned long long)k.latchWrites);
    for (size_t i = 0; i < 2; ++i) {
        const ChipCounters& c = k.chip[i];
        s += StrPrintf(
            "%s: %s, %s, %s, %s, %s, %s, %s, %s, %s\n", ChipSection(i),
            Count(c.readCycles, "read cycle", "read cycles").c_str(),
            Count(c.writeCycles, "write cycle", "write cycles").c_str(),
            Count(c.idEntries, "ID entry", "ID entries").c_str(), Count(c.resets, "reset", "resets").c_str(),
            Count(c.eraseCommands, "erase command", "erase commands").c_str(),
            Count(c.programCommands, "program command", "program commands").c_str(),
            Count(c.wrongCycles, "wrong cycle", "wrong cycles").c_str(),
            Count(c.ignoredWriteDisabled, "ignored while write-disabled", "ignored while write-disabled")
                .c_str(),
            Count(c.wordsProgrammed, "word programmed", "words programmed").c_str());
        std::string erased;
        for (int sct = 0; sct < kSectorCount; ++sct)
            if (c.erasesPerSector[static_cast<size_t>(sct)])
                erased += StrPrintf(" %d:%u", sct, c.erasesPerSector[static_cast<size_t>(sct)]);
        if (!erased.empty())
            s += StrPrintf("%s erases per sector:%s\n", ChipSection(i), erased.c_str());
    }
    s += StrPrintf(
        "EEPROM: %s written in %s, %s read\n", Count(k.eepromBytesWritten, "byte", "bytes").c_str(),
        Count(k.eepromPages, "page", "pages").c_str(), Count(k.eepromBytesRead, "byte", "bytes").c_str());
    s += StrPrintf("I2C: %s, %s, %s\n", Count(k.i2cStarts, "start", "starts").c_str(),
                   Count(k.i2cStops, "stop", "stops").c_str(), Count(k.i2cNacks, "NACK", "NACKs").c_str());
    return s;
}

std::string DescribeViolations(const std::vector<Violation>& violations, uint64_t count) {
    std::string s = StrPrintf("Violations: %llu\n", (unsigned long long)count);
    for (size_t i = 0; i < violations.size() && i < 50; ++i)
        s += StrPrintf("  %.3f ms %s: %s\n", static_cast<double>(violations[i].timeNs) / 1e6,
                       ViolationName(violations[i].kind), violations[i].detail.c_str());
    if (count > 50)
        s += StrPrintf("  ... %llu more\n", (unsigned long long)(count - 50));
    return s;
}

} // namespace velmora::sim
