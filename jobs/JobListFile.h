#pragma once
// The job list file (*.jl): an INI-style file written and read key by key with the
// private-profile functions.
//
//   [JOBLIST]            JobCount=n
//   [JOB_1] .. [JOB_n]   Dir, IC, Startaddress, Length (signed decimal), Filename (as is)
//
// RemBytes, RemSec and JobStatus are not stored: a loaded job is todo with RemBytes = Len.

#include "core/Job.h"
#include "core/WindowInterfaces.h"
#include "platform/Ini.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// Every value is read into a buffer of this size, so at most 298 characters of it are used.
constexpr size_t kJobListValueBufferSize = 299;

// A number read in the manner of a scanning "%d": leading white space skipped, an optional sign,
// then decimal digits up to the first other character.
struct DecimalScan {
    bool hasDigits = false; // false when no digit follows the blanks and the sign
    bool negative = false;
    uint64_t magnitude = 0; // the digits' value, held at UINT64_MAX when larger
    uint32_t low32 = 0;     // the signed value's low 32 bits (two's complement); 0 without digits
};
DecimalScan ScanDecimal(const char* text);

// Writes JobCount into JOBLIST, then each job's keys into JOB_k in list order. Keys already in
// the file are replaced and everything else stays (sections beyond the new count too: JobCount
// keeps them out of a later load). All keys are one save that replaces the file once
// (platform/Ini.h, SaveProfileKeys). Returns false when the file cannot be read or written, or
// a key is refused; the file is then as it was. `error` (when given) gets why (SaveProfileKeys).
bool SaveJobListFile(const JobList& list, const std::string& path, int* error = nullptr);

// Reads the whole list. Nothing when the file cannot be used: JobCount missing (or the file
// missing or unreadable), or a JobCount outside 0 to 100. A JobCount or number that does not
// start with a decimal number reads as 0; a missing job key reads as 0 or an empty Filename.
// The file is read once, within the limits of ReadProfileFile, whose result goes to `read`.
std::optional<std::vector<Job>> ReadJobListFile(const std::string& path, ProfileFileRead* read = nullptr);

enum class JobListLoad { Loaded, Invalid };

// Reads the file and replaces the JobList with its jobs, deletes every row of the view and
// refreshes the rows. When the file cannot be used, shows "The content of the file is invalid"
// (or, for a name that is no regular file or a file above 1 MB, says so) and leaves the JobList
// as it was.
JobListLoad LoadJobListFile(JobList& list, const std::string& path, IJobListView& view, IMessageBoxes& boxes);

} // namespace velmora
