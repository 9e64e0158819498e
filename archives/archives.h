// Packaged files: extraction at start-up and the detached cleanup child.
// May use base/, formats/ and os/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/config.h"
#include "formats/packaged_table.h"
#include "os/platform.h"

namespace corvid {

// The launcher's own table: first-form names as this system's earlier
// releases stored them; every name handed on is UTF-8.
inline PackagedTable ParseOwnPackagedTable(const std::uint8_t* data, std::size_t size) {
  return ParsePackagedTable(data, size,
                            os::StoredNamesAreCodePage1252() ? FirstFormNames::CodePage1252 : FirstFormNames::Bytes);
}

// The switch and process id of the cleanup child's command line.
constexpr const char* kCleanupChildSwitch = "-cvremovetemporaryjarfiles";

// The step after loading: writes the packaged files into their folder and
// says what it wrote, and what goes onto the class path. A failure is
// reported; what was written until then is in the result.
ExtractionResult ExtractPackagedFiles();

// Whether this process starts the cleanup child once the application is
// done: it extracted from a table with entries, and the files are to go.
bool CleanupDue(const ExtractionResult& extraction);

// Takes this process's shared lock on the lock file of an extraction folder
// (modes 1 and 2), before anything is written into it, and holds it until
// the process ends; re-creates the folder when a cleanup child removed it
// meanwhile. False when no lock could be had (the folder can't hold the
// lock file): the files are then not protected from a cleanup child.
bool ShareExtractDir(const std::string& extractDir);

// The file beside the extracted files that records what was written there.
constexpr const char* kExtractionRecordName = ".corvid-extracted";

// Puts entries[index] into folder unless the file there is the entry's
// copy: one whose stamp (os::ReadFileStamp) is vouched, as the folder's
// record gives it, or one of the entry's size and last-write time that holds
// the entry's bytes. The bytes go into a new file of this process beside it,
// which gets the entry's time and is then renamed over the old one; so
// whoever opens the file sees an old or a new copy whole, however many
// launchers extract at once. A file that can't be replaced is left as it is.
// stamp is the stamp of the copy now there, for the record (empty when it
// can't be vouched for). False after a reported write error (the temporary
// file is gone).
bool ExtractPackagedFile(const std::vector<PackagedEntry>& entries, std::size_t index, const std::string& folder,
                         const std::string& vouched, std::string& stamp);

// True when name is the file name of the launcher's own executable (compared
// as the file system compares names): in the executable's folder such an
// entry must be neither written nor removed.
bool NamesOwnExecutable(const std::string& name);

// Starts the detached child that removes the extracted files once this
// process has ended; a failed start is reported. Once per process: later
// calls do nothing.
void SpawnCleanup();
// A process starts the child once; tests start each run afresh with this.
void ResetCleanupStart();

// The cleanup child: waits for the parent (at most 30 s); once it has ended,
// deletes the extracted files and their folder, in modes 1 and 2 only while
// it can take the folder's lock exclusively (no instance runs from it).
void RemoveExtractedFilesChild(std::uint32_t parentProcessId);

// How long the cleanup child waits for its parent.
constexpr std::uint32_t kCleanupWaitMs = 30000;

// Full paths of extracted files stay within what the Windows file calls
// take in their extended form (32767 UTF-16 units with the NUL), counted in
// those units as Windows counts them.
constexpr std::size_t kMaxExtractedPathLength = 32766;

// The extraction folder of ExtractDirMode mode: base itself (0), base and
// the stored main-class text (1), or the temporary directory followed by
// that text (any other value). False with the last error set when the
// temporary directory can't be had, or when the text is not a plain folder
// name (modes 1 and 2).
bool DetermineExtractDir(std::int32_t mode, const std::string& base,
                         const std::string& mainClassText, std::string& extractDir);
// What a failed DetermineExtractDir is reported with: "TEMP_PATH", or the
// stored text that is no plain folder name.
const char* ExtractDirFailure(const std::string& mainClassText);

}  // namespace corvid
