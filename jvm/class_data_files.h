// The class-data cache's own helpers, shared by the start's side and the
// builder's: the files of one key in the cache folder are KEY.jsa (the
// archive), KEY.info (what it was made for), KEY.used (its last use),
// KEY.failed and KEY.dropped (marks that keep a key off), KEY.lock (the one
// builder), and KEY.PID.KIND files of one process (list, request, using,
// classes, tmp, and crash: the VM's report of a builder that crashed).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvid {

namespace cds {

using Record = std::vector<std::pair<std::string, std::string>>;

std::string ParentOf(const std::string& path);
std::string Join(const std::string& folder, const std::string& name);
bool StartsWith(const std::string& text, const char* head);
bool EndsWith(const std::string& text, const std::string& tail);
// A new file holding text; nothing is left when it can't be written whole.
bool WriteNewFile(const std::string& path, const std::string& text);
// text put in place of path in one step.
bool ReplaceFile(const std::string& path, const std::string& text);
// The NAME=VALUE lines of a small file of the cache.
Record ReadRecord(const std::string& path);
std::string FieldOf(const Record& record, const std::string& name);
std::vector<std::string> FieldsOf(const Record& record, const std::string& name);
bool IsFinishedArchiveFile(const std::string& path);
// The process of a KEY.PID.KIND name; 0 for any other name.
std::uint32_t ProcessOf(const std::string& name, std::string& key, std::string& kind);
std::vector<std::string> ListCacheFiles(const std::string& folder);
void Say(const std::string& text);
// The log selection that keeps the VM's archive messages off the
// application's streams.
std::string LogOptionsFor(std::uint32_t feature);

}  // namespace cds

bool StartClassDataBuilder(const std::string& executable, const std::string& parent, const std::string& request);
std::uint32_t BuilderWaitMs();

}  // namespace corvid
