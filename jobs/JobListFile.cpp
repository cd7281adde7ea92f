#include "jobs/JobListFile.h"

#include "core/Format.h"
#include "jobs/JobList.h"
#include "platform/Ini.h"
#include "platform/Utf8.h"

#include <cstring>
#include <limits>

namespace velmora {
namespace {

static_assert(kJobListValueBufferSize <= kFilenameSize, "a value read must fit Job::Filename");

constexpr const char* kListSection = "JOBLIST";
constexpr const char* kInvalid = "invalid"; // default of JobCount: tells a missing key apart

std::string JobSection(int jobNumber) {
    return StrPrintf("%s_%d", "JOB", jobNumber);
}

std::string ReadValue(const ProfileLookup& file, const std::string& section, const char* key,
                      const char* defaultValue) {
    return file.Read(section, key, defaultValue, kJobListValueBufferSize);
}

uint32_t ReadNumber(const ProfileLookup& file, const std::string& section, const char* key) {
    return ScanDecimal(ReadValue(file, section, key, "0").c_str()).low32;
}

bool IsScanSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

DecimalScan ScanDecimal(const char* text) {
    DecimalScan scan;
    if (text == nullptr)
        return scan;
    const char* p = text;
    while (IsScanSpace(*p))
        ++p;
    if (*p == '+' || *p == '-')
        scan.negative = *p++ == '-';
    uint32_t low = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const unsigned digit = static_cast<unsigned>(*p - '0');
        scan.hasDigits = true;
        low = low * 10u + digit; // wraps: only the low 32 bits are kept
        constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
        scan.magnitude = scan.magnitude > (kMax - digit) / 10u ? kMax : scan.magnitude * 10u + digit;
    }
    if (!scan.hasDigits) {
        scan.negative = false;
        return scan;
    }
    scan.low32 = scan.negative ? 0u - low : low;
    return scan;
}

bool SaveJobListFile(const JobList& list, const std::string& path, int* error) {
    const int count = list.Count < 0 ? 0 : (list.Count > kJobListCapacity ? kJobListCapacity : list.Count);
    // All keys are one save, which replaces the file once: a failure on the way (a full disk)
    // leaves the previous list whole.
    const auto writes = [&](const ProfileKeyWriter& write) {
        if (!write(kListSection, "JobCount", StrPrintf("%d", count).c_str()))
            return false;
        for (int i = 0; i < count; ++i) {
            const Job& job = list.Jobs[i];
            const std::string section = JobSection(i + 1);
            // Start and Len go out as signed 32-bit decimals; the reader keeps all 32 bits again.
            const std::string filename(job.Filename, strnlen(job.Filename, sizeof job.Filename));
            const bool written =
                write(section.c_str(), "Dir", StrPrintf("%d", job.Dir).c_str()) &&
                write(section.c_str(), "IC", StrPrintf("%d", job.Ic).c_str()) &&
                write(section.c_str(), "Startaddress",
                      StrPrintf("%d", static_cast<int32_t>(job.Start)).c_str()) &&
                write(section.c_str(), "Length", StrPrintf("%d", static_cast<int32_t>(job.Len)).c_str()) &&
                write(section.c_str(), "Filename", filename.c_str());
            if (!written)
                return false;
        }
        return true;
    };
    return SaveProfileKeys(path, writes, error);
}

std::optional<std::vector<Job>> ReadJobListFile(const std::string& path, ProfileFileRead* read) {
    // The file is read and its sections indexed once, for all of its 1 + 5n keys.
    std::string text;
    const ProfileFileRead result = ReadProfileFile(path, text);
    if (read != nullptr)
        *read = result;
    if (result != ProfileFileRead::Ok)
        return std::nullopt;
    const ProfileLookup file(std::move(text));
    const std::string countText = ReadValue(file, kListSection, "JobCount", kInvalid);
    if (countText == kInvalid)
        return std::nullopt;
    // A count that does not fit the table (above 100 or below 0) refuses the whole file.
    const DecimalScan count = ScanDecimal(countText.c_str());
    if (count.hasDigits && (count.magnitude > kJobListCapacity || (count.negative && count.magnitude != 0)))
        return std::nullopt;
    const int n = count.hasDigits ? static_cast<int>(count.magnitude) : 0;

    std::vector<Job> jobs(static_cast<size_t>(n));
    for (int k = 1; k <= n; ++k) {
        const std::string section = JobSection(k);
        Job& job = jobs[static_cast<size_t>(k - 1)];
        job.Dir = static_cast<uint8_t>(ReadNumber(file, section, "Dir")); // low 8 bits
        job.Ic = static_cast<uint8_t>(ReadNumber(file, section, "IC"));
        job.Start = ReadNumber(file, section, "Startaddress");
        job.Len = ReadNumber(file, section, "Length");
        // Taken whole, blanks inside included; at most 298 characters fit the buffer (characters:
        // the same name in UTF-8 or in an 8-bit code page gives the same cut).
        const std::string value = file.Read(section, "Filename", "", kFilenameSize);
        const std::string_view filename = Utf8Prefix(value, kJobListValueBufferSize - 1);
        std::memcpy(job.Filename, filename.data(), filename.size());
        job.Filename[filename.size()] = '\0';
        job.JobStatus = StatusTodo;
        job.RemBytes = job.Len;
        job.RemSec = 0;
    }
    return jobs;
}

JobListLoad LoadJobListFile(JobList& list, const std::string& path, IJobListView& view,
                            IMessageBoxes& boxes) {
    ProfileFileRead read = ProfileFileRead::Ok;
    std::optional<std::vector<Job>> jobs = ReadJobListFile(path, &read);
    if (!jobs) {
        if (read == ProfileFileRead::NotRegular || read == ProfileFileRead::TooLarge)
            boxes.Show("The file " + path + " " + DescribeProfileFileRead(read) +
                       ": it cannot be a job list.");
        else
            boxes.Show("The content of the file is invalid");
        return JobListLoad::Invalid;
    }
    // The list changes only now, after every section has been read.
    list.Count = static_cast<int32_t>(jobs->size());
    for (size_t i = 0; i < jobs->size(); ++i)
        list.Jobs[i] = (*jobs)[i];
    view.DeleteAllRows();
    RefreshJobRows(list, view, boxes);
    return JobListLoad::Loaded;
}

} // namespace velmora
